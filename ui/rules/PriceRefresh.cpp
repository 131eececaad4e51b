#include "ui/rules/PriceRefresh.h"

#include "ui/rules/Numbers.h"

#include <utility>

namespace gemvalo {

bool selectionDiffers(const Selection& current, const Selection& queried)
{
    return queried.color != current.color || queried.clarity != current.clarity ||
           queried.cut != current.cut || queried.weight != current.weight;
}

PriceFigures priceFigures(std::int32_t own, std::int32_t market)
{
    PriceFigures figures;
    figures.own = formatPrice(own);
    figures.market = formatPrice(market);
    if (own < market) {
        figures.savingShown = true;
        figures.saving = formatPrice(std::int64_t{market} - own);
    }
    return figures;
}

PriceRefresh::PriceRefresh(Selection design) : m_current(design), m_asked(std::move(design))
{}

RefreshStep PriceRefresh::tick(bool messageOpen)
{
    RefreshStep step;
    const bool retry = m_askAgain && !messageOpen && !m_waitForUser;
    if (m_stopped || !(retry || selectionDiffers(m_current, m_asked)))
        return step;
    if (m_current.weight == 0) {
        // No stone, no price: shown at once, and a pair still under way is not shown after it.
        step.show = priceFigures(0, 0);
        m_dropped = true;
    } else {
        // The tick after the pending pair has ended asks the selection of that moment.
        if (m_pending)
            return step;
        const QString calculating = QString::fromUtf8(kCalculatingText);
        step.show = PriceFigures{calculating, calculating, false, {}};
        step.ask = m_current;
        m_inFlight = m_current;
        m_pending = true;
        m_pair = 0;
        m_dropped = false;
    }
    m_asked = m_current;
    m_askAgain = false;
    m_waitForUser = false;
    return step;
}

RefreshStep PriceRefresh::answered(PairId pair, int index, std::int32_t price)
{
    if (!awaits(pair))
        return {};
    if (index == 0) {
        m_own = price;
        return {};
    }
    m_pending = false;
    RefreshStep step;
    if (wanted()) {
        step.show = priceFigures(m_own, price);
        step.priced = PricedStone{m_inFlight, m_own, price};
    }
    return step;
}

// No figure is shown for a failed pair; once the user has closed the message, the next tick asks
// again, as the message promises. A cancelled sign-in would only be cancelled again: the pair
// waits for the user to act.
RefreshStep PriceRefresh::failed(PairId pair, FailureCause cause)
{
    if (!awaits(pair))
        return {};
    m_pending = false;
    RefreshStep step;
    if (!wanted())
        return step;
    step.show = PriceFigures{};
    step.failureMessage = cause;
    m_askAgain = true;
    m_waitForUser = cause == FailureCause::SignInCancelled;
    return step;
}

} // namespace gemvalo
