/*
 * Passes a message to the presenter in force or, when that is empty, to a message box.
 */
#include "MessageBoxes.h"

#include <QEventLoop>
#include <QMessageBox>

#include <utility>

namespace gemvalo {

namespace {

void showMessageBox(const Message& message)
{
    QMessageBox box(message.icon == MessageIcon::Error ? QMessageBox::Critical
                                                       : QMessageBox::Information,
                    message.caption, message.text, QMessageBox::Ok);
    box.setWindowModality(Qt::NonModal);
    // show() returns at once, so this loop holds the call until the box is finished, while timers
    // and other windows still get their events.
    QEventLoop loop;
    QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    box.show();
    loop.exec();
}

MessagePresenter& presenter()
{
    // Starts out empty, which selects the message box.
    static MessagePresenter current;
    return current;
}

} // namespace

void showMessage(const Message& message)
{
    if (presenter())
        presenter()(message);
    else
        showMessageBox(message);
}

MessagePresenter setMessagePresenter(MessagePresenter replacement)
{
    return std::exchange(presenter(), std::move(replacement));
}

} // namespace gemvalo
