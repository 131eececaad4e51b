// The price refresh cycle, driven by calling the timer handlers directly.

#include "WindowFixture.h"

namespace gemvalo::test {
namespace {

// In the order of sending: the service keeps calls in order of arrival, so comparing with this
// list also checks that the own price is asked first.
const std::vector<std::string> kPriceCalls{"getQuenlorDiamondPrice", "getMarketDiamondPrice"};

// Shared steps for the refresh tests: open a window that has loaded, choose a stone, read both
// prices.
class Refresh : public WindowTest {
protected:
    // Drops the calls made during the load, so tests count only what their own ticks send.
    // Scripted answers survive clearCalls and may be set before this. The readiness check is an
    // EXPECT because an ASSERT cannot be used in a function that returns a value.
    TfrmMain& openReady()
    {
        TfrmMain& w = open();
        EXPECT_TRUE(fields().serviceReady());
        service.clearCalls();
        return w;
    }
    // F, SI2, P at 0.30 carats.
    void chooseStone(TfrmMain& w)
    {
        // Only colour and weight are moved; SI2 and P are the clarity and cut the window opens
        // with. Position 30 stands for 0.30 carats, one step for each hundredth.
        w.trkColor->setPosition(5);
        w.trkCarat->setPosition(30);
    }
    // Own price first, then market, the same order as RefreshRow::shown.
    std::vector<std::string> priceTexts(TfrmMain& w) const
    {
        return {w.lblQuenlorDiamondPrice->text().toStdString(),
                w.lblMarketDiamondPrice->text().toStdString()};
    }
};

// One scripted pair of answers and what the window must show after a single tick.
struct RefreshRow {
    const char* name;
    ScriptedReply own;
    ScriptedReply market;
    std::vector<std::string> calls;
    std::vector<std::string> shown; // own, market
    bool savingShown;
    // Compared only when savingShown is true; the other rows leave the caption unchecked.
    const char* saving;
    // Number of failure messages, 0 or 1; the test also uses it as a condition for checking the
    // text.
    int messages;
};

void PrintTo(const RefreshRow& row, std::ostream* out)
{
    *out << row.name;
}

class RefreshOutcome : public Refresh, public testing::WithParamInterface<RefreshRow> {};

// Runs one tick against the row's answers and checks calls, labels, saving and messages, then
// ticks again with the same selection, which must send nothing even after a failure.
TEST_P(RefreshOutcome, ShowsWhatWasObtainedAndDoesNotAskAgain)
{
    const RefreshRow& row = GetParam();
    service.answer("getQuenlorDiamondPrice", row.own);
    service.answer("getMarketDiamondPrice", row.market);
    TfrmMain& w = openReady();
    chooseStone(w);
    w.Timer4Timer(w.Timer4);

    EXPECT_EQ(service.operationsCalled(), row.calls);
    EXPECT_EQ(priceTexts(w), row.shown);
    // isHidden tells whether the label itself was hidden, whereas isVisible would also depend on
    // the window being shown.
    EXPECT_EQ(!w.lblYH->isHidden(), row.savingShown);
    if (row.savingShown) {
        EXPECT_EQ(w.lblYH->text(), row.saving);
    }
    // Has to stop the test on a mismatch, since the next step indexes the first message.
    ASSERT_EQ(messages.count(), row.messages);
    if (row.messages) {
        EXPECT_EQ(messages.all()[0].text, QString::fromUtf8(kServiceFailureText));
    }
    // The selection counts as queried whatever the outcome. That is what keeps a failing service
    // from being asked, and the user from being told, on every tick.
    EXPECT_FALSE(selectionDiffers({"F", "SI2", "P", 0.3f}, fields().queried()));

    w.Timer4Timer(w.Timer4);
    EXPECT_EQ(service.operationsCalled().size(), row.calls.size()) << "asked again";
}

// The saving is market minus own, 10000 - 8000 = 2000, and shows only when positive, so equal
// prices are the boundary row. A failed first call ends the refresh before the market call and
// leaves both labels at 0. A failed or unreadable second answer keeps the 8000 already obtained
// and still gives one message.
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
                                                    {"0", "0"},
                                                    false,
                                                    "",
                                                    1},
                                         RefreshRow{"secondCallFails",
                                                    ScriptedReply::value("8000"),
                                                    ScriptedReply::failure(),
                                                    kPriceCalls,
                                                    {"8000", "0"},
                                                    false,
                                                    "",
                                                    1},
                                         RefreshRow{"unreadablePrice",
                                                    ScriptedReply::value("8000"),
                                                    ScriptedReply::value("abc"),
                                                    kPriceCalls,
                                                    {"8000", "0"},
                                                    false,
                                                    "",
                                                    1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks the translation from slider positions to the names and weight that both price calls must
// carry.
TEST_F(Refresh, SendsTheSelectionAsTheServiceKnowsIt)
{
    TfrmMain& w = openReady();
    w.trkColor->setPosition(5);
    w.trkClarity->setPosition(3);
    w.trkCut->setPosition(4);
    w.trkCarat->setPosition(29);
    w.Timer4Timer(w.Timer4);
    const auto calls = service.calls();
    ASSERT_EQ(calls.size(), 2u);
    for (const ServiceCall& call : calls) {
        EXPECT_EQ(call.arguments.at("colorName"), "F");
        EXPECT_EQ(call.arguments.at("clarityName"), "VS1");
        EXPECT_EQ(call.arguments.at("cutName"), "EX");
        // Compared as floats, so the text sent may be "0.29" or "0.289999992": both parse to
        // 0.29f. Text with too few digits would parse to another float and fail.
        EXPECT_EQ(std::stof(call.arguments.at("weight")), 0.29f);
    }
}

// The market call fails so that a message box opens in mid-refresh. The own price has been
// answered by then, yet both labels must still show the calculating text; 8000 and 0 appear only
// after the box closes.
TEST_F(Refresh, CalculatingStandsInBothLabelsUntilTheAnswersAreShown)
{
    service.answer("getMarketDiamondPrice", ScriptedReply::failure());
    TfrmMain& w = openReady();
    chooseStone(w);
    std::vector<std::string> duringTheMessage;
    // Has to be set up before the tick, because the box opens inside Timer4Timer.
    messages.whileNextIsOpen([&] { duringTheMessage = priceTexts(w); });
    w.Timer4Timer(w.Timer4);
    EXPECT_EQ(duringTheMessage, (std::vector<std::string>{kCalculatingText, kCalculatingText}));
    EXPECT_EQ(priceTexts(w), (std::vector<std::string>{"8000", "0"}));
}

// A freshly loaded window already matches its last queried selection, so the tick leaves the
// labels empty rather than writing zeros.
TEST_F(Refresh, NothingChangedNothingAsked)
{
    TfrmMain& w = openReady();
    w.Timer4Timer(w.Timer4);
    EXPECT_TRUE(service.calls().empty());
    EXPECT_EQ(priceTexts(w), (std::vector<std::string>{"", ""}));
}

TEST_F(Refresh, WeightZeroShowsZerosWithoutAsking)
{
    TfrmMain& w = openReady();
    // The colour changes while the weight stays at 0, so there is a difference to act on but no
    // stone to price.
    w.trkColor->setPosition(5);
    w.Timer4Timer(w.Timer4);
    EXPECT_TRUE(service.calls().empty());
    EXPECT_EQ(priceTexts(w), (std::vector<std::string>{"0", "0"}));
    EXPECT_TRUE(w.lblYH->isHidden());
    EXPECT_TRUE(selectionDiffers({"F", "SI2", "P", 0}, fields().queried()))
        << "the last request stays, so the next tick shows the zeros again";
    w.Timer4Timer(w.Timer4);
    EXPECT_TRUE(service.calls().empty());
}

// The tick compares the selection as it stands with the last one queried. Slider moves in between
// leave no trace: colour 0 to 5 to 0 and weight 0 to 30 to 0 count as no change.
TEST_F(Refresh, ChangeAndUndoWithinATickSendsNothing)
{
    TfrmMain& w = openReady();
    w.trkColor->setPosition(5);
    w.trkCarat->setPosition(30);
    w.trkCarat->setPosition(0);
    w.trkColor->setPosition(0);
    w.Timer4Timer(w.Timer4);
    EXPECT_TRUE(service.calls().empty());
    EXPECT_EQ(priceTexts(w), (std::vector<std::string>{"", ""}));
}

TEST_F(Refresh, NotReadyNeverAsksAndLeavesThePricesEmpty)
{
    // One failed link during the load is enough to keep the window from becoming ready. The test
    // uses open() because openReady() expects readiness.
    service.answer("getCutLink", ScriptedReply::failure());
    TfrmMain& w = open();
    service.clearCalls();
    chooseStone(w);
    w.Timer4Timer(w.Timer4);
    EXPECT_TRUE(service.calls().empty());
    EXPECT_EQ(priceTexts(w), (std::vector<std::string>{"", ""}));
    // The unsent selection is not taken as queried, unlike one whose call was sent and failed.
    EXPECT_TRUE(selectionDiffers({"F", "SI2", "P", 0.3f}, fields().queried()));
}

// The message is held back per selection, not for good: another cut is a new request, and its
// failure is reported again.
TEST_F(Refresh, ANewFailureAfterAChangeShowsTheMessageAgain)
{
    service.answer("getQuenlorDiamondPrice", ScriptedReply::failure());
    TfrmMain& w = openReady();
    chooseStone(w);
    w.Timer4Timer(w.Timer4);
    w.trkCut->setPosition(2);
    w.Timer4Timer(w.Timer4);
    EXPECT_EQ(messages.count(), 2);
}

// A refresh runs inside another one's message box. When the box closes, the outer refresh resumes
// with 5000 and a failed market price, and must not write them over the newer 8000 and 10000.
TEST_F(Refresh, ARefreshDuringTheFailureMessageIsNotCoveredByTheOlderOne)
{
    // Each operation has its own queue, used in order of arrival. The outer tick takes 5000 and
    // the failure, the nested tick takes 8000 and 10000.
    service.answerNext("getQuenlorDiamondPrice", ScriptedReply::value("5000"));
    service.answerNext("getMarketDiamondPrice", ScriptedReply::failure());
    service.answerNext("getQuenlorDiamondPrice", ScriptedReply::value("8000"));
    service.answerNext("getMarketDiamondPrice", ScriptedReply::value("10000"));
    TfrmMain& w = openReady();
    chooseStone(w);
    // The box does not hold the window: the user picks another cut and the timer ticks.
    messages.whileNextIsOpen([&w] {
        w.trkCut->setPosition(4);
        w.Timer4Timer(w.Timer4);
    });
    w.Timer4Timer(w.Timer4);

    EXPECT_EQ(messages.count(), 1);
    // Two calls from the outer refresh and two from the nested one. The last tick adds none,
    // because the selection with cut EX is already queried.
    EXPECT_EQ(service.calls().size(), 4u);
    EXPECT_EQ(priceTexts(w), (std::vector<std::string>{"8000", "10000"}));
    EXPECT_FALSE(w.lblYH->isHidden());
    EXPECT_EQ(w.lblYH->text(), "2000");
    EXPECT_FALSE(selectionDiffers({"F", "SI2", "EX", 0.3f}, fields().queried()));
}

// Each Timer2 tick swaps the two colours while the saving is shown and leaves the colour alone
// while it is hidden.
TEST_F(Refresh, SavingBlinksRedAndMaroonWhileShownAndKeepsItsColourHidden)
{
    TfrmMain& w = openReady();
    const QColor maroon(128, 0, 0);
    const QColor red(255, 0, 0);
    // Hidden first, so this tick must leave the label at its starting maroon. The first tick after
    // it is shown then gives red.
    w.lblYH->setVisible(false);
    w.Timer2Timer(w.Timer2);
    EXPECT_EQ(w.lblYH->color(), maroon);

    chooseStone(w);
    w.Timer4Timer(w.Timer4);
    ASSERT_FALSE(w.lblYH->isHidden());
    std::vector<QColor> colours;
    for (int tick = 0; tick < 3; ++tick) {
        w.Timer2Timer(w.Timer2);
        colours.push_back(w.lblYH->color());
    }
    EXPECT_EQ(colours, (std::vector<QColor>{red, maroon, red}));

    // Replaces the standing answer: 20000 is above the market's 10000, so the saving disappears.
    // The cut has to move as well, or the tick would find nothing to ask.
    service.answer("getQuenlorDiamondPrice", ScriptedReply::value("20000"));
    w.trkCut->setPosition(1);
    w.Timer4Timer(w.Timer4);
    ASSERT_TRUE(w.lblYH->isHidden());
    w.Timer2Timer(w.Timer2);
    // Red is where the three visible ticks ended; a swap while hidden would have made it maroon.
    EXPECT_EQ(w.lblYH->color(), red);
    EXPECT_EQ(w.lblYH->text(), "2000") << "a hidden saving keeps its caption";
}

// The other tests call the handlers themselves and would pass with any period, so the intervals,
// in milliseconds, and the enabled states are checked here.
TEST_F(Refresh, TimersRunWithTheDesignsPeriods)
{
    TfrmMain& w = openReady();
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
