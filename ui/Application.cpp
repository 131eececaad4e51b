/*
 * Wraps the delivery of events in a catch, because Qt does not support exceptions that pass
 * through its event loop, and shows what was thrown.
 */
#include "Application.h"

#include "MessageBoxes.h"

#include <exception>

namespace gemvalo {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // reportError() reads its caption back from this name.
    setApplicationDisplayName(QString::fromUtf8(kTitle));
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        reportError(QString::fromUtf8(error.what()));
    } catch (...) {
        reportError(QStringLiteral("Unknown error"));
    }
    // Tells Qt that the event was not handled.
    return false;
}

void TApplication::reportError(const QString& text)
{
    showMessage({text, QApplication::applicationDisplayName(), MessageIcon::Error});
}

} // namespace gemvalo
