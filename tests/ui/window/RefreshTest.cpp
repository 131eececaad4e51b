// The price refresh cycle, driven by calling the timer handlers directly; the answers land
// through the event loop, some held back by the service until the test lets them go.

#include "service/transport/HttpTransport.h"
#include "tests/ui/window/WindowFixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace gemvalo::test {
namespace {

using namespace std::chrono_literals;

// Checks when the window asks for a pair of prices, which answers it shows and when it asks again.
// A test moves the sliders, ticks Timer4's handler, then reads the two boxes, the saving label and
// the calls the service received. A pair is these two calls in this order, own price first, and
// the second goes out only after the first has succeeded. Tests of a pending pair hold the first
// answer, change something, then release it and let the loop settle.
const std::vector<std::string> kPriceCalls{"getQuenlorDiamondPrice", "getMarketDiamondPrice"};

// Tests that count calls start with openReady(): it stops the timers that would add calls of their
// own and empties the service's list.
class Refresh : public WindowTest {
protected:
    // The tests tick Timer2 and Timer4 themselves; their own ticks would come at any time while
    // a test waits for an answer.
    TfrmMain& openReady()
    {
        TfrmMain& w = open();
        EXPECT_TRUE(fields().serviceReady());
        w.Timer2->setEnabled(false);
        w.Timer4->setEnabled(false);
        // Drops the calls made while the window opened, so a count of 2 means exactly one pair of
        // prices.
        service.clearCalls();
        return w;
    }
    // F, SI2, P at 0.28 carats: near no weight step, so the prices are the only calls.
    void chooseStone(TfrmMain& w)
    {
        w.trkColor->setPosition(5);
        w.trkCarat->setPosition(28);
    }
    std::vector<std::string> priceTexts(TfrmMain& w) const
    {
        return {w.lblQuenlorDiamondPrice->text().toStdString(),
                w.lblMarketDiamondPrice->text().toStdString()};
    }
    // A tick that starts a pair whose answers the service holds; returns once both boxes say
    // they are calculating and the first call has arrived.
    void tickHeld(TfrmMain& w)
    {
        // The hold comes before the tick, because the tick sends the call. Only the own price
        // needs holding: the market price is not asked until it is answered.
        service.hold("getQuenlorDiamondPrice");
        // Counted relative to what is already there, so the wait is right even if the test has
        // asked for prices before.
        const std::size_t before = service.calls().size();
        w.Timer4Timer(w.Timer4);
        // Checked as soon as the handler returns, before any waiting: the boxes must change with
        // the tick that sends the call, not with its arrival.
        EXPECT_EQ(priceTexts(w), kCalculating);
        waitForCalls(before + 1);
    }
    static inline const std::vector<std::string> kCalculating{kCalculatingText, kCalculatingText};
    // Empty boxes mean that no figure is known, which is different from the "0" shown for a weight
    // of 0.
    static inline const std::vector<std::string> kNoFigures{"", ""};
};

// One outcome of a pair: the service's two replies, then what the window must have asked and shown
// after a single tick. The saving text is compared only when savingShown is true, and messages
// also decides whether closing them leads to a repeat.
struct RefreshRow {
    const char* name;
    ScriptedReply own;
    ScriptedReply market;
    std::vector<std::string> calls;
    std::vector<std::string> shown; // own, market
    bool savingShown;
    const char* saving;
    int messages;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RefreshRow. Failures then name the row instead of dumping its bytes.
void PrintTo(const RefreshRow& row, std::ostream* out)
{
    *out << row.name;
}

class RefreshOutcome : public Refresh, public testing::WithParamInterface<RefreshRow> {};

TEST_P(RefreshOutcome, ShowsTheAnswerOrNoFigureAndAsksAgainOnlyOnceTheMessageIsClosed)
{
    const RefreshRow& row = GetParam();
    // The replies are set before the window opens and stay in force, so a repeated pair meets the
    // same outcome as the first.
    service.answer("getQuenlorDiamondPrice", row.own);
    service.answer("getMarketDiamondPrice", row.market);
    TfrmMain& w = openReady();
    chooseStone(w);
    tick();

    EXPECT_EQ(service.operationsCalled(), row.calls);
    EXPECT_EQ(priceTexts(w), row.shown);
    // isHidden() reads the label's own state. isVisible() would also depend on whether the window
    // is shown.
    EXPECT_EQ(!w.lblYH->isHidden(), row.savingShown);
    if (row.savingShown) {
        EXPECT_EQ(w.lblYH->text(), row.saving);
    }
    ASSERT_EQ(messages.count(), row.messages);
    if (row.messages) {
        EXPECT_EQ(messages.all()[0].text, QString::fromUtf8(kServiceFailureText));
    }
    // The selection counts as queried even when its calls failed. That is why the next tick stays
    // quiet instead of failing again every time.
    EXPECT_FALSE(selectionDiffers({"F", "SI2", "P", 0.28f}, fields().queried()));

    tick();
    EXPECT_EQ(service.operationsCalled().size(), row.calls.size())
        << "asked again while nothing changed and no message was closed";
    messages.closeAll();
    tick();
    // Closing the message allows one repeat: firstCallFails goes from 1 call to 2, secondCallFails
    // from 2 to 4. Rows without a message stay at their 2 calls.
    EXPECT_EQ(service.operationsCalled().size(), row.calls.size() * (row.messages ? 2 : 1));
}

// The saving is market less own, 10000 - 8000 = 2000, and appears only when that is above zero, so
// equal prices hide it too. A failed or unreadable second price also clears the first: the boxes
// never show half a pair.
INSTANTIATE_TEST_SUITE_P(Rows, RefreshOutcome,
                         testing::Values(RefreshRow{"ownBelowMarket",
                                                    ScriptedReply::value("8000"),
                                                    ScriptedReply::value("10000"),
                                                    kPriceCalls,
                                                    {"8000", "10000"},
                                                    true,
                                                    "2000",
                                                    0},
                                         RefreshRow{"ownEqualToMarket",
                                                    ScriptedReply::value("10000"),
                                                    ScriptedReply::value("10000"),
                                                    kPriceCalls,
                                                    {"10000", "10000"},
                                                    false,
                                                    "",
                                                    0},
                                         RefreshRow{"ownAboveMarket",
                                                    ScriptedReply::value("12000"),
                                                    ScriptedReply::value("10000"),
                                                    kPriceCalls,
                                                    {"12000", "10000"},
                                                    false,
                                                    "",
                                                    0},
                                         RefreshRow{"firstCallFails",
                                                    ScriptedReply::failure(),
                                                    ScriptedReply::value("10000"),
                                                    {"getQuenlorDiamondPrice"},
                                                    {"", ""},
                                                    false,
                                                    "",
                                                    1},
                                         RefreshRow{"secondCallFails",
                                                    ScriptedReply::value("8000"),
                                                    ScriptedReply::failure(),
                                                    kPriceCalls,
                                                    {"", ""},
                                                    false,
                                                    "",
                                                    1},
                                         RefreshRow{"unreadablePrice",
                                                    ScriptedReply::value("8000"),
                                                    ScriptedReply::value("abc"),
                                                    kPriceCalls,
                                                    {"", ""},
                                                    false,
                                                    "",
                                                    1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Refresh, SendsTheSelectionAsTheServiceKnowsIt)
{
    TfrmMain& w = openReady();
    w.trkColor->setPosition(5);
    w.trkClarity->setPosition(3);
    w.trkCut->setPosition(4);
    w.trkCarat->setPosition(29);
    tick();
    const auto calls = service.calls();
    ASSERT_EQ(calls.size(), 2u);
    for (const ServiceCall& call : calls) {
        EXPECT_EQ(call.arguments.at("colorName"), "F");
        EXPECT_EQ(call.arguments.at("clarityName"), "VS1");
        EXPECT_EQ(call.arguments.at("cutName"), "EX");
        // The weight travels as text, so it is parsed before comparing and the test does not
        // depend on how the number is written. Position 29 stands for 0.29 carats.
        EXPECT_EQ(std::stof(call.arguments.at("weight")), 0.29f);
    }
}

TEST_F(Refresh, WhileAnAnswerIsHeldTheWindowGoesOnAndSaysItIsCalculating)
{
    TfrmMain& w = openReady();
    w.show();
    // Shown by hand, as if left from an earlier stone, so that the tick has something to hide.
    w.lblYH->setVisible(true);
    chooseStone(w);
    tickHeld(w);
    EXPECT_TRUE(w.lblYH->isHidden()) << "the saving of another stone stays up";

    // The chat icon's frames swap and the marquee moves while the call hangs.
    const bool firstFrame = !w.imgKf1->isHidden();
    EXPECT_TRUE(waitFor([&] { return !w.imgKf1->isHidden() != firstFrame; }));
    const QImage marquee = w.ChLed1->grab().toImage();
    EXPECT_TRUE(waitFor([&] { return w.ChLed1->grab().toImage() != marquee; }));
    EXPECT_EQ(priceTexts(w), kCalculating);
    EXPECT_TRUE(fields().pricesPending());

    service.release();
    settle();
    EXPECT_EQ(priceTexts(w), (std::vector<std::string>{"8000", "10000"}));
    EXPECT_EQ(w.lblYH->text(), "2000");
}

TEST_F(Refresh, OnlyTheCurrentSelectionsFiguresLand)
{
    // Used up by the first pair alone. The next pair gets the usual 8000 and 10000, so the figures
    // in the boxes tell which pair they came from.
    service.answerNext("getQuenlorDiamondPrice", ScriptedReply::value("5000"));
    service.answerNext("getMarketDiamondPrice", ScriptedReply::value("6000"));
    TfrmMain& w = openReady();
    chooseStone(w);
    tickHeld(w);
    // Moved without a tick: the late answer has to be checked against the sliders as they stand
    // when it lands, not against the last selection asked.
    w.trkCut->setPosition(4);
    service.release();
    settle();
    EXPECT_EQ(priceTexts(w), kCalculating) << "the answer for the cut left behind was shown";
    EXPECT_TRUE(w.lblYH->isHidden());

    tick();
    EXPECT_EQ(priceTexts(w), (std::vector<std::string>{"8000", "10000"}));
    ASSERT_EQ(service.calls().size(), 4u);
    EXPECT_EQ(service.calls()[3].arguments.at("cutName"), "EX");
}

TEST_F(Refresh, APendingPairAndTwoMoreChangesGiveOneMorePairForTheNewest)
{
    TfrmMain& w = openReady();
    chooseStone(w);
    tickHeld(w);
    w.trkCut->setPosition(2);
    w.Timer4Timer(w.Timer4);
    w.trkCut->setPosition(3);
    w.Timer4Timer(w.Timer4);
    EXPECT_EQ(service.calls().size(), 1u) << "a tick started a pair beside the pending one";
    service.release();
    settle();
    // The pair already begun is finished, its market price included, although its stone is no
    // longer the chosen one.
    EXPECT_EQ(service.calls().size(), 2u);

    tick();
    tick();
    const auto calls = service.calls();
    ASSERT_EQ(calls.size(), 4u);
    // Position 3 is VG. The cut at position 2 was passed over while the pair was pending and is
    // never asked; the second tick finds nothing new.
    EXPECT_EQ(calls[2].arguments.at("cutName"), "VG");
    EXPECT_EQ(calls[3].arguments.at("cutName"), "VG");
    EXPECT_EQ(priceTexts(w), (std::vector<std::string>{"8000", "10000"}));
}

TEST_F(Refresh, WeightZeroWhilePendingShowsZerosAndDropsThePendingAnswer)
{
    TfrmMain& w = openReady();
    chooseStone(w);
    tickHeld(w);
    w.trkCarat->setPosition(0);
    w.Timer4Timer(w.Timer4);
    EXPECT_EQ(priceTexts(w), (std::vector<std::string>{"0", "0"}));
    EXPECT_TRUE(w.lblYH->isHidden());
    service.release();
    settle();
    EXPECT_EQ(priceTexts(w), (std::vector<std::string>{"0", "0"}));
    EXPECT_TRUE(w.lblYH->isHidden());
    tick();
    // Both calls belong to the pair that was pending. Weight 0 itself asks nothing.
    EXPECT_EQ(service.calls().size(), 2u);
}

TEST_F(Refresh, FiguresComeBackAfterARoundTripThroughZero)
{
    TfrmMain& w = openReady();
    w.trkCarat->setPosition(1);
    tick();
    EXPECT_EQ(priceTexts(w), (std::vector<std::string>{"8000", "10000"}));
    w.trkCarat->setPosition(0);
    tick();
    EXPECT_EQ(priceTexts(w), (std::vector<std::string>{"0", "0"}));
    w.trkCarat->setPosition(1);
    tick();
    EXPECT_EQ(priceTexts(w), (std::vector<std::string>{"8000", "10000"}));
    // Two pairs for the same weight: the zeros count as the last selection queried, so going back
    // to position 1 is a change and is asked afresh.
    EXPECT_EQ(service.calls().size(), 4u);
}

TEST_F(Refresh, AChangeWhileTheMessageIsOpenIsAskedWithoutASecondMessage)
{
    service.answer("getMarketDiamondPrice", ScriptedReply::failure());
    TfrmMain& w = openReady();
    chooseStone(w);
    tick();
    ASSERT_EQ(messages.openCount(), 1);
    w.trkCut->setPosition(4);
    tick();
    EXPECT_EQ(service.calls().size(), 4u);
    EXPECT_EQ(messages.count(), 1);
    EXPECT_EQ(priceTexts(w), kNoFigures);

    service.answer("getMarketDiamondPrice", ScriptedReply::value("10000"));
    messages.closeAll();
    tick();
    // The cut has not moved since the last pair. Closing the message is what makes this tick ask
    // again, and for the newest selection.
    EXPECT_EQ(service.calls().size(), 6u);
    EXPECT_EQ(service.calls()[5].arguments.at("cutName"), "EX");
    EXPECT_EQ(priceTexts(w), (std::vector<std::string>{"8000", "10000"}));
}

TEST_F(Refresh, ClosingWhileACallHangsEndsAtOnceAndReportsNothing)
{
    TfrmMain& w = openReady();
    w.show();
    chooseStone(w);
    tickHeld(w);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(w.close());
    const auto took = std::chrono::steady_clock::now() - started;
    // Waiting out the transport's limit would also end the call; the abort must not.
    EXPECT_LT(took, TransportTimeouts{}.exchange);
    // Lets anything the ended call left in the queue arrive before and after a late tick. Neither
    // may report a failure, change the boxes or send a call.
    QCoreApplication::processEvents();
    w.Timer4Timer(w.Timer4);
    QCoreApplication::processEvents();
    EXPECT_EQ(messages.count(), 0);
    EXPECT_EQ(priceTexts(w), kCalculating);
    EXPECT_EQ(service.calls().size(), 1u);
}

TEST_F(Refresh, ClosingAbortsBothLinesBeforeJoiningEither)
{
    TfrmMain& w = openReady();
    std::atomic<int> sawOtherAborted{0};
    // Each line's thread, as it ends, waits for the other line's abort; had the window joined a
    // line before aborting the other, that wait would run out.
    const auto watch = [&](const ServiceLine& ending, const ServiceLine& other) {
        // With no receiver object the lambda runs directly in the thread that is ending, so it can
        // wait without blocking the window's thread. Two such threads may count at once, hence the
        // atomic.
        QObject::connect(ending.workerThread(), &QThread::finished, [&sawOtherAborted, &other] {
            for (int wait = 0; wait < 2000 && !other.aborted(); ++wait)
                std::this_thread::sleep_for(1ms);
            if (other.aborted())
                ++sawOtherAborted;
        });
    };
    watch(*w.HTTPRIO1, fields().chatLine());
    watch(fields().chatLine(), *w.HTTPRIO1);
    EXPECT_TRUE(w.close());
    // Read right after close() without waiting, so both threads must have ended by the time it
    // returns.
    EXPECT_EQ(sawOtherAborted, 2);
}

TEST_F(Refresh, NothingChangedNothingAsked)
{
    TfrmMain& w = openReady();
    tick();
    EXPECT_TRUE(service.calls().empty());
    // The weight is 0 here too, but the boxes stay empty: zeros appear only once the selection has
    // changed.
    EXPECT_EQ(priceTexts(w), (std::vector<std::string>{"", ""}));
}

TEST_F(Refresh, WeightZeroShowsZerosWithoutAsking)
{
    TfrmMain& w = openReady();
    w.trkColor->setPosition(5);
    tick();
    EXPECT_TRUE(service.calls().empty());
    EXPECT_EQ(priceTexts(w), (std::vector<std::string>{"0", "0"}));
    EXPECT_TRUE(w.lblYH->isHidden());
    EXPECT_FALSE(selectionDiffers({"F", "SI2", "P", 0}, fields().queried()))
        << "the zeros are recorded as asked";
    tick();
    EXPECT_TRUE(service.calls().empty());
}

TEST_F(Refresh, ChangeAndUndoWithinATickSendsNothing)
{
    TfrmMain& w = openReady();
    w.trkColor->setPosition(5);
    w.trkCarat->setPosition(30);
    w.trkCarat->setPosition(0);
    w.trkColor->setPosition(0);
    // Only the selection at the tick counts. The sliders are back where they began, so the stone
    // passed on the way is not noticed.
    tick();
    EXPECT_TRUE(service.calls().empty());
    EXPECT_EQ(priceTexts(w), (std::vector<std::string>{"", ""}));
}

TEST_F(Refresh, NotReadyNeverAsksAndLeavesThePricesEmpty)
{
    // One failed link at start-up is enough to keep the service from being ready. It is set before
    // open(), which makes those calls.
    service.answer("getCutLink", ScriptedReply::failure());
    TfrmMain& w = open();
    service.clearCalls();
    chooseStone(w);
    tick();
    EXPECT_TRUE(service.calls().empty());
    EXPECT_EQ(priceTexts(w), (std::vector<std::string>{"", ""}));
    // Unlike a failed pair, a tick that could not ask leaves the selection unrecorded, so it still
    // counts as a change.
    EXPECT_TRUE(selectionDiffers({"F", "SI2", "P", 0.28f}, fields().queried()));
}

TEST_F(Refresh, SavingBlinksRedAndMaroonWhileShownAndKeepsItsColourHidden)
{
    TfrmMain& w = openReady();
    const QColor maroon(128, 0, 0);
    const QColor red(255, 0, 0);
    w.lblYH->setVisible(false);
    w.Timer2Timer(w.Timer2);
    EXPECT_EQ(w.lblYH->color(), maroon);

    chooseStone(w);
    tick();
    ASSERT_FALSE(w.lblYH->isHidden());
    std::vector<QColor> colours;
    for (int tick = 0; tick < 3; ++tick) {
        w.Timer2Timer(w.Timer2);
        colours.push_back(w.lblYH->color());
    }
    // Blinking starts from the maroon that the hidden tick left alone. An odd number of ticks ends
    // on red, so a hidden tick that still switched colours would show up below as maroon.
    EXPECT_EQ(colours, (std::vector<QColor>{red, maroon, red}));

    // An own price above the market's 10000 leaves no saving, and moving the cut makes the next
    // tick ask for it.
    service.answer("getQuenlorDiamondPrice", ScriptedReply::value("20000"));
    w.trkCut->setPosition(1);
    tick();
    ASSERT_TRUE(w.lblYH->isHidden());
    w.Timer2Timer(w.Timer2);
    EXPECT_EQ(w.lblYH->color(), red);
    EXPECT_EQ(w.lblYH->text(), "2000") << "a hidden saving keeps its caption";
}

TEST_F(Refresh, TimersRunWithTheDesignsPeriods)
{
    // Uses open() because openReady() would already have stopped Timer2 and Timer4.
    TfrmMain& w = open();
    EXPECT_TRUE(w.Timer1->isEnabled());
    EXPECT_EQ(w.Timer1->interval(), 300);
    EXPECT_TRUE(w.Timer2->isEnabled());
    EXPECT_EQ(w.Timer2->interval(), 300);
    EXPECT_FALSE(w.Timer3->isEnabled());
    EXPECT_EQ(w.Timer3->interval(), 1000);
    EXPECT_TRUE(w.Timer4->isEnabled());
    EXPECT_EQ(w.Timer4->interval(), 2000);
}

} // namespace
} // namespace gemvalo::test
