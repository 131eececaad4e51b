#include "ui/window/Application.h"

#include "ui/window/MessageBoxes.h"

#include <exception>

namespace gemvalo {

// The title is not Qt's application display name: Qt would append that to the title of every
// window, and the message boxes must read exactly their own captions.
TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportCurrentError();
    }
    return false;
}

void TApplication::reportCurrentError()
{
    try {
        throw;
    } catch (const std::exception& error) {
        reportError(QString::fromUtf8(error.what()));
    } catch (...) {
        reportError(QStringLiteral("Unknown error"));
    }
}

void TApplication::reportError(const QString& text)
{
    showMessage({text, QString::fromUtf8(kTitle), MessageIcon::Error});
}

} // namespace gemvalo
