#pragma once

// The update check without the window: once the start-up load has ended well, the chat line asks
// the service which versions it serves and where a new one is got, and the window does what each
// answer returns: show the notice of a newer version, or, when the service no longer serves this
// one, say so in the price boxes and in a message. No price is asked until the service has said
// whether it still serves this version, it failed to say, or kPriceHold has passed. A failed or
// unreadable answer is not asked again and changes nothing.

#include "ui/rules/Versions.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace gemvalo {

// The calls, in the order they are asked: the oldest version served first, as prices wait for
// it, then where a new version is got, which the message and the notice both offer.
enum UpdateStep { kOldestServedStep, kDownloadStep, kNewestStep, kUpdateSteps };
inline constexpr const char* kUpdateOperations[kUpdateSteps] = {
    "getLastAllowUserVersion",
    "getDownUrl",
    "getVersion",
};

// How long the prices wait at most for the oldest version served.
inline constexpr std::chrono::milliseconds kPriceHold{2000};

// The download address the window may hand the user, or "" when there is none: a web address
// (http or https) on the service's own host, or any over https, so that whoever sits on a
// plain-http path to the service cannot send the shops elsewhere. An address that starts with "/"
// lies on the service's host.
std::string trustedDownloadAddress(const std::string& address, const std::string& serviceUrl);

struct UpdateNotice {
    std::string version; // the newest version, as the service wrote it
    std::string address; // empty: nothing to open
};

struct Retirement {
    std::string oldestServed;
    std::string address; // empty: nothing to offer
};

// What the window does after one event, in this order.
struct UpdateAction {
    bool send = false;    // send each call of kUpdateOperations, a batch each, then tell sent()
    bool retire = false;  // the price boxes say why no price comes, and none is asked any more
    bool tickNow = false; // prices may be asked now, and a tick was held back for it: run it
    std::optional<UpdateNotice> notice = std::nullopt;
    // The message that this version is no longer served.
    std::optional<Retirement> message = std::nullopt;
};

class UpdateCheck {
public:
    using BatchId = std::uint64_t;

    UpdateCheck(std::string programVersion, std::string serviceUrl);

    // The start-up load has ended well; only the first call asks.
    UpdateAction start();
    void sent(int step, BatchId batch) { m_steps[step].batch = batch; }
    // Whether the batch is one of the check's.
    bool owns(BatchId batch) const { return stepOf(batch) >= 0; }
    UpdateAction answered(BatchId batch, const std::string& text);
    UpdateAction failed(BatchId batch);
    // kPriceHold has passed since start().
    UpdateAction holdEnded();
    // Whether a tick of the price timer after the start-up load may ask for prices.
    bool mayAskPrices() const { return !m_retired && !m_stopped && !m_holding; }
    // A tick that mayAskPrices() turned away: while prices wait for the answer, it comes back as
    // tickNow once they may be asked.
    void holdTick() { m_tickHeld = m_tickHeld || (m_holding && !m_stopped); }
    // The window closes: nothing more is asked or shown.
    void stop() { m_stopped = true; }

    // Asked, and not every answer is in.
    bool pending() const;

private:
    struct Step {
        BatchId batch = 0;
        bool settled = false; // answered or failed
        std::string answer;   // when answered
    };

    int stepOf(BatchId batch) const;
    UpdateAction settle(BatchId batch, const std::string* answer);
    // The prices wait no more.
    void endHold(UpdateAction& action);
    std::string downloadAddress() const;

    std::optional<DottedVersion> m_program;
    std::string m_serviceUrl;
    Step m_steps[kUpdateSteps];
    bool m_started = false;
    bool m_stopped = false;
    bool m_holding = false; // prices wait for the oldest version served
    bool m_tickHeld = false;
    bool m_retired = false;
    bool m_messageShown = false;
    bool m_noticeShown = false;
};

} // namespace gemvalo
