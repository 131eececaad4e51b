/*
 * Checks when the timer ticks, when it stays silent and when a write begins its period anew. Ticks
 * are counted with a signal spy or a lambda, while the period tests read remainingTime instead of
 * waiting for a tick. The last test lets a handler throw; ReportingApplication catches the
 * exception around event delivery and keeps its message, which is why main creates that
 * application itself.
 */
#include "controls/WindowTimer.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <stdexcept>

using gemvalo::WindowTimer;

namespace {

// Reports errors that leave event handlers the way the program's application object does.
class ReportingApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;

    // Event delivery passes through here, so an exception thrown by a timeout handler is stopped
    // before it can leave the event loop. Returning false reports the event as not handled.
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QCoreApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            reported << QString::fromUtf8(error.what());
            return false;
        }
    }

    QStringList reported;
};

} // namespace

class TestWindowTimer : public QObject {
    Q_OBJECT

private slots:
    void startsEnabledWithTheDefaultPeriod();
    void ticksWhileEnabledWithAPositiveInterval();
    void silentWithoutAPositiveInterval_data();
    void silentWithoutAPositiveInterval();
    void periodAfterAWrite_data();
    void periodAfterAWrite();
    void keepsTickingAfterAHandlerFails();
};

void TestWindowTimer::startsEnabledWithTheDefaultPeriod()
{
    WindowTimer timer;
    QCOMPARE(timer.interval(), 1000);
    QVERIFY(timer.isEnabled());
    QVERIFY(timer.isRunning());
}

void TestWindowTimer::ticksWhileEnabledWithAPositiveInterval()
{
    WindowTimer timer;
    QSignalSpy ticks(&timer, &WindowTimer::timeout);
    timer.setInterval(5);
    // Three ticks show that the timer repeats; the limit of 2000 ms is generous beside the 5 ms
    // period.
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 3, 2000);
}

void TestWindowTimer::silentWithoutAPositiveInterval_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("enabled, interval 0") << 0 << true;
    QTest::newRow("enabled, negative interval") << -5 << true;
    QTest::newRow("disabled, interval 5") << 5 << false;
}

void TestWindowTimer::silentWithoutAPositiveInterval()
{
    QFETCH(int, interval);
    QFETCH(bool, enabled);
    WindowTimer timer;
    QSignalSpy ticks(&timer, &WindowTimer::timeout);
    // Enabled is written before the interval, so in the last row a positive interval must not
    // start a disabled timer.
    timer.setEnabled(enabled);
    timer.setInterval(interval);
    QCOMPARE(timer.isEnabled(), enabled);
    QVERIFY(!timer.isRunning());
    QCOMPARE(timer.remainingTime(), -1);
    QTest::qWait(50);
    QCOMPARE(ticks.count(), 0);
}

// The timer runs with a period of 1000 ms; 30 ms later one write is made. A write that keeps the
// period leaves at most 970 ms to the next tick; a write that starts it anew leaves nearly all of
// the (new) interval. No tick is awaited, so the machine's load cannot bend the outcome.
void TestWindowTimer::periodAfterAWrite_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("restarts");
    QTest::addColumn<int>("newInterval");
    QTest::newRow("enable a running timer") << "enabled" << 1 << false << 1000;
    QTest::newRow("same interval") << "interval" << 1000 << false << 1000;
    QTest::newRow("new interval") << "interval" << 900 << true << 900;
    QTest::newRow("disable and enable") << "toggle" << 0 << true << 1000;
    QTest::newRow("interval 0 and back") << "pause" << 0 << true << 1000;
}

void TestWindowTimer::periodAfterAWrite()
{
    QFETCH(QString, write);
    QFETCH(int, value);
    QFETCH(bool, restarts);
    QFETCH(int, newInterval);

    WindowTimer timer;
    QVERIFY(timer.isRunning());
    // Blocks the thread without running an event loop, so no tick is delivered meanwhile.
    QThread::msleep(30);
    if (write == "enabled") {
        timer.setEnabled(value != 0);
    } else if (write == "interval") {
        timer.setInterval(value);
    } else if (write == "toggle") {
        timer.setEnabled(false);
        QVERIFY(!timer.isRunning());
        timer.setEnabled(true);
    } else if (write == "pause") {
        timer.setInterval(0);
        QVERIFY(!timer.isRunning());
        // An interval of 0 stops the ticking but leaves the enabled flag set, so a positive
        // interval alone resumes it.
        QVERIFY(timer.isEnabled());
        timer.setInterval(1000);
    }
    QCOMPARE(timer.interval(), newInterval);
    QVERIFY(timer.isRunning());
    const int remaining = timer.remainingTime();
    // For a period of 1000 a restart must leave at least 985 ms, and a kept period at most 975 ms
    // where about 970 is due, so the two outcomes cannot overlap.
    if (restarts)
        QVERIFY2(remaining >= newInterval - 15, qPrintable(QString::number(remaining)));
    else
        QVERIFY2(remaining <= newInterval - 25, qPrintable(QString::number(remaining)));
}

void TestWindowTimer::keepsTickingAfterAHandlerFails()
{
    // The cast holds because main creates a ReportingApplication as the application object.
    auto* app = static_cast<ReportingApplication*>(QCoreApplication::instance());
    app->reported.clear();
    WindowTimer timer;
    int ticks = 0;
    connect(&timer, &WindowTimer::timeout, this, [&ticks] {
        // Only the first tick throws, so exactly one message may be reported while the later ticks
        // still count up to 3.
        if (++ticks == 1)
            throw std::runtime_error("step failed");
    });
    timer.setInterval(5);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, 2000);
    QCOMPARE(app->reported, QStringList{"step failed"});
    QVERIFY(timer.isRunning());
}

int main(int argc, char** argv)
{
    ReportingApplication app(argc, argv);
    TestWindowTimer test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_WindowTimer.moc"
