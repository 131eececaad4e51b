// The price refresh's rules, fed sequences of events as the window feeds them; each row is read
// as what the window would do after every event: paint the boxes, send a pair, show the message.

#include "ui/rules/PriceRefresh.h"
#include "tests/ui/rules/WindowLog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gemvalo {
namespace {

// The selection the refresh starts from. It counts as already asked, so ticks do nothing until
// another selection arrives.
const Selection kDesign{"K", "SI2", "P", 0};
// The stones below share colour and clarity and differ in cut or weight alone, so a row can show
// that one changed member is enough to ask again.
const Selection kF30{"F", "SI2", "P", 0.3f};
const Selection kF30Ex{"F", "SI2", "EX", 0.3f};
const Selection kF30Vg{"F", "SI2", "VG", 0.3f};
// A weight of 0 is answered with zeros on the spot, with no pair sent.
const Selection kF0{"F", "SI2", "P", 0};

// One thing that happens to the window. Which of the members below count depends on kind: stone
// goes with Select, price with Own and Market, and pair with the answers and failures.
struct Event {
    enum Kind { Select, Tick, Own, Market, Fail, Cancelled, MessageClosed, Acted, Stop } kind;
    Selection stone{};
    std::int32_t price = 0;
    int pair = 0; // the pairs sent, counted from 1; 0 for the last one
};

// The small makers from here on fill the members their kind needs and leave the others at their
// defaults, which keeps the rows readable as sequences.
Event select(const Selection& stone)
{
    return {Event::Select, stone};
}
const Event kTick{Event::Tick};
// A pair number lets a row deliver an answer late. own(1) in a row means a price of 1 for the last
// pair, whereas market(10000, 1) means the first pair sent.
Event own(std::int32_t price, int pair = 0)
{
    return {Event::Own, {}, price, pair};
}
Event market(std::int32_t price, int pair = 0)
{
    return {Event::Market, {}, price, pair};
}
Event fail(int pair = 0)
{
    return {Event::Fail, {}, 0, pair};
}
// The pair failed because the user cancelled signing in.
Event cancelled(int pair = 0)
{
    return {Event::Cancelled, {}, 0, pair};
}
const Event kClosed{Event::MessageClosed};
// The user clicked a link or the chat.
const Event kActed{Event::Acted};
const Event kStop{Event::Stop};

// Gives the text used in the log for a pair that is asked. The weight is written with
// QString::number, so 0.3f appears as 0.3.
std::string describe(const Selection& stone)
{
    return (stone.color + ' ' + stone.clarity + ' ' + stone.cut + ' ' +
            QString::number(stone.weight))
        .toStdString();
}

// Turns a box's figure into log text: the calculating text becomes a plain word and an empty box a
// dash, so the rows can tell waiting, failed and priced boxes apart.
std::string describe(const QString& figure)
{
    if (figure == QString::fromUtf8(kCalculatingText))
        return "calculating";
    return figure.isEmpty() ? "-" : figure.toStdString();
}

// Plays the events against a fresh PriceRefresh and does with each returned step what the window
// would do, writing it to the log. The log is the result, so a row checks what is done and in
// which order, including that nothing more is done.
std::vector<std::string> run(const std::vector<Event>& events)
{
    PriceRefresh refresh(kDesign);
    test::WindowLog window;
    for (const Event& event : events) {
        // Select, MessageClosed, Acted and Stop leave this step as constructed. Their effect shows
        // up in a later tick, answer or failure.
        RefreshStep step;
        switch (event.kind) {
        case Event::Select: refresh.selected(event.stone); break;
        // The tick is told whether the message is open, because a failed pair is not to be asked
        // again until the user has closed it.
        case Event::Tick: step = refresh.tick(window.messageOpen()); break;
        // The second argument is the place of the call in its pair: 0 for the own price, 1 for the
        // market price. Figures appear once both are in, so a lone own price leaves no line in the
        // log.
        case Event::Own: step = refresh.answered(window.batch(event.pair), 0, event.price); break;
        case Event::Market:
            step = refresh.answered(window.batch(event.pair), 1, event.price);
            break;
        case Event::Fail: step = refresh.failed(window.batch(event.pair)); break;
        case Event::Cancelled:
            step = refresh.failed(window.batch(event.pair), FailureCause::SignInCancelled);
            break;
        case Event::MessageClosed: window.messageClosed(); break;
        case Event::Acted: refresh.userActed(); break;
        case Event::Stop: refresh.stop(); break;
        }
        // The parts of a step are carried out in a fixed order that the expected lists depend on:
        // boxes first, then the new pair, then the message. A new question is therefore logged
        // after its calculating text, and a failure's message after the emptied boxes.
        if (step.show) {
            std::string shown =
                "show " + describe(step.show->own) + '/' + describe(step.show->market);
            if (step.show->savingShown)
                shown += " saving " + step.show->saving.toStdString();
            window.record(shown);
        }
        // The refresh is handed the batch that send() returns, and later answers carry that batch.
        // This is how it tells an answer to the pending pair from one to a pair that has ended.
        if (step.ask)
            refresh.sent(window.send("ask " + describe(*step.ask)));
        // The cause picks the text, so the rows can tell a cancelled sign-in from any other
        // failure. A message asked for while one is open is logged as already open.
        if (step.failureMessage)
            window.failureMessage(*step.failureMessage == FailureCause::SignInCancelled
                                      ? "message sign-in cancelled"
                                      : "message");
    }
    return window.done();
}

using Row = test::EventRow<Event>;

// Each row is a test of its own with its own refresh and log, so no state carries over from one
// sequence to the next.
class RefreshRules : public testing::TestWithParam<Row> {};

TEST_P(RefreshRules, WindowDoesWhatTheEventsCallFor)
{
    EXPECT_EQ(run(GetParam().events), GetParam().done);
}

// The log lines that recur in the rows. Each must match, letter for letter, the text that run()
// and describe() build.
const std::string kCalculating = "show calculating/calculating";
const std::string kAskF30 = "ask F SI2 P 0.3";
const std::string kAskF30Ex = "ask F SI2 EX 0.3";

// A row holds its name, the events and the log expected. Take the selection left while its pair is
// out: the tick asks for kF30, the move to kF30Ex sends nothing yet, and 5000 and 6000 arrive for
// the old stone and are dropped without a line. The next tick logs calculating and asks for
// kF30Ex, whose 8000 and 10000 are shown with a saving of 2000. After a cancelled sign-in, closing
// the message is not enough to ask again: the user must act or change the selection.
INSTANTIATE_TEST_SUITE_P(
    Sequences, RefreshRules,
    testing::Values(
        Row{"answerShownWithItsSaving",
            {select(kF30), kTick, own(8000), market(10000)},
            {kCalculating, kAskF30, "show 8000/10000 saving 2000"}},
        Row{"noSavingWhenOwnIsNotBelowMarket",
            {select(kF30), kTick, own(12000), market(10000)},
            {kCalculating, kAskF30, "show 12000/10000"}},
        Row{"nothingChangedNothingAsked", {kTick, kTick}, {}},
        Row{"changeAndUndoBeforeTheTickAsksNothing", {select(kF30), select(kDesign), kTick}, {}},
        Row{"answeredSelectionIsNotAskedAgain",
            {select(kF30), kTick, own(8000), market(10000), kTick},
            {kCalculating, kAskF30, "show 8000/10000 saving 2000"}},
        Row{"weightZeroShowsZerosWithoutAsking", {select(kF0), kTick, kTick}, {"show 0/0"}},
        Row{"answerForASelectionLeftIsDroppedAndTheNextTickAsksTheNewOne",
            {select(kF30), kTick, select(kF30Ex), own(5000), market(6000), kTick, own(8000),
             market(10000)},
            {kCalculating, kAskF30, kCalculating, kAskF30Ex, "show 8000/10000 saving 2000"}},
        Row{"answerForASelectionLeftAndComeBackToIsShown",
            {select(kF30), kTick, select(kF30Ex), select(kF30), own(8000), market(10000)},
            {kCalculating, kAskF30, "show 8000/10000 saving 2000"}},
        // A tick while a pair is out asked a second pair beside it.
        Row{"regressionMoreThanOnePairInFlight",
            {select(kF30), kTick, select(kF30Vg), kTick, select(kF30Ex), kTick, own(8000),
             market(10000), kTick, own(8000), market(10000), kTick},
            {kCalculating, kAskF30, kCalculating, kAskF30Ex, "show 8000/10000 saving 2000"}},
        // The pending pair's figures landed over the zeros of a weight of 0 that came after it.
        Row{"regressionStaleFiguresOverZeros",
            {select(kF30), kTick, select(kF0), kTick, own(8000), market(10000), kTick},
            {kCalculating, kAskF30, "show 0/0"}},
        // After a trip through 0.00 ct the zeros stayed: the same stone was never asked again.
        Row{"regressionStaleZerosAfterZeroCarat",
            {select(kF30), kTick, own(8000), market(10000), select(kF0), kTick, select(kF30), kTick,
             own(8000), market(10000)},
            {kCalculating, kAskF30, "show 8000/10000 saving 2000", "show 0/0", kCalculating,
             kAskF30, "show 8000/10000 saving 2000"}},
        Row{"zeroWhilePendingAndBackAsksAgainOnceThePairHasEnded",
            {select(kF30), kTick, select(kF0), kTick, select(kF30), kTick, own(8000), market(10000),
             kTick, own(8000), market(10000)},
            {kCalculating, kAskF30, "show 0/0", kCalculating, kAskF30,
             "show 8000/10000 saving 2000"}},
        // A failed second call showed the first call's price.
        Row{"regressionFailureShownAsAPrice",
            {select(kF30), kTick, own(8000), fail()},
            {kCalculating, kAskF30, "show -/-", "message"}},
        Row{"failureIsAskedAgainOnlyAtTheTickAfterTheMessageWasClosed",
            {select(kF30), kTick, fail(), kTick, kTick, kClosed, kTick, own(8000), market(10000)},
            {kCalculating, kAskF30, "show -/-", "message", "message closed", kCalculating, kAskF30,
             "show 8000/10000 saving 2000"}},
        Row{"changeWhileTheMessageIsOpenIsAskedAndItsFailureAsksForTheMessageAgain",
            {select(kF30), kTick, fail(), select(kF30Ex), kTick, fail(), kClosed, kTick},
            {kCalculating, kAskF30, "show -/-", "message", kCalculating, kAskF30Ex, "show -/-",
             "message already open", "message closed", kCalculating, kAskF30Ex}},
        Row{"failureForASelectionLeftShowsNothingAndIsNotRetried",
            {select(kF30), kTick, select(kF30Ex), fail(), kTick, own(1), market(2), kTick},
            {kCalculating, kAskF30, kCalculating, kAskF30Ex, "show 1/2 saving 1"}},
        Row{"answerOfAnEndedPairIsIgnored",
            {select(kF30), kTick, fail(), kClosed, kTick, market(10000, 1), fail(1), own(1),
             market(2)},
            {kCalculating, kAskF30, "show -/-", "message", "message closed", kCalculating, kAskF30,
             "show 1/2 saving 1"}},
        // Each tick after the message asked again, met the standing Cancel at once and blamed
        // the network once more, until the user moved a slider.
        Row{"regressionCancelledSignInAskedAgainAtEveryTick",
            {select(kF30), kTick, cancelled(), kTick, kClosed, kTick, cancelled(), kClosed, kTick,
             kActed, kTick, own(8000), market(10000)},
            {kCalculating, kAskF30, "show -/-", "message sign-in cancelled", "message closed",
             kCalculating, kAskF30, "show 8000/10000 saving 2000"}},
        Row{"aChangeAfterACancelledSignInAsksTheNewSelection",
            {select(kF30), kTick, cancelled(), kClosed, kTick, select(kF30Ex), kTick},
            {kCalculating, kAskF30, "show -/-", "message sign-in cancelled", "message closed",
             kCalculating, kAskF30Ex}},
        Row{"aChangeAndUndoAfterACancelledSignInAsksAgain",
            {select(kF30), kTick, cancelled(), kClosed, select(kF30Ex), select(kF30), kTick},
            {kCalculating, kAskF30, "show -/-", "message sign-in cancelled", "message closed",
             kCalculating, kAskF30}},
        Row{"aCancelledSignInForASelectionLeftHoldsNothingBack",
            {select(kF30), kTick, select(kF30Ex), cancelled(), kTick},
            {kCalculating, kAskF30, kCalculating, kAskF30Ex}},
        Row{"aNetworkFailureAfterActingIsAskedAgainAsBefore",
            {select(kF30), kTick, cancelled(), kClosed, kActed, kTick, fail(), kClosed, kTick},
            {kCalculating, kAskF30, "show -/-", "message sign-in cancelled", "message closed",
             kCalculating, kAskF30, "show -/-", "message", "message closed", kCalculating,
             kAskF30}},
        Row{"nothingIsAskedAfterStop",
            {select(kF30), kTick, fail(), kStop, kClosed, kTick, select(kF30Ex), kTick},
            {kCalculating, kAskF30, "show -/-", "message", "message closed"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Looks at the refresh's state directly, since the log cannot show what it holds as asked or
// pending.
TEST(RefreshRules, AskedSelectionIsTheLastOneAskedOrShownAsZeros)
{
    PriceRefresh refresh(kDesign);
    // Before any tick the starting selection already counts as asked.
    EXPECT_FALSE(selectionDiffers(refresh.asked(), kDesign));
    refresh.selected(kF30);
    // The returned step is not needed here: the tick alone marks the pair as pending, without
    // sent() being called. The argument says that no message is open.
    refresh.tick(false);
    EXPECT_TRUE(refresh.pending());
    refresh.selected(kF0);
    refresh.tick(false);
    // The zeros count as the last thing asked although no pair was sent for them. Going back to
    // kF30 is then a change, and the stone is asked again.
    EXPECT_FALSE(selectionDiffers(refresh.asked(), kF0));
    // Showing zeros does not end the pair already out. While it is pending no second pair goes
    // out, and its answer, when it comes, is not painted over the zeros.
    EXPECT_TRUE(refresh.pending()) << "the dropped pair is still out";
}

} // namespace
} // namespace gemvalo
