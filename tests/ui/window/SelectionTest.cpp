// The grade scales and the weight input of the window: sliders, labels, codes and pictures.

#include "tests/ui/window/WindowFixture.h"
#include "ui/rules/WeightBuckets.h"

#include <QSignalSpy>

namespace gemvalo::test {
namespace {

// Checks that moving a grade slider or the weight input reaches the code or weight in fields(),
// the bold labels and the pictures. A test that needs other service answers scripts them first,
// then calls open(), moves a control and compares the results. One test body serves the three
// grade scales through its rows, while the cut picture, which does not change with the slider at
// once, has a test of its own. The weight tests run in both directions, because slider and field
// set each other, and count signals to show that the echo stops.
struct GradeRow {
    const char* scale; // "color", "clarity" or "cut"
    // Doubles as the index into the scale's picture list for color and clarity.
    int position;
    const char* code;
    // Object names in the order findChildren returns them, because the comparison is between
    // ordered lists.
    std::vector<const char*> bold;
};

// Found by GoogleTest through the row's namespace, so a failure names the row, such as "color0",
// instead of dumping its bytes.
void PrintTo(const GradeRow& row, std::ostream* out)
{
    *out << row.scale << row.position;
}

class GradeScales : public WindowTest, public testing::WithParamInterface<GradeRow> {
protected:
    TrackBar* slider(TfrmMain& w) const
    {
        const std::string scale = GetParam().scale;
        return scale == "color" ? w.trkColor : scale == "clarity" ? w.trkClarity : w.trkCut;
    }
    QString code() const
    {
        const std::string scale = GetParam().scale;
        return scale == "color"     ? fields().color()
               : scale == "clarity" ? fields().clarity()
                                    : fields().cut();
    }
    std::vector<std::string> boldLabels(TfrmMain& w) const
    {
        // Builds the name prefix from the scale: "color" gives "lblColor", "clarity" gives
        // "lblClarity". A renamed label would drop out of the search.
        const QString prefix = QStringLiteral("lbl") + QString(GetParam().scale).left(1).toUpper() +
                               QString(GetParam().scale).mid(1);
        std::vector<std::string> bold;
        for (TextLabel* label : w.findChildren<TextLabel*>())
            if (label->objectName().startsWith(prefix) && label->isBold())
                bold.push_back(label->objectName().toStdString());
        return bold;
    }
};

TEST_P(GradeScales, ExactlyTheChosenGradeIsBoldAndItsCodeIsCurrent)
{
    TfrmMain& w = open();
    // Come from the far end so every label had a chance to be bold before.
    slider(w)->setPosition(slider(w)->maximum());
    // For a row at the slider's maximum this sets the position it already has, so that row relies
    // on the move just before.
    slider(w)->setPosition(GetParam().position);
    EXPECT_EQ(code(), GetParam().code);
    std::vector<std::string> expected(GetParam().bold.begin(), GetParam().bold.end());
    EXPECT_EQ(boldLabels(w), expected);
    // Cut has no picture check here, since its picture stays as it was until Timer3 ticks.
    if (std::string(GetParam().scale) == "color") {
        EXPECT_EQ(w.imgColor->image(), w.imglstColor.picture(GetParam().position));
    }
    if (std::string(GetParam().scale) == "clarity") {
        EXPECT_EQ(w.imgClarity->image(), w.imglstClarity.picture(GetParam().position));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GradeScales,
    testing::Values(
        GradeRow{"color", 0, "K", {"lblColorK"}}, GradeRow{"color", 1, "J", {"lblColorJ"}},
        GradeRow{"color", 2, "I", {"lblColorI"}}, GradeRow{"color", 3, "H", {"lblColorH"}},
        GradeRow{"color", 4, "G", {"lblColorG"}}, GradeRow{"color", 5, "F", {"lblColorF"}},
        GradeRow{"color", 6, "E", {"lblColorE"}}, GradeRow{"color", 7, "D", {"lblColorD"}},
        GradeRow{"clarity", 0, "SI2", {"lblClaritySI2", "lblClaritySI22"}},
        GradeRow{"clarity", 1, "SI1", {"lblClaritySI1", "lblClaritySI11"}},
        GradeRow{"clarity", 2, "VS2", {"lblClarityVS2", "lblClarityVS22"}},
        GradeRow{"clarity", 3, "VS1", {"lblClarityVS1", "lblClarityVS11"}},
        GradeRow{"clarity", 4, "VVS2", {"lblClarityVVS2", "lblClarityVVS22"}},
        GradeRow{"clarity", 5, "VVS1", {"lblClarityVVS1", "lblClarityVVS11"}},
        GradeRow{"clarity", 6, "IF", {"lblClarityIF"}}, GradeRow{"cut", 0, "P", {"lblCutP"}},
        GradeRow{"cut", 1, "F", {"lblCutF"}}, GradeRow{"cut", 2, "G", {"lblCutG"}},
        GradeRow{"cut", 3, "VG", {"lblCutVG"}}, GradeRow{"cut", 4, "EX", {"lblCutEx"}}),
    [](const auto& info) {
        // Gives names such as "clarity3". GoogleTest needs them unique and free of spaces and
        // punctuation.
        return std::string(info.param.scale) + std::to_string(info.param.position);
    });

class Grades : public WindowTest {};

TEST_F(Grades, BoldChangesTheStyleOnly)
{
    TfrmMain& w = open();
    // A copy, so the label's later change to bold cannot alter the value the expected font is
    // built from.
    const QFont before = w.lblColorF->font();
    w.trkColor->setPosition(5);
    QFont bold = before;
    bold.setBold(true);
    EXPECT_EQ(w.lblColorF->font(), bold);
    EXPECT_EQ(w.lblColorF->font().pixelSize(), 12);
    EXPECT_EQ(w.lblClaritySI11->font().pixelSize(), 9);
}

TEST_F(Grades, DigitsNeverCoverTheirLettersEvenInBold)
{
    TfrmMain& w = open();
    // Positions 0 to 5 run from SI2 to VVS1, the grades with a separate digit label. Position 6,
    // IF, has one label and is left out.
    for (int position = 0; position < 6; ++position) {
        w.trkClarity->setPosition(position);
        const std::string letters(clarityScale().at(position).lettersLabel);
        const std::string digit(clarityScale().at(position).digitLabel);
        auto* lettersLabel = w.findChild<TextLabel*>(QString::fromStdString(letters));
        auto* digitLabel = w.findChild<TextLabel*>(QString::fromStdString(digit));
        // Measured while the grade is bold, when its letters need the most room. QRect::right() is
        // x + width - 1, so letters at x 100 and 20 wide end at 119.
        EXPECT_LE(lettersLabel->geometry().right(), digitLabel->x()) << letters;
        EXPECT_GT(digitLabel->y(), lettersLabel->y()) << "set lower, like a subscript";
    }
}

TEST_F(Grades, CutChangeStartsTheLightTimerAndLeavesThePicture)
{
    TfrmMain& w = open();
    const QImage before = w.imgCut->image();
    EXPECT_FALSE(w.Timer3->isEnabled());
    w.trkCut->setPosition(4);
    EXPECT_TRUE(w.Timer3->isEnabled());
    // The slider changes the code at once, but the picture only follows on a tick, which this test
    // does not trigger.
    EXPECT_EQ(w.imgCut->image(), before);
    EXPECT_EQ(fields().cut(), "EX");
}

TEST_F(Grades, WorkWhileTheServiceIsNotReady)
{
    // Scripted before open(), because the window asks for the maximum weight as it starts.
    service.answer("getMaxWeight", ScriptedReply::failure());
    TfrmMain& w = open();
    service.clearCalls();
    w.trkColor->setPosition(7);
    w.trkClarity->setPosition(6);
    EXPECT_EQ(fields().color(), "D");
    EXPECT_EQ(fields().clarity(), "IF");
    EXPECT_TRUE(w.lblColorD->isBold());
    // Choosing a grade sends no request by itself; clearCalls() above removed those made at
    // startup.
    EXPECT_TRUE(service.calls().empty());
}

struct CaratRow {
    const char* name;
    // Weight in hundredths: position 175 stands for 1.75.
    int position;
    const char* field;
    int picture;
};

void PrintTo(const CaratRow& row, std::ostream* out)
{
    *out << row.name;
}

class CaratSlider : public WindowTest, public testing::WithParamInterface<CaratRow> {};

TEST_P(CaratSlider, FieldWeightAndPictureFollowTheSlider)
{
    // Raises the limit so that position 1000 can be reached; with the fixture's usual answer the
    // slider ends at 599.
    service.answer("getMaxWeight", ScriptedReply::value("10"));
    TfrmMain& w = open();
    QSignalSpy sliderChanges(w.trkCarat, &TrackBar::changed);
    QSignalSpy fieldChanges(w.SpnTotal, &SpinField::changed);
    w.trkCarat->setPosition(GetParam().position);
    EXPECT_EQ(w.SpnTotal->text(), GetParam().field);
    // Divided as double and then narrowed to float, because the comparison is exact and another
    // order of rounding could differ in the last bit.
    EXPECT_EQ(fields().weight(), static_cast<float>(GetParam().position / 100.0));
    EXPECT_EQ(w.imgCarat->image(), w.imgLstCarat.picture(GetParam().picture));
    EXPECT_FALSE(w.imgCarat->isHidden());
    EXPECT_EQ(sliderChanges.count(), 1) << "the field's echo must not move the slider again";
    // One change per move on each side: the slider sets the field, the field sets the slider to
    // the position it already has, and the exchange ends there.
    EXPECT_EQ(fieldChanges.count(), 1);
}

// Rows sit on both sides of the picture limits: 1.75 still shows picture 14 and 1.76 already 15,
// 5.00 shows 20 and 5.01 shows 21.
INSTANTIATE_TEST_SUITE_P(
    Buckets, CaratSlider,
    testing::Values(CaratRow{"p5", 5, "0.05", 0}, CaratRow{"p6", 6, "0.06", 1},
                    CaratRow{"p29", 29, "0.29", 4}, CaratRow{"p175", 175, "1.75", 14},
                    CaratRow{"p176", 176, "1.76", 15}, CaratRow{"p200", 200, "2.00", 15},
                    CaratRow{"p201", 201, "2.01", 16}, CaratRow{"p500", 500, "5.00", 20},
                    CaratRow{"p501", 501, "5.01", 21}, CaratRow{"p600", 600, "6.00", 21},
                    CaratRow{"p601", 601, "6.01", 22}, CaratRow{"p1000", 1000, "10.00", 22}),
    [](const auto& info) { return std::string(info.param.name); });

class Carat : public WindowTest {};

TEST_F(Carat, FieldStepsMoveTheSliderOnce)
{
    TfrmMain& w = open();
    QSignalSpy sliderChanges(w.trkCarat, &TrackBar::changed);
    // One step of the field is 0.01, which is one position of the slider.
    w.SpnTotal->stepBy(1);
    EXPECT_EQ(w.trkCarat->position(), 1);
    EXPECT_EQ(fields().weight(), 0.01f);
    w.SpnTotal->setValue(1.23);
    EXPECT_EQ(w.trkCarat->position(), 123);
    EXPECT_EQ(w.imgCarat->image(), w.imgLstCarat.picture(12));
    // Two field changes, two slider changes: the slider's answer to the field does not come back
    // as a further move.
    EXPECT_EQ(sliderChanges.count(), 2);
}

TEST_F(Carat, MaximumOfFiveNinetyNineEndsAtFiveNinetyNine)
{
    TfrmMain& w = open();
    EXPECT_EQ(w.trkCarat->maximum(), 599);
    w.trkCarat->setPosition(w.trkCarat->maximum());
    EXPECT_EQ(w.SpnTotal->text(), "5.99");
    EXPECT_EQ(w.imgCarat->image(), w.imgLstCarat.picture(21));
    // At the maximum a further step changes neither the field nor the slider.
    w.SpnTotal->stepBy(1);
    EXPECT_EQ(w.SpnTotal->text(), "5.99");
    EXPECT_EQ(w.trkCarat->position(), 599);
}

TEST_F(Carat, AfterAFailedLoadTheSliderGoesPastTheFieldsMaximum)
{
    service.answer("getMaxWeight", ScriptedReply::failure());
    TfrmMain& w = open();
    EXPECT_EQ(w.trkCarat->maximum(), 6000);
    // The field cuts 7.00 down to 5.99, and that change of text moves the slider from 700 back to
    // 599, so weight and picture follow 5.99.
    w.trkCarat->setPosition(700);
    EXPECT_EQ(w.SpnTotal->text(), "5.99");
    EXPECT_EQ(w.trkCarat->position(), 599) << "the field's change sets the slider back once";
    EXPECT_EQ(fields().weight(), 5.99f);
    EXPECT_EQ(w.imgCarat->image(), w.imgLstCarat.picture(21));

    // Needs the move before it: the field already reads 5.99, so cutting 8.00 down changes no
    // text, nothing sets the slider back, and weight and picture follow 800.
    w.trkCarat->setPosition(800);
    EXPECT_EQ(w.SpnTotal->text(), "5.99");
    EXPECT_EQ(w.trkCarat->position(), 800) << "an unchanged field text raises nothing";
    EXPECT_EQ(fields().weight(), 8.0f);
    EXPECT_EQ(w.imgCarat->image(), w.imgLstCarat.picture(22));
}

} // namespace
} // namespace gemvalo::test
