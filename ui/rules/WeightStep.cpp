/*
 * Offers the price of a slightly lighter stone when its carat costs less. shown() takes the boxes'
 * new figures and returns the stone to ask about; answered() turns its price into the line. The
 * open question lives in m_below, and emptying it makes a late answer count for nothing.
 */
#include "ui/rules/WeightStep.h"

#include "ui/rules/Numbers.h"

#include <cmath>

namespace gemvalo {

namespace {

// The weight as the slider's position; the window makes its weights the same way from it.
int hundredths(float weight)
{
    // Rounded, not cut off: 0.29 as a float times 100 lies just under 29 and would otherwise give
    // 28.
    return static_cast<int>(std::lround(weight * 100.0));
}

float fromHundredths(int position)
{
    return static_cast<float>(position / 100.0);
}

} // namespace

std::optional<Selection> belowStep(const Selection& stone)
{
    const int position = hundredths(stone.weight);
    for (const int step : kWeightSteps) {
        // The steps lie at least 10 apart and the reach is 4, so at most one fits: 104 gives 0.99
        // carat, 105 gives nothing.
        if (position >= step && position <= step + kStepReach) {
            Selection below = stone;
            below.weight = fromHundredths(step - 1);
            return below;
        }
    }
    return std::nullopt;
}

std::optional<QString> stepLine(const Selection& stone, std::int32_t own, const Selection& below,
                                std::int32_t belowOwn)
{
    const std::int64_t weight = hundredths(stone.weight);
    const std::int64_t belowWeight = hundredths(below.weight);
    if (own <= 0 || belowOwn <= 0 || belowWeight <= 0 || belowWeight >= weight)
        return std::nullopt;
    // belowOwn / belowWeight < own / weight, without rounding.
    if (belowOwn * weight >= own * belowWeight)
        return std::nullopt;
    return formatFixed2(below.weight) + QString::fromUtf8(" 克拉同等级：¥") +
           formatPrice(belowOwn) + QString::fromUtf8("，少 ¥") +
           formatPrice(std::int64_t{own} - belowOwn);
}

std::optional<Selection> WeightStep::shown(const RefreshStep& step)
{
    // A step without new figures leaves the line and any open question alone.
    if (!step.show)
        return std::nullopt;
    cleared();
    // Figures that are not a stone's answered prices only clear the old line.
    if (!step.priced)
        return std::nullopt;
    m_stone = step.priced->stone;
    m_own = step.priced->own;
    if (m_own <= 0)
        return std::nullopt;
    m_below = belowStep(m_stone);
    return m_below;
}

void WeightStep::answered(CallId call, std::int32_t price)
{
    if (!awaits(call))
        return;
    m_line = stepLine(m_stone, m_own, *m_below, price);
    // Emptied only now, as the line above still reads it.
    m_below.reset();
}

void WeightStep::failed(CallId call)
{
    if (awaits(call))
        m_below.reset();
}

void WeightStep::selected(const Selection& current)
{
    // Picking the same stone again keeps its line.
    if (selectionDiffers(current, m_stone))
        cleared();
}

void WeightStep::cleared()
{
    m_below.reset();
    m_line.reset();
}

} // namespace gemvalo
