#pragma once

#include <QApplication>

namespace gemvalo {

// The program's application object. An error that escapes an event handler is reported in a
// message box (its text, the application's title as caption, the error icon) and the event loop
// goes on.
class TApplication : public QApplication {
    Q_OBJECT

public:
    static constexpr const char* kTitle = "Gemvalov2.0";

    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The report of an error that left an event handler.
    static void reportError(const QString& text);
};

} // namespace gemvalo
