#include "controls/WindowTimer.h"

namespace gemvalo {

WindowTimer::WindowTimer(QObject* parent) : QObject(parent)
{
    // Ticks never come early: a step of 100 ms means at least 100 ms.
    FTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimer, &QTimer::timeout, this, &WindowTimer::timeout);
    UpdateTimer();
}

void WindowTimer::setInterval(int milliseconds)
{
    if (milliseconds == FInterval)
        return;
    FInterval = milliseconds;
    UpdateTimer();
}

void WindowTimer::setEnabled(bool enabled)
{
    if (enabled == FEnabled)
        return;
    FEnabled = enabled;
    UpdateTimer();
}

int WindowTimer::remainingTime() const
{
    return FTimer.isActive() ? FTimer.remainingTime() : -1;
}

void WindowTimer::UpdateTimer()
{
    // start() on a running timer restarts its period, which is what a new interval asks for.
    if (FEnabled && FInterval > 0)
        FTimer.start(FInterval);
    else
        FTimer.stop();
}

} // namespace gemvalo
