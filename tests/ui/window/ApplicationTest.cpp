// The application object's report of an error that escapes an event handler.

#include "ui/window/Application.h"
#include "ui/window/MessageBoxes.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace gemvalo {
namespace {

// Turns errors thrown by event handlers into messages and checks that the program carries on. A
// presenter that only records takes the place of the message boxes, so the tests can compare text,
// caption and icon, and each test puts the previous presenter back before its final checks. One
// test lets errors escape into the running loop, the other has reportingErrors() catch them around
// a single handler.
class Thrower : public QObject {
protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User)
            throw std::runtime_error("'12.5' is not a valid integer value");
        return QObject::event(event);
    }
};

TEST(Application, EscapedErrorIsReportedAndTheLoopGoesOn)
{
    std::vector<Message> shown;
    MessagePresenter previous = setMessagePresenter([&shown](const Message& message, auto) {
        shown.push_back(message);
        return MessageCloser([] {});
    });

    Thrower thrower;
    // The event queue takes ownership of a posted event and deletes it after delivery, so the test
    // must not. Delivery waits until exec() runs.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    bool later = false;
    QTimer::singleShot(0, [] { throw std::logic_error("from a timer"); });
    QTimer::singleShot(1, [&later] {
        later = true;
        QCoreApplication::exit(0);
    });
    // If the 1 ms timer never ends the loop, this ends it with code 1, so the test fails instead
    // of hanging.
    QTimer::singleShot(2000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    setMessagePresenter(std::move(previous));

    EXPECT_TRUE(later);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "'12.5' is not a valid integer value");
    EXPECT_EQ(shown[0].caption, "Gemvalov2.0");
    EXPECT_EQ(shown[0].icon, MessageIcon::Error);
    EXPECT_EQ(shown[1].text, "from a timer");
}

TEST(Application, AHandlersErrorIsReportedAtItsBoundary)
{
    std::vector<Message> shown;
    MessagePresenter previous = setMessagePresenter([&shown](const Message& message, auto) {
        shown.push_back(message);
        return MessageCloser([] {});
    });
    const auto handler = reportingErrors([](int value) {
        throw std::runtime_error("'" + std::to_string(value) + "' is not whole");
    });
    EXPECT_NO_THROW(handler(7));
    handler(8);
    setMessagePresenter(std::move(previous));

    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "'7' is not whole");
    EXPECT_EQ(shown[0].caption, "Gemvalov2.0");
    EXPECT_EQ(shown[0].icon, MessageIcon::Error);
    EXPECT_EQ(shown[1].text, "'8' is not whole");
}

} // namespace
} // namespace gemvalo
