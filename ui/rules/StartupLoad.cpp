#include "ui/rules/StartupLoad.h"

namespace gemvalo {

LoadStep StartupLoad::start()
{
    if (m_stopped || m_pending || m_ready)
        return {};
    m_pending = true;
    m_batch = 0;
    m_askAgain = false;
    m_waitForUser = false;
    return {.send = true};
}

bool StartupLoad::answered(BatchId batch, int step)
{
    if (!awaits(batch))
        return false;
    if (step == kFootNoteStep) {
        m_pending = false;
        m_ready = true;
    }
    return true;
}

// The answers before the failure stay in place; the next attempt asks all nine again.
LoadStep StartupLoad::failed(BatchId batch, FailureCause cause)
{
    if (!awaits(batch))
        return {};
    m_pending = false;
    m_askAgain = true;
    m_waitForUser = cause == FailureCause::SignInCancelled;
    return {.failureMessage = cause};
}

// Once the message of a failed load is closed, one more attempt; after a cancelled sign-in, only
// once the user has acted too, as the attempt would find the Cancel standing.
LoadStep StartupLoad::tick(bool messageOpen)
{
    if (!m_askAgain || messageOpen || m_waitForUser)
        return {};
    return start();
}

} // namespace gemvalo
