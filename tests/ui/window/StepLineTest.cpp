// The line below a weight step in the window against the scripted service: the call below the
// step once the boxes' pair has landed, the line's text and place, and what a failed or
// step-less answer shows.

#include "tests/ui/window/WindowFixture.h"

#include <string>
#include <vector>

namespace gemvalo::test {
namespace {

struct StepRow {
    const char* name;
    ScriptedReply below; // the maker's price at 0.99 ct
    const char* line;    // nullptr: no line
};

void PrintTo(const StepRow& row, std::ostream* out)
{
    *out << row.name;
}

class StepLine : public WindowTest, public testing::WithParamInterface<StepRow> {};

TEST_P(StepLine, AtOneHundredAndTwoTheMakersPriceAtNinetyNineIsAskedOnceAndShownOnlyWhereItSaves)
{
    const StepRow& row = GetParam();
    TfrmMain& w = open();
    w.Timer4->setEnabled(false);
    service.clearCalls();
    service.answerNext("getQuenlorDiamondPrice", ScriptedReply::value("102000"));
    service.answerNext("getMarketDiamondPrice", ScriptedReply::value("120000"));
    service.answerNext("getQuenlorDiamondPrice", row.below);
    w.trkCarat->setPosition(102);
    tick();

    const std::vector<ServiceCall> calls = service.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].operation, "getQuenlorDiamondPrice");
    EXPECT_EQ(std::stof(calls[2].arguments.at("weight")), 0.99f);
    EXPECT_EQ(calls[2].arguments.at("cutName"), calls[0].arguments.at("cutName"));
    EXPECT_EQ(w.lblQuenlorDiamondPrice->text(), "102000");
    EXPECT_EQ(!w.lblStep->isHidden(), row.line != nullptr);
    if (row.line) {
        EXPECT_EQ(w.lblStep->text().toStdString(), row.line);
    }
    EXPECT_EQ(messages.count(), 0) << "the call below the step has a message";

    tick();
    EXPECT_EQ(service.calls().size(), 3u) << "asked again while nothing changed";
    w.trkCarat->setPosition(110);
    EXPECT_TRUE(w.lblStep->isHidden()) << "the line outlived the weight it was for";
    tick();
    EXPECT_EQ(service.calls().size(), 5u) << "1.10 ct is near no step";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StepLine,
    testing::Values(
        StepRow{"cheaperPerCarat", ScriptedReply::value("71234"),
                "0.99 克拉同等级：¥71234，少 ¥30766"},
        // 99000 for 0.99 ct is what 102000 for 1.02 ct costs a carat: only a lighter stone.
        StepRow{"samePerCarat", ScriptedReply::value("99000"), nullptr},
        StepRow{"failed", ScriptedReply::failure(), nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Under the saving and above the foot-note, clear of both and of the price boxes, inside the
// window, with the longest figures a price can have.
TEST_F(StepLine, FitsUnderTheSavingWithTheLongestFigures)
{
    TfrmMain& w = open();
    w.Timer4->setEnabled(false);
    service.answerNext("getQuenlorDiamondPrice", ScriptedReply::value("2147483647"));
    service.answerNext("getMarketDiamondPrice", ScriptedReply::value("2147483647"));
    service.answerNext("getQuenlorDiamondPrice", ScriptedReply::value("1073741823"));
    w.trkCarat->setPosition(500);
    tick();
    ASSERT_FALSE(w.lblStep->isHidden());
    EXPECT_EQ(w.lblStep->text().toStdString(), "4.99 克拉同等级：¥1073741823，少 ¥1073741824");
    const QRect line = w.lblStep->geometry();
    EXPECT_TRUE(w.rect().contains(line));
    EXPECT_GE(line.top(), w.lblYH->geometry().bottom());
    EXPECT_LT(line.bottom(), w.lblCaption->geometry().top());
    // The own price's box draws its frame six pixels right of its figure.
    EXPECT_GT(line.left(), w.lblQuenlorDiamondPrice->geometry().right() + 6);
    for (const QWidget* other :
         {static_cast<QWidget*>(w.lblYH), static_cast<QWidget*>(w.lblQuenlorDiamondPrice),
          static_cast<QWidget*>(w.lblMarketDiamondPrice)})
        EXPECT_FALSE(line.intersects(other->geometry())) << other->objectName().toStdString();
}

} // namespace
} // namespace gemvalo::test
