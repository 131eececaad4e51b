#pragma once

// The start-up load without the window: when the nine settings are asked, which answers are put
// in place, and when the window is ready for prices. The window feeds StartupLoad its events (it
// starts, the batch went out, an answer landed, the batch failed, the timer ticked, it stops) and
// does what each returns: send the batch, apply the answer, show the failure message.

#include "ui/rules/FailureCause.h"

#include <cstdint>
#include <optional>

namespace gemvalo {

// The start-up load's calls, in the order they are asked and applied.
enum SettingStep {
    kMaxWeightStep,
    kBroadcastTextStep,
    kBroadcastLinkStep,
    k4CLinkStep,
    kColorLinkStep,
    kClarityLinkStep,
    kCutLinkStep,
    kWeightLinkStep,
    kFootNoteStep,
    kSettingSteps
};
inline constexpr const char* kSettingOperations[kSettingSteps] = {
    "getMaxWeight",   "getGBWZ",    "getGBLink",     "get4CUrl",  "getColorLink",
    "getClarityLink", "getCutLink", "getWeightLink", "getBTGBWZ",
};

// What the window does after one event: send, then show the message.
struct LoadStep {
    bool send = false; // send the nine calls, then tell sent()
    // The failure message for this cause, unless one is open.
    std::optional<FailureCause> failureMessage = std::nullopt;
};

// The rules: one batch at a time; its answers are applied as they land, and the foot-note, the
// last of them, makes the window ready; a failed batch shows the failure message and runs again at
// the first tick while no message is open, or, after a cancelled sign-in, once the user has acted
// as well; answers of an earlier batch are ignored.
class StartupLoad {
public:
    using BatchId = std::uint64_t;

    LoadStep start();
    // The batch that start() or tick() asked for went out under this id.
    void sent(BatchId batch) { m_batch = batch; }
    // Whether the answer of this step is the pending batch's, to be put in place.
    bool answered(BatchId batch, int step);
    LoadStep failed(BatchId batch, FailureCause cause = FailureCause::Service);
    LoadStep tick(bool messageOpen);
    // The user acted in the window: the selection, a link or the chat.
    void userActed() { m_waitForUser = false; }
    // The window closes: nothing is asked or applied any more.
    void stop() { m_stopped = true; }

    bool ready() const { return m_ready; }
    bool pending() const { return m_pending; }

private:
    bool awaits(BatchId batch) const { return !m_stopped && m_pending && batch == m_batch; }

    bool m_pending = false;
    BatchId m_batch = 0;
    bool m_askAgain = false;    // the last batch failed
    bool m_waitForUser = false; // its sign-in was cancelled
    bool m_ready = false;
    bool m_stopped = false;
};

} // namespace gemvalo
