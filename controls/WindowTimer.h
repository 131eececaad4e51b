#pragma once

#include <QObject>
#include <QTimer>

namespace gemvalo {

// A timer that behaves like the desktop's window timers the program was designed around:
// it runs while it is enabled and its interval is above 0, so an interval of 0 (or less) keeps an
// enabled timer silent instead of firing on every pass of the event loop. Writing the value a
// property already has changes nothing; a new interval starts the period anew. Like the
// desktop's timers it is enabled from creation, with a period of 1000 ms.
//
// Ticks arrive as the signal timeout() through the event loop of the timer's thread. A handler's
// exception leaves through the event delivery, so the application reports it by catching in its
// QApplication::notify(); the timer keeps its state and goes on ticking.
class WindowTimer : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Interval READ interval WRITE setInterval)
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)

public:
    static constexpr int kDefaultInterval = 1000;

    explicit WindowTimer(QObject* parent = nullptr);

    int interval() const { return FInterval; }
    void setInterval(int milliseconds);

    bool isEnabled() const { return FEnabled; }
    void setEnabled(bool enabled);

    // Enabled with an interval above 0: ticks are coming.
    bool isRunning() const { return FTimer.isActive(); }

    // Milliseconds until the next tick, or -1 while no tick is coming.
    int remainingTime() const;

signals:
    void timeout();

private:
    void UpdateTimer();

    QTimer FTimer{this};
    int FInterval = kDefaultInterval;
    bool FEnabled = true;
};

} // namespace gemvalo
