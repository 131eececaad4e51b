// The start-up load's rules, fed sequences of events as the window feeds them; each row is read
// as what the window would do after every event: send the nine calls, apply answers, become
// ready, show the message.

#include "ui/rules/StartupLoad.h"
#include "tests/ui/rules/WindowLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gemvalo {
namespace {

struct Event {
    enum Kind {
        Start,
        Answers,
        Fail,
        Cancelled,
        Tick,
        PriceMessage,
        MessageClosed,
        Acted,
        Stop
    } kind;
    int from = 0; // the steps answered, in order
    int to = 0;
    int batch = 0; // the batches sent, counted from 1; 0 for the last one
};

const Event kStart{Event::Start};
// The batch's answers of steps from to `to` land one after another.
Event answers(int from, int to, int batch = 0)
{
    return {Event::Answers, from, to, batch};
}
Event fail(int batch = 0)
{
    return {Event::Fail, 0, 0, batch};
}
// The batch failed because the user cancelled signing in.
Event cancelled(int batch = 0)
{
    return {Event::Cancelled, 0, 0, batch};
}
const Event kTick{Event::Tick};
// The user changed the selection, or clicked a link or the chat.
const Event kActed{Event::Acted};
// A failed price pair: the window shows its failure message.
const Event kPriceMessage{Event::PriceMessage};
const Event kClosed{Event::MessageClosed};
const Event kStop{Event::Stop};

// What the window does, one line an action; the answers of one event that it applies share one.
std::vector<std::string> run(const std::vector<Event>& events)
{
    StartupLoad load;
    test::WindowLog window;
    for (const Event& event : events) {
        const bool wasReady = load.ready();
        LoadStep step;
        switch (event.kind) {
        case Event::Start: step = load.start(); break;
        case Event::Answers: {
            std::string applied;
            for (int i = event.from; i <= event.to; ++i)
                if (load.answered(window.batch(event.batch), i))
                    applied += ' ' + std::to_string(i);
            if (!applied.empty())
                window.record("apply" + applied);
            break;
        }
        case Event::Fail: step = load.failed(window.batch(event.batch)); break;
        case Event::Cancelled:
            step = load.failed(window.batch(event.batch), FailureCause::SignInCancelled);
            break;
        case Event::Tick: step = load.tick(window.messageOpen()); break;
        case Event::Acted: load.userActed(); break;
        case Event::PriceMessage: window.failureMessage(); break;
        case Event::MessageClosed: window.messageClosed(); break;
        case Event::Stop: load.stop(); break;
        }
        if (!wasReady && load.ready())
            window.record("ready");
        if (step.send)
            load.sent(window.send("send"));
        if (step.failureMessage)
            window.failureMessage(*step.failureMessage == FailureCause::SignInCancelled
                                      ? "message sign-in cancelled"
                                      : "message");
    }
    return window.done();
}

using Row = test::EventRow<Event>;

class LoadRules : public testing::TestWithParam<Row> {};

TEST_P(LoadRules, WindowDoesWhatTheEventsCallFor)
{
    EXPECT_EQ(run(GetParam().events), GetParam().done);
}

const std::string kApplyAll = "apply 0 1 2 3 4 5 6 7 8";

INSTANTIATE_TEST_SUITE_P(
    Sequences, LoadRules,
    testing::Values(
        Row{"answersAppliedAsTheyLandAndReadyOnlyAfterTheFootNote",
            {kStart, kTick, answers(0, 7), kTick, answers(8, 8), kTick},
            {"send", "apply 0 1 2 3 4 5 6 7", "apply 8", "ready"}},
        Row{"failureShowsTheMessageAndRetriesAtTheFirstTickAfterItIsClosed",
            {kStart, answers(0, 3), fail(), kTick, kTick, kClosed, kTick, kTick, answers(0, 8)},
            {"send", "apply 0 1 2 3", "message", "message closed", "send", kApplyAll, "ready"}},
        Row{"everyFailedAttemptSaysSoAndIsRetried",
            {kStart, fail(), kClosed, kTick, fail(), kTick, kClosed, kTick, answers(0, 8)},
            {"send", "message", "message closed", "send", "message", "message closed", "send",
             kApplyAll, "ready"}},
        Row{"failureWhileAPriceMessageIsOpenWaitsForThatMessage",
            {kPriceMessage, kStart, answers(0, 1), fail(), kTick, kClosed, kTick, answers(0, 8)},
            {"message", "send", "apply 0 1", "message already open", "message closed", "send",
             kApplyAll, "ready"}},
        Row{"answersOfAnEarlierBatchAreIgnored",
            {kStart, answers(0, 2), fail(), kClosed, kTick, answers(3, 8, 1), fail(1),
             answers(0, 8)},
            {"send", "apply 0 1 2", "message", "message closed", "send", kApplyAll, "ready"}},
        // Each tick after the message asked again, met the standing Cancel and blamed the
        // network once more.
        Row{"regressionCancelledSignInAskedAgainAtEveryTick",
            {kStart, cancelled(), kTick, kClosed, kTick, cancelled(), kClosed, kTick, kActed, kTick,
             answers(0, 8)},
            {"send", "message sign-in cancelled", "message closed", "send", kApplyAll, "ready"}},
        Row{"actingWhileTheMessageIsOpenAsksOnceItIsClosed",
            {kStart, cancelled(), kActed, kTick, kClosed, kTick, fail(), kClosed, kTick},
            {"send", "message sign-in cancelled", "message closed", "send", "message",
             "message closed", "send"}},
        Row{"aLaterNetworkFailureIsRetriedAsBefore",
            {kStart, cancelled(), kClosed, kActed, kTick, fail(), kClosed, kTick},
            {"send", "message sign-in cancelled", "message closed", "send", "message",
             "message closed", "send"}},
        Row{"nothingAppliedAfterStop",
            {kStart, answers(0, 2), kStop, answers(3, 8), fail(), kTick},
            {"send", "apply 0 1 2"}},
        Row{"noRetryAfterStop",
            {kStart, fail(), kStop, kClosed, kTick},
            {"send", "message", "message closed"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace gemvalo
