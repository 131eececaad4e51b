#pragma once

#include <QApplication>

#include <exception>
#include <utility>

namespace gemvalo {

// The program's application object. An error that escapes an event handler is reported in a
// message box (its text, the application's title as caption, the error icon) and the event loop
// goes on. Handlers are wrapped with reportingErrors, so no error passes through Qt's event
// dispatch; notify() catches only what a handler without the wrapper lets through.
class TApplication : public QApplication {
    Q_OBJECT

public:
    static constexpr const char* kTitle = "Gemvalov2.0";

    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The report of an error that left an event handler.
    static void reportError(const QString& text);
    // The same for the error being handled in a catch block.
    static void reportCurrentError();
};

// The handler as a slot that reports any error it raises, on the thread it runs on, instead of
// letting it into Qt's event dispatch.
template <typename Handler> auto reportingErrors(Handler handler)
{
    return [handler = std::move(handler)](auto&&... arguments) {
        try {
            handler(std::forward<decltype(arguments)>(arguments)...);
        } catch (...) {
            TApplication::reportCurrentError();
        }
    };
}

} // namespace gemvalo
