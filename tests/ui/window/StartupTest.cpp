// The window's creation: the start-up load's nine calls and what each step leaves behind.

#include "tests/ui/window/WindowFixture.h"

namespace gemvalo::test {
namespace {

// The two texts the window has by design, before any answer lands. The tests compare against them
// to tell a step that never ran from one that replaced its text.
const QString kWelcome = QStringLiteral("欢迎使用Gemvalo!");
const QString kDesignFootNote =
    QStringLiteral("*以上价格参照2007年08月15日《国际钻石报价单》标准价格");

class Startup : public WindowTest {};

TEST_F(Startup, NineCallsInOrderFillTheWindow)
{
    // The service gives carats while the slider counts hundredths: "10" becomes 1000 on trkCarat
    // and 10.0 in SpnTotal.
    service.answer("getMaxWeight", ScriptedReply::value("10"));
    TfrmMain& w = open();
    // Nine load calls and then the update check's three, twelve in this exact order. The check
    // follows only a load that ended well.
    EXPECT_EQ(service.operationsCalled(), thenUpdateCheck(startupOperations()));
    EXPECT_EQ(messages.count(), 0);
    EXPECT_TRUE(fields().serviceReady());

    EXPECT_EQ(w.trkCarat->maximum(), 1000);
    EXPECT_EQ(w.SpnTotal->maximum(), 10.0);
    const QString broadcast = QStringLiteral("今日特惠：一克拉起九五折");
    EXPECT_EQ(w.ChLed1->text(), broadcast);
    EXPECT_EQ(w.imgLED->toolTip(), broadcast);
    EXPECT_EQ(w.lblCaption->text(), QStringLiteral("*价格仅供参考"));
    // The texts come in the order of the calls that fill them: getGBWZ, call index 1, fills
    // texts[0], and getWeightLink, index 7, fills texts[6]. StartupFailure relies on the same
    // shift by one.
    EXPECT_EQ(fields().texts(),
              (std::vector<QString>{broadcast, "http://pages.example/broadcast",
                                    "http://pages.example/4c", "http://pages.example/color",
                                    "http://pages.example/clarity", "http://pages.example/cut",
                                    "http://pages.example/weight"}));

    EXPECT_EQ(fields().color(), "K");
    EXPECT_EQ(fields().clarity(), "SI2");
    EXPECT_EQ(fields().cut(), "P");
    EXPECT_EQ(fields().weight(), 0.0f);
    // The selection recorded as last asked starts out equal to the one the window shows, with
    // weight 0.
    EXPECT_FALSE(selectionDiffers({"K", "SI2", "P", 0}, fields().queried()));
}

TEST_F(Startup, FirstPaintShowsTheDesignsStartingState)
{
    TfrmMain& w = open();
    for (TrackBar* slider : {w.trkColor, w.trkClarity, w.trkCut, w.trkCarat})
        EXPECT_EQ(slider->position(), 0) << slider->objectName().toStdString();
    EXPECT_EQ(w.SpnTotal->text(), "0.00");
    for (TextLabel* label : {w.lblMarketDiamondPrice, w.lblQuenlorDiamondPrice, w.lblYH})
        EXPECT_TRUE(label->text().isEmpty()) << label->objectName().toStdString();
    EXPECT_EQ(w.lblMarketDiamondPrice->color(), QColor(21, 22, 5));
    EXPECT_EQ(w.lblQuenlorDiamondPrice->color(), QColor(21, 22, 5));
    EXPECT_EQ(w.lblYH->color(), QColor(128, 0, 0));

    // Position 0 on the sliders goes with picture 0 of each list, so the pictures agree with K,
    // SI2, P and no weight.
    EXPECT_EQ(w.imgColor->image(), w.imglstColor.picture(0));
    EXPECT_EQ(w.imgClarity->image(), w.imglstClarity.picture(0));
    EXPECT_EQ(w.imgCut->image(), w.imgLstCut.picture(0));
    EXPECT_EQ(w.imgCarat->image(), w.imgLstCarat.picture(0));
    EXPECT_FALSE(w.imgColor->image().isNull()) << "the pictures come from the resources";
    EXPECT_EQ(w.imgLstCarat.count(), 23);

    // Collects the grade labels in bold, leaving out the price labels and lblYH. Four names stand
    // for three grades because SI2 has two labels, and no weight label is among them. The
    // comparison also depends on the order in which findChildren returns the labels.
    std::vector<QString> bold;
    for (TextLabel* label : w.findChildren<TextLabel*>())
        if (label->isBold() && label->objectName().startsWith("lbl") &&
            !label->objectName().contains("Price") && label->objectName() != "lblYH")
            bold.push_back(label->objectName());
    EXPECT_EQ(bold,
              (std::vector<QString>{"lblColorK", "lblClaritySI2", "lblClaritySI22", "lblCutP"}));
}

TEST_F(Startup, TheWindowIsThereAtOnceWithTheDesignsSettingsAndTheAnswersLandInOrder)
{
    // The third call is held, which stops the load halfway: two answers have landed and the rest
    // are still to come.
    service.hold("getGBLink");
    service.answer("getMaxWeight", ScriptedReply::value("10"));
    // Built here and not through open(), which settles first: with a call held, settling would run
    // into its time bound and fail.
    window = std::make_unique<TfrmMain>(service.url());
    TfrmMain& w = *window;
    w.Timer4->setEnabled(false); // ticked by the test
    w.show();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(fields().color(), "K");
    EXPECT_EQ(w.trkCarat->maximum(), 6000);
    EXPECT_EQ(w.ChLed1->text(), kWelcome);

    waitForCalls(3);
    // Answers land through the event loop, so the test waits for the stored text itself and not
    // just for the service's call count.
    EXPECT_TRUE(waitFor([&] { return !fields().texts()[0].isEmpty(); }));
    EXPECT_EQ(w.trkCarat->maximum(), 1000);
    EXPECT_EQ(fields().texts()[0], QStringLiteral("今日特惠：一克拉起九五折"));
    EXPECT_EQ(w.ChLed1->text(), kWelcome) << "the marquee changed before the links were stored";
    EXPECT_FALSE(fields().serviceReady());
    // 30 is 0.30 ct, a change that would call for a price. The handler is called directly because
    // tick() would settle, and the load cannot end while its third call is held.
    w.trkCarat->setPosition(30);
    w.Timer4Timer(w.Timer4);
    EXPECT_EQ(service.calls().size(), 3u) << "a price was asked before the load ended";

    service.release();
    settle();
    EXPECT_TRUE(fields().serviceReady());
    EXPECT_EQ(service.operationsCalled(), thenUpdateCheck(startupOperations()));
    // The new maximum of 1000 was in place before the move to 30, and the later answers must not
    // put the slider back.
    EXPECT_EQ(w.trkCarat->position(), 30) << "the user's weight stays";
}

TEST_F(Startup, AFailedLoadRunsAgainAtTheFirstTickAfterItsMessageIsClosed)
{
    // One failure only: the second attempt gets the usual answer to getCutLink and can run to its
    // end.
    service.answerNext("getCutLink", ScriptedReply::failure());
    TfrmMain& w = open();
    ASSERT_EQ(messages.openCount(), 1);
    EXPECT_FALSE(fields().serviceReady());
    settle();
    // A tick is what starts a new attempt, but not while the message is open. Closing the message
    // starts nothing by itself either; it merely lets the next tick do so.
    w.Timer4Timer(w.Timer4);
    EXPECT_FALSE(fields().settingsPending()) << "tried again while the message was open";

    messages.closeAll();
    EXPECT_FALSE(fields().settingsPending()) << "tried again before the tick";
    w.Timer4Timer(w.Timer4);
    EXPECT_TRUE(fields().settingsPending());
    // A second tick while the new attempt is under way must not start another. The exact list of
    // calls below would show the extra ones.
    w.Timer4Timer(w.Timer4);
    settle();
    EXPECT_TRUE(fields().serviceReady());
    // getCutLink has index 6, so the first attempt made 7 calls, the failed one included. The
    // second makes all 9 from the beginning, and the update check adds 3, which gives 19.
    std::vector<std::string> expected(startupOperations().begin(), startupOperations().begin() + 7);
    expected.insert(expected.end(), startupOperations().begin(), startupOperations().end());
    EXPECT_EQ(service.operationsCalled(), thenUpdateCheck(expected)) << "one attempt at a time";
    // count() includes closed messages, so 1 means the second attempt showed none.
    EXPECT_EQ(messages.count(), 1);
    EXPECT_EQ(w.ChLed1->text(), QStringLiteral("今日特惠：一克拉起九五折"));
}

struct FailingStep {
    const char* operation;
    int step; // index among the nine calls
};

void PrintTo(const FailingStep& row, std::ostream* out)
{
    *out << row.operation;
}

// Runs one test body for each of the nine steps, with that step failing, and works out from the
// step's index what must have been kept.
class StartupFailure : public WindowTest, public testing::WithParamInterface<FailingStep> {};

TEST_P(StartupFailure, KeepsEarlierStepsDropsTheRestAndSaysSoOnce)
{
    const int failing = GetParam().step;
    service.answer("getMaxWeight", ScriptedReply::value("10"));
    // Scripted after the maximum weight, so that in the getMaxWeight row the failure is the reply
    // in force. It holds for every call of the operation, unlike answerNext.
    service.answer(GetParam().operation, ScriptedReply::failure());
    TfrmMain& w = open();

    // The calls up to and including the failing one: for getColorLink, index 4, that is five. An
    // exact match also proves that no update check followed.
    const std::vector<std::string> expectedCalls(startupOperations().begin(),
                                                 startupOperations().begin() + failing + 1);
    EXPECT_EQ(service.operationsCalled(), expectedCalls);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.all()[0].text, QStringLiteral("服务器或当前网络故障,请检查网络后重试!"));
    EXPECT_EQ(messages.all()[0].caption, QStringLiteral("提示"));
    EXPECT_EQ(messages.all()[0].icon, MessageIcon::Information);
    EXPECT_FALSE(fields().serviceReady());

    // The first call sets both maxima, so they keep the design's values only when that call fails.
    const bool maximaSet = failing > 0;
    EXPECT_EQ(w.trkCarat->maximum(), maximaSet ? 1000 : 6000);
    EXPECT_EQ(w.SpnTotal->maximum(), maximaSet ? 10.0 : 5.99);
    const std::vector<QString> texts = fields().texts();
    // Text i belongs to step i + 1 and is empty if that step failed or was never reached. With
    // step 4 failing, texts 0 to 2 are filled and 3 to 6 are empty; with step 8 failing, all seven
    // are filled.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(texts[i].isEmpty(), i + 1 >= failing) << "text of step " << i + 1;
    // The marquee follows only once every link is stored; the foot-note is the last step.
    EXPECT_EQ(w.ChLed1->text(), failing == 8 ? fields().texts()[0] : kWelcome);
    EXPECT_EQ(w.imgLED->toolTip().isEmpty(), failing != 8);
    // This holds in the last row too, since there the foot-note's own call is the one that fails.
    EXPECT_EQ(w.lblCaption->text(), kDesignFootNote);
    EXPECT_EQ(fields().color(), "K") << "the defaults come before the first call";
}

// Each index must match the operation's place in startupOperations(), because the expected calls
// are cut from that list by index. The operation also names the test.
INSTANTIATE_TEST_SUITE_P(EachStep, StartupFailure,
                         testing::Values(FailingStep{"getMaxWeight", 0}, FailingStep{"getGBWZ", 1},
                                         FailingStep{"getGBLink", 2}, FailingStep{"get4CUrl", 3},
                                         FailingStep{"getColorLink", 4},
                                         FailingStep{"getClarityLink", 5},
                                         FailingStep{"getCutLink", 6},
                                         FailingStep{"getWeightLink", 7},
                                         FailingStep{"getBTGBWZ", 8}),
                         [](const auto& info) { return std::string(info.param.operation); });

TEST_F(Startup, MaximumWeightBeyondTheSlidersRangeFailsTheLoad)
{
    // At a hundred steps a carat this is 3,000,000,000, more than the 2,147,483,647 a 32-bit int
    // can hold. The call itself succeeds, yet the load ends as if it had failed, and neither
    // maximum changes.
    service.answer("getMaxWeight", ScriptedReply::value("30000000"));
    TfrmMain& w = open();
    EXPECT_EQ(service.operationsCalled(), std::vector<std::string>{"getMaxWeight"});
    EXPECT_EQ(messages.count(), 1);
    EXPECT_EQ(w.trkCarat->maximum(), 6000);
    EXPECT_EQ(w.SpnTotal->maximum(), 5.99);
}

TEST_F(Startup, UnreachableServiceLeavesTheDesignsSettings)
{
    // Nothing listens at this port, so the very first call fails and the load ends with one
    // message and no text stored.
    TfrmMain& w = open("http://127.0.0.1:" + std::to_string(closedPort()) +
                       "/WebServices/GemvaloService.asmx?WSDL");
    EXPECT_EQ(messages.count(), 1);
    EXPECT_FALSE(fields().serviceReady());
    EXPECT_EQ(w.trkCarat->maximum(), 6000);
    EXPECT_EQ(w.SpnTotal->maximum(), 5.99);
    EXPECT_EQ(w.ChLed1->text(), kWelcome);
    EXPECT_EQ(w.lblCaption->text(), kDesignFootNote);
    for (const QString& text : fields().texts())
        EXPECT_TRUE(text.isEmpty());
}

TEST_F(Startup, EmptyBroadcastKeepsTheWelcomeAndEmptyFootNoteIsShownEmpty)
{
    // An empty answer is a success, so the load ends ready. The two texts differ in effect: the
    // marquee keeps its welcome, while the foot-note is replaced by nothing.
    service.answer("getGBWZ", ScriptedReply::value(""));
    service.answer("getBTGBWZ", ScriptedReply::value(""));
    TfrmMain& w = open();
    EXPECT_TRUE(fields().serviceReady());
    EXPECT_EQ(w.ChLed1->text(), kWelcome);
    EXPECT_TRUE(w.imgLED->toolTip().isEmpty());
    EXPECT_TRUE(w.lblCaption->text().isEmpty());
}

TEST_F(Startup, ServiceTextsKeepEveryCharacter)
{
    // Includes characters that XML must escape and one beyond the 16-bit range, which takes four
    // bytes in UTF-8 and two units in a QString.
    const std::string mixed = "钻石 & <宝石> ¥ 𠀀 é";
    service.answer("getGBWZ", ScriptedReply::value(mixed));
    TfrmMain& w = open();
    EXPECT_EQ(w.ChLed1->text(), QString::fromUtf8(mixed.c_str()));
}

} // namespace
} // namespace gemvalo::test
