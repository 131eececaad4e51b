#pragma once

// The quiet line under the saving: what the same stone costs just below a weight where the
// maker's price per carat jumps. Once the boxes show the prices of a stone at or just above such a
// weight, the window asks the maker's price of the same grades one hundredth of a carat below it,
// and shows the line when a carat costs less there. Every price comes from the service; the line
// only subtracts. A failed call shows nothing and is not asked again; an answer for a stone the
// boxes no longer show is dropped.

#include "ui/rules/PriceRefresh.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace gemvalo {

// The weights, in hundredths of a carat, at which price lists start a dearer bracket and buyers
// look.
inline constexpr std::array<int, 11> kWeightSteps{30, 40, 50, 70, 90, 100, 150, 200, 300, 400, 500};
// How far above a step, in hundredths of a carat, the line is still offered.
inline constexpr int kStepReach = 4;

// The same grades one hundredth of a carat below the step that the stone's weight is at or just
// above; nothing at any other weight.
std::optional<Selection> belowStep(const Selection& stone);

// The line, when a carat costs less below the step than at the stone's weight; nothing otherwise
// (or when either price is not a price). The saving is the boxes' maker price less the lower one.
std::optional<QString> stepLine(const Selection& stone, std::int32_t own, const Selection& below,
                                std::int32_t belowOwn);

class WeightStep {
public:
    using CallId = std::uint64_t;

    // What the boxes show after a step of the price refresh: the line goes with their old figures,
    // and when they show the prices of a stone near a step, the stone to ask about below it
    // comes back (send it, then tell sent()).
    std::optional<Selection> shown(const RefreshStep& step);
    void sent(CallId call) { m_call = call; }
    // The maker's price below the step, or the failure of its call.
    void answered(CallId call, std::int32_t price);
    void failed(CallId call);
    // The user picked a stone: the line describes the boxes' stone only.
    void selected(const Selection& current);
    // The boxes show no price of a stone any more (a retired version, the window closing).
    void cleared();

    bool awaits(CallId call) const { return m_below && call == m_call; }
    // Whether the price below a step is asked and not yet answered.
    bool pending() const { return m_below.has_value(); }
    // The line's text while it is shown.
    const std::optional<QString>& line() const { return m_line; }

private:
    Selection m_stone;                // the stone whose prices the boxes show
    std::int32_t m_own = 0;           // its maker price
    std::optional<Selection> m_below; // asked, the answer not yet landed
    CallId m_call = 0;
    std::optional<QString> m_line;
};

} // namespace gemvalo
