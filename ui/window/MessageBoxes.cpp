/*
 * Shows messages through a replaceable presenter, or through a QMessageBox when none is set.
 * Either way the caller gets a function that closes the message early. The box is built without a
 * parent and deletes itself on closing, so nothing here has to own it.
 */
#include "ui/window/MessageBoxes.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <utility>

namespace gemvalo {

namespace {

MessageCloser showMessageBox(const Message& message, MessageClosed closed)
{
    auto* box = new QMessageBox(message.icon == MessageIcon::Error ? QMessageBox::Critical
                                                                   : QMessageBox::Information,
                                message.caption, message.text, QMessageBox::NoButton);
    // The buttons' texts are the program's own: Qt's would be English without a translation.
    if (message.action) {
        QPushButton* act = box->addButton(message.action->text, QMessageBox::AcceptRole);
        box->setDefaultButton(act);
        // The box is the context object, so the connection ends with it.
        QObject::connect(act, &QPushButton::clicked, box, message.action->run);
        box->addButton(QString::fromUtf8(kMessageCloseText), QMessageBox::RejectRole);
    } else {
        box->addButton(QString::fromUtf8(kMessageOkText), QMessageBox::AcceptRole);
    }
    if (message.font)
        box->setFont(*message.font);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_QuitOnClose, false);
    box->setWindowModality(Qt::NonModal);
    if (closed)
        QObject::connect(box, &QMessageBox::finished, box, std::move(closed));
    box->show();
    // The box may already have deleted itself when the closer runs; QPointer turns null then,
    // making a late or repeated call harmless.
    return [shown = QPointer<QMessageBox>(box)] {
        if (!shown)
            return;
        // Has to precede close, which would otherwise emit finished and run the closed callback.
        QObject::disconnect(shown, &QMessageBox::finished, nullptr, nullptr);
        shown->close();
    };
}

MessagePresenter& presenter()
{
    // Created on first use and empty at first, which selects the message box.
    static MessagePresenter current;
    return current;
}

} // namespace

MessageCloser showMessage(const Message& message, MessageClosed closed)
{
    if (presenter())
        return presenter()(message, std::move(closed));
    return showMessageBox(message, std::move(closed));
}

MessagePresenter setMessagePresenter(MessagePresenter replacement)
{
    return std::exchange(presenter(), std::move(replacement));
}

} // namespace gemvalo
