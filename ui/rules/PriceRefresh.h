#pragma once

// The window's price refresh without the window: what is asked when, which answer is shown and
// which dropped, and what the price boxes show. The window feeds PriceRefresh its events (the
// selection changed, the timer ticked, a price came, the pair failed) and does what each returns:
// send a pair, paint the boxes, show the failure message.

#include "ui/rules/FailureCause.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace gemvalo {

inline constexpr const char* kCalculatingText = "正在计算";

// The four grades of a stone as the service is asked about them.
struct Selection {
    QString color;
    QString clarity;
    QString cut;
    float weight = 0;
};

// Whether the current selection differs from the last one asked: codes compared exactly,
// weights as floats.
bool selectionDiffers(const Selection& current, const Selection& queried);

// The three figures of a refresh: both prices always, the saving only when the maker's own price
// is below the market price.
struct PriceFigures {
    QString own;
    QString market;
    bool savingShown = false;
    QString saving; // meaningful only when shown
};

// The saving is computed in 64 bits: market minus own of two 32-bit prices need not fit in 32.
PriceFigures priceFigures(std::int32_t own, std::int32_t market);

// The prices of a stone as the service gave them.
struct PricedStone {
    Selection stone;
    std::int32_t own = 0;
    std::int32_t market = 0;
};

// What the window does after one event, in this order: paint, send, show the message.
struct RefreshStep {
    std::optional<PriceFigures> show;  // the price boxes' new figures
    std::optional<PricedStone> priced; // with show, when the figures are a stone's answered prices
    std::optional<Selection> ask;      // send the pair for this stone, then tell sent()
    // The failure message for this cause, unless one is open.
    std::optional<FailureCause> failureMessage;
};

// The rules: one pair in flight at a time, and a tick while it is out asks nothing; an answer for
// a selection the user has left, or one overtaken by a weight of 0, is not shown; a weight of 0
// shows zeros at once without asking; a failed pair shows no figure, and its selection is asked
// again at the first tick while no message is open. After a cancelled sign-in nothing is asked
// again until the user acts: a changed selection, a link, the chat.
class PriceRefresh {
public:
    using PairId = std::uint64_t;

    // The design's selection counts as asked: nothing is asked until it changes.
    explicit PriceRefresh(Selection design = {});

    // A change of the selection is the user acting too.
    void selected(const Selection& current)
    {
        m_current = current;
        m_waitForUser = false;
    }
    RefreshStep tick(bool messageOpen);
    // The pair that tick() asked for went out under this id.
    void sent(PairId pair) { m_pair = pair; }
    // One price of a pair: the maker's own first (index 0), then the market price.
    RefreshStep answered(PairId pair, int index, std::int32_t price);
    RefreshStep failed(PairId pair, FailureCause cause = FailureCause::Service);
    // The user acted in the window: the selection, a link or the chat.
    void userActed() { m_waitForUser = false; }
    // Nothing is asked or shown any more: the window closes, or no price is served to it.
    void stop() { m_stopped = true; }

    const Selection& asked() const { return m_asked; }
    bool pending() const { return m_pending; }
    // Whether the pair under this id is the one pending.
    bool awaits(PairId pair) const { return !m_stopped && m_pending && pair == m_pair; }

private:
    // The pending pair's answer is still wanted.
    bool wanted() const { return !m_dropped && !selectionDiffers(m_current, m_inFlight); }

    Selection m_current;
    Selection m_asked;    // the last selection asked, or shown as zeros
    Selection m_inFlight; // what the pending pair asks
    bool m_pending = false;
    PairId m_pair = 0;
    std::int32_t m_own = 0;     // the pending pair's first answer, once landed
    bool m_dropped = false;     // a weight of 0 came after the pending pair
    bool m_askAgain = false;    // the last pair failed
    bool m_waitForUser = false; // its sign-in was cancelled
    bool m_stopped = false;
};

} // namespace gemvalo
