// The line below a weight step, fed the price refresh's events and the answers of its own call as
// the window feeds them; each row is read as what the window does: the boxes' pair, the call below
// the step, and the line as it appears and goes.

#include "ui/rules/WeightStep.h"
#include "tests/ui/rules/WindowLog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gemvalo {
namespace {

// A stone as the window makes it from the weight slider's position.
Selection stone(int hundredths, const char* cut = "EX")
{
    return {"F", "VS1", cut, static_cast<float>(hundredths / 100.0)};
}

struct Event {
    enum Kind { Select, Tick, Own, Market, Fail, Below, BelowFail, Cleared } kind;
    Selection stone{};
    std::int32_t price = 0;
    int call = 0; // the batches sent, counted from 1; 0 for the last one
};

Event select(const Selection& stone)
{
    return {Event::Select, stone};
}
const Event kTick{Event::Tick};
Event own(std::int32_t price)
{
    return {Event::Own, {}, price};
}
Event market(std::int32_t price)
{
    return {Event::Market, {}, price};
}
const Event kFail{Event::Fail};
// The maker's price below the step, for the call sent as `call`.
Event below(std::int32_t price, int call = 0)
{
    return {Event::Below, {}, price, call};
}
const Event kBelowFail{Event::BelowFail};
const Event kCleared{Event::Cleared};

std::string describe(const Selection& stone)
{
    return (stone.color + ' ' + stone.clarity + ' ' + stone.cut + ' ' +
            QString::number(stone.weight))
        .toStdString();
}

std::vector<std::string> run(const std::vector<Event>& events)
{
    PriceRefresh refresh(stone(0));
    WeightStep weightStep;
    test::WindowLog window;
    std::optional<QString> line;
    for (const Event& event : events) {
        RefreshStep step;
        switch (event.kind) {
        case Event::Select:
            refresh.selected(event.stone);
            weightStep.selected(event.stone);
            break;
        case Event::Tick: step = refresh.tick(window.messageOpen()); break;
        case Event::Own: step = refresh.answered(window.batch(0), 0, event.price); break;
        case Event::Market: step = refresh.answered(window.batch(0), 1, event.price); break;
        case Event::Fail: step = refresh.failed(window.batch(0)); break;
        case Event::Below: weightStep.answered(window.batch(event.call), event.price); break;
        case Event::BelowFail: weightStep.failed(window.batch(0)); break;
        case Event::Cleared: weightStep.cleared(); break;
        }
        if (step.ask)
            refresh.sent(window.send("ask " + describe(*step.ask)));
        if (const std::optional<Selection> ask = weightStep.shown(step))
            weightStep.sent(window.send("ask below " + describe(*ask)));
        if (weightStep.line() != line) {
            line = weightStep.line();
            window.record(line ? "line " + line->toStdString() : "line gone");
        }
    }
    return window.done();
}

using Row = test::EventRow<Event>;

class WeightStepRules : public testing::TestWithParam<Row> {};

TEST_P(WeightStepRules, WindowDoesWhatTheEventsCallFor)
{
    EXPECT_EQ(run(GetParam().events), GetParam().done);
}

const std::string kAsk102 = "ask F VS1 EX 1.02";
const std::string kAskBelow100 = "ask below F VS1 EX 0.99";
const std::string kLine = "line 0.99 克拉同等级：¥71234，少 ¥9876";
// The boxes' pair for 1.02 ct, answered with a maker price of 81110.
const std::vector<Event> kPriced102{select(stone(102)), kTick, own(81110), market(90000)};

std::vector<Event> after(std::vector<Event> first, const std::vector<Event>& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, WeightStepRules,
    testing::Values(
        Row{"lineShownWhenACaratCostsLessBelowTheStep",
            after(kPriced102, {below(71234)}),
            {kAsk102, kAskBelow100, kLine}},
        // 99 ct-hundredths at 1000 a carat cost exactly what 102 do: a lighter stone, no step.
        Row{"noLineWhereACaratCostsTheSame",
            {select(stone(102)), kTick, own(102000), market(120000), below(99000)},
            {kAsk102, kAskBelow100}},
        Row{"lineWhereACaratCostsAYuanLess",
            {select(stone(102)), kTick, own(102000), market(120000), below(98999)},
            {kAsk102, kAskBelow100, "line 0.99 克拉同等级：¥98999，少 ¥3001"}},
        Row{"noCallAwayFromAStep",
            {select(stone(110)), kTick, own(81110), market(90000)},
            {"ask F VS1 EX 1.1"}},
        Row{"failedCallShowsNothingAndIsNotAskedAgain",
            after(kPriced102, {kBelowFail, kTick, kTick}),
            {kAsk102, kAskBelow100}},
        Row{"failedPairAsksNothingBelow", {select(stone(102)), kTick, kFail}, {kAsk102}},
        Row{"lineGoesWhenTheSelectionChanges",
            after(kPriced102, {below(71234), select(stone(102, "VG")), kTick}),
            {kAsk102, kAskBelow100, kLine, "line gone", "ask F VS1 VG 1.02"}},
        Row{"answerAfterAChangeIsDropped",
            after(kPriced102, {select(stone(110)), below(71234)}),
            {kAsk102, kAskBelow100}},
        Row{"answerOvertakenByTheNextStonesCallIsDropped",
            after(kPriced102, {select(stone(104)), kTick, own(83000), market(92000), below(1, 2),
                               below(71234)}),
            {kAsk102, kAskBelow100, "ask F VS1 EX 1.04", kAskBelow100,
             "line 0.99 克拉同等级：¥71234，少 ¥11766"}},
        Row{"pairForAStoneLeftAsksNothingBelow",
            {select(stone(102)), kTick, select(stone(110)), own(81110), market(90000)},
            {kAsk102}},
        Row{"retiredVersionClearsTheLineAndDropsTheAnswer",
            after(kPriced102, {below(71234), kCleared}),
            {kAsk102, kAskBelow100, kLine, "line gone"}},
        Row{"answerAfterTheBoxesWereClearedIsDropped",
            after(kPriced102, {kCleared, below(71234)}),
            {kAsk102, kAskBelow100}},
        Row{"weightZeroTakesTheLine",
            after(kPriced102, {below(71234), select(stone(0)), kTick}),
            {kAsk102, kAskBelow100, kLine, "line gone"}}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Which weights ask: from each step up to four hundredths above it, the stone one hundredth
// below the step.
TEST(WeightStepWeights, StonesAtOrJustAboveAStepAreComparedWithOneBelowIt)
{
    const struct {
        int weight;
        std::optional<int> below;
    } kCases[] = {
        {0, {}},    {29, {}},   {30, 29},   {34, 29},   {35, {}},   {70, 69},
        {99, {}},   {100, 99},  {104, 99},  {105, {}},  {110, {}},  {149, {}},
        {150, 149}, {200, 199}, {300, 299}, {500, 499}, {504, 499}, {600, {}},
    };
    for (const auto& c : kCases) {
        const std::optional<Selection> asked = belowStep(stone(c.weight, "G"));
        ASSERT_EQ(asked.has_value(), c.below.has_value()) << c.weight;
        if (!asked)
            continue;
        EXPECT_EQ(describe(*asked), describe(stone(*c.below, "G"))) << c.weight;
        // The very float the slider gives, so the service is asked the weight the window shows.
        EXPECT_EQ(asked->weight, static_cast<float>(*c.below / 100.0)) << c.weight;
    }
}

} // namespace
} // namespace gemvalo
