// The small widgets the window's design is made of, each against the rules the window relies on.

#include "ui/widgets/PictureBox.h"
#include "ui/widgets/PictureList.h"
#include "ui/widgets/SpinField.h"
#include "ui/widgets/TextLabel.h"
#include "ui/widgets/TrackBar.h"

#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <vector>

namespace gemvalo {
namespace {

// Drives the window's small widgets through their setters and through simulated keys, mouse and
// wheel, then checks their state, their drawn pixels and the number of signals they raised.
// Signals are counted with QSignalSpy, which sees just what is raised after it is attached or last
// cleared, so its place in a test decides which changes count. Drawing is checked on tiny pictures
// with known colours, pixel by pixel. The tests share no widgets; each builds its own, the spin
// field's through a fixture.
struct TrackRow {
    const char* name;
    int maximum;
    int start;
    int set;
    int position; // afterwards
    int events;   // change events of the set
};

// GoogleTest finds this overload by the argument's namespace and prints the row's name in a
// failure instead of its raw bytes.
void PrintTo(const TrackRow& row, std::ostream* out)
{
    *out << row.name;
}

class TrackBarPosition : public testing::TestWithParam<TrackRow> {};

TEST_P(TrackBarPosition, RaisesChangeUnlessSetToItsOwnPosition)
{
    const TrackRow& row = GetParam();
    TrackBar bar;
    // The maximum goes first so that the start position is taken within the row's own range.
    bar.setMaximum(row.maximum);
    bar.setPosition(row.start);
    // Attached after the start position is set, so the change to that position is not counted.
    QSignalSpy changes(&bar, &TrackBar::changed);
    bar.setPosition(row.set);
    EXPECT_EQ(bar.position(), row.position);
    EXPECT_EQ(changes.count(), row.events);
}

// The change is decided by the value asked for, before clamping: at 599 of 599, setting 700
// differs from 599 and raises one event although the position stays 599. Setting 3 at position 3
// raises none.
INSTANTIATE_TEST_SUITE_P(
    Rows, TrackBarPosition,
    testing::Values(TrackRow{"samePosition", 7, 3, 3, 3, 0}, TrackRow{"newPosition", 7, 3, 5, 5, 1},
                    TrackRow{"aboveMaximumClampsToNew", 599, 100, 700, 599, 1},
                    TrackRow{"aboveMaximumAtMaximumStillRaises", 599, 599, 700, 599, 1},
                    TrackRow{"belowMinimumAtMinimumStillRaises", 7, 0, -2, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrackBar, MaximumStaysAboveMinimumAndPullsThePositionDown)
{
    TrackBar bar;
    bar.setMaximum(6000);
    bar.setPosition(700);
    QSignalSpy changes(&bar, &TrackBar::changed);
    // Position 700 no longer fits, so it is pulled down to 599, and that counts as one change.
    bar.setMaximum(599);
    EXPECT_EQ(bar.position(), 599);
    EXPECT_EQ(changes.count(), 1);
    // The minimum is 0, so the lowest maximum possible is 1; a negative value and 0 itself both
    // end there.
    bar.setMaximum(-100);
    EXPECT_EQ(bar.maximum(), 1);
    bar.setMaximum(0);
    EXPECT_EQ(bar.maximum(), 1);
}

// The counterpart of the pull-down above: position 0 fits under any maximum, so lowering 6000 to
// 599 has nothing to report.
TEST(TrackBar, SettingTheMaximumAtPositionZeroRaisesNothing)
{
    TrackBar bar;
    bar.setMaximum(6000);
    QSignalSpy changes(&bar, &TrackBar::changed);
    bar.setMaximum(599);
    EXPECT_EQ(changes.count(), 0);
}

TEST(TrackBar, KeysAndMouseMoveWithinTheRangeWithoutSpuriousEvents)
{
    TrackBar bar;
    // The width is part of the arithmetic for the click near the middle further down.
    bar.resize(353, 27);
    bar.setMaximum(7);
    QSignalSpy changes(&bar, &TrackBar::changed);
    // Unlike setPosition, which raises a change when asked to go below the minimum, a key has to
    // stop at the end before setting anything.
    QTest::keyClick(&bar, Qt::Key_Left);
    EXPECT_EQ(changes.count(), 0) << "a key at the end must not raise the clamped change";
    QTest::keyClick(&bar, Qt::Key_Right);
    EXPECT_EQ(bar.position(), 1);
    QTest::keyClick(&bar, Qt::Key_End);
    EXPECT_EQ(bar.position(), 7);
    // Already at the end, so this adds nothing: the two changes are 0 to 1 by Right and 1 to 7 by
    // End.
    QTest::keyClick(&bar, Qt::Key_PageDown);
    EXPECT_EQ(changes.count(), 2);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(0, 13));
    EXPECT_EQ(bar.position(), 0);
    // With 10 pixels left free at either side, 333 pixels carry 7 steps. Position 4 lies at 10 +
    // 1332 / 7 = 200 in whole numbers; going back, 190 * 7 / 333 is just under 4, so the click
    // must go to the nearest position, not the one below.
    const int middle = 10 + (353 - 20) * 4 / 7;
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(middle, 13));
    EXPECT_EQ(bar.position(), 4);
}

TEST(TrackBar, ThumbComesFromTheFirstThirdOfTheStripWhereTheMaskIsDark)
{
    // Three squares of 16 x 16 side by side: the picture in the first, its mask in the second.
    // White in the mask means see-through, black means drawn.
    QImage strip(48, 16, QImage::Format_RGB32);
    strip.fill(Qt::white);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            strip.setPixel(x, y, qRgb(128, 0, 128));
    for (int y = 4; y < 12; ++y)
        for (int x = 20; x < 28; ++x)
            strip.setPixel(x, y, qRgb(0, 0, 0)); // mask: the middle 8 x 8 is the thumb
    TrackBar bar;
    bar.resize(100, 27);
    bar.setThumbStrip(QPixmap::fromImage(strip));
    EXPECT_EQ(bar.thumbRect().size(), QSize(16, 16));

    // Starts fully transparent, and the empty render flags leave out the widget's background, so a
    // pixel the bar does not paint keeps alpha 0.
    QImage drawn(bar.size(), QImage::Format_ARGB32);
    drawn.fill(Qt::transparent);
    bar.render(&drawn, {}, {}, QWidget::RenderFlags());
    const QPoint thumb = bar.thumbRect().topLeft();
    EXPECT_EQ(drawn.pixel(thumb + QPoint(8, 8)), qRgb(128, 0, 128));
    // The picture is purple here too; the mask alone, white at this point, keeps it from being
    // drawn.
    EXPECT_EQ(qAlpha(drawn.pixel(thumb + QPoint(1, 1))), 0);
}

class SpinFieldTest : public testing::Test {
protected:
    SpinFieldTest()
    {
        field.setMaximum(5.99);
        field.show();
    }

    // Reads the line edit inside the field, so the tests check what the user sees and not just the
    // stored value.
    QString text() const { return field.findChild<QLineEdit*>()->text(); }

    void wheel(int delta, Qt::KeyboardModifiers modifiers = {})
    {
        // The turn is given as an angle, 120 for one notch, with no pixel distance. sendEvent
        // delivers before it returns, so the text can be checked straight away.
        QWheelEvent event(QPointF(5, 5), field.mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&field, &event);
    }

    // Must be declared before the spy: members are built in this order and the spy connects to the
    // field. The spy therefore already listens when the constructor sets the maximum, which raises
    // nothing at value 0.
    SpinField field;
    QSignalSpy changes{&field, &SpinField::changed};
};

TEST_F(SpinFieldTest, ShowsTwoDecimalsAndRaisesChangeOnlyWhenTheTextChanges)
{
    EXPECT_EQ(text(), "0.00");
    field.setValue(1.5);
    EXPECT_EQ(text(), "1.50");
    EXPECT_EQ(changes.count(), 1);
    field.setValue(1.5);
    // Shown with two decimals this is still "1.50", so no change is raised and the value stays
    // 1.5.
    field.setValue(1.501);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(field.value(), 1.5);
    // As a double, 0.29f is about 0.28999999; the text rounds it to "0.29", and value() returns
    // that.
    field.setValue(double(0.29f));
    EXPECT_EQ(field.value(), 0.29) << "the value is read back from the text";
    field.setValue(7);
    EXPECT_EQ(text(), "5.99");
    field.setValue(-1);
    EXPECT_EQ(text(), "0.00");
    // The four are 1.50, 0.29, 5.99 and 0.00; the last two come from clamping 7 and -1.
    EXPECT_EQ(changes.count(), 4);
}

TEST_F(SpinFieldTest, NewMaximumClampsAndShowsTheValueAgain)
{
    field.setValue(5);
    changes.clear();
    field.setMaximum(double(4.5f));
    EXPECT_EQ(text(), "4.50");
    EXPECT_EQ(changes.count(), 1);
    // Raising the maximum leaves 4.50 within range, so the count stays at one.
    field.setMaximum(double(10.0f));
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(SpinFieldTest, TypingDeletingAndPastingChangeNothing)
{
    field.setValue(1.25);
    changes.clear();
    QTest::keyClicks(&field, "37");
    QTest::keyClick(&field, Qt::Key_Backspace);
    QTest::keyClick(&field, Qt::Key_Delete);
    // Select all and cut would empty the field if it took edits.
    QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&field, Qt::Key_X, Qt::ControlModifier);
    // A number within the range, so a paste that got through would show up as "4.44" and not be
    // hidden by clamping.
    QApplication::clipboard()->setText("4.44");
    QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(text(), "1.25");
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(SpinFieldTest, ArrowsPagesAndWheelStep)
{
    QTest::keyClick(&field, Qt::Key_Up);
    EXPECT_EQ(text(), "0.01");
    QTest::keyClick(&field, Qt::Key_Up);
    QTest::keyClick(&field, Qt::Key_Down);
    EXPECT_EQ(text(), "0.01");
    wheel(120);
    EXPECT_EQ(text(), "0.02");
    // Two notches down from 0.02, one hundredth each.
    wheel(-240);
    EXPECT_EQ(text(), "0.00");
    QTest::keyClick(&field, Qt::Key_PageUp);
    EXPECT_EQ(text(), "5.99") << "a page step is 10 carats, clamped";
    QTest::keyClick(&field, Qt::Key_PageDown);
    EXPECT_EQ(text(), "0.00");
    // Makes room for a whole page step: under 5.99 the wheel with Ctrl would be clamped just as
    // PageUp was.
    field.setMaximum(100);
    wheel(120, Qt::ControlModifier);
    EXPECT_EQ(text(), "10.00");
}

TEST_F(SpinFieldTest, AtTheMaximumUpAndPageUpRaiseNothing)
{
    // The float lies slightly below 5.99 but shows as "5.99". The steps that follow clamp to the
    // same text, and so raise nothing.
    field.setValue(double(5.99f));
    changes.clear();
    QTest::keyClick(&field, Qt::Key_Up);
    QTest::keyClick(&field, Qt::Key_PageUp);
    wheel(120);
    EXPECT_EQ(text(), "5.99");
    EXPECT_EQ(changes.count(), 0);
}

TEST(TextLabel, RightAlignedKeepsItsRightEdgeAndGrowsLeft)
{
    QWidget parent;
    auto* label = new TextLabel(&parent);
    label->setGeometry(352, 519, 9, 16);
    label->setRightAligned(true);
    // Large enough that hinting cannot round the bold digits to the regular ones' advance.
    QFont font = label->font();
    font.setPixelSize(20);
    label->setFont(font);
    // The edge is x plus width, 352 + 9 = 361, one more than QRect::right() would give.
    const int right = label->geometry().x() + label->width();
    EXPECT_EQ(right, 361);
    label->setText("123456");
    EXPECT_EQ(label->geometry().x() + label->width(), 361);
    EXPECT_EQ(label->width(), label->fontMetrics().horizontalAdvance("123456"));
    const int regularWidth = label->width();
    // Bold digits are wider, so the label has to measure again and move its left edge once more.
    label->setBold(true);
    EXPECT_GT(label->width(), regularWidth);
    EXPECT_EQ(label->geometry().x() + label->width(), 361);
}

TEST(TextLabel, LeftAlignedKeepsItsLeftEdge)
{
    QWidget parent;
    auto* label = new TextLabel(&parent);
    label->setGeometry(80, 246, 7, 12);
    // Growing from the given width of 7 moves the right edge here, while x stays at 80.
    label->setText("VVS");
    EXPECT_EQ(label->x(), 80);
    EXPECT_EQ(label->width(), label->fontMetrics().horizontalAdvance("VVS"));
}

QImage twoColourPicture()
{
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 255));
    picture.setPixel(0, 3, qRgb(255, 0, 0)); // bottom-left: the key
    // The key colour again, away from the corner, so tests can tell keying by colour from clearing
    // the one corner pixel.
    picture.setPixel(2, 1, qRgb(255, 0, 0));
    return picture;
}

TEST(PictureBox, TransparentPictureKeysOutTheBottomLeftColour)
{
    PictureBox box;
    box.resize(4, 4);
    box.setImage(twoColourPicture());
    // Before transparency is switched on, the red pixel is drawn like any other.
    EXPECT_EQ(qAlpha(box.rendered().pixel(2, 1)), 255);
    box.setTransparent(true);
    const QImage drawn = box.rendered();
    EXPECT_EQ(qAlpha(drawn.pixel(0, 3)), 0);
    EXPECT_EQ(qAlpha(drawn.pixel(2, 1)), 0);
    EXPECT_EQ(drawn.pixel(1, 1), qRgb(0, 0, 255));
}

TEST(PictureBox, StretchesToTheBoxOrDrawsUnscaledAtTheCorner)
{
    PictureBox box;
    box.resize(8, 8);
    box.setImage(twoColourPicture());
    // Unscaled, the 4 x 4 picture covers just the top left quarter of the box, so this point is
    // left empty.
    EXPECT_EQ(qAlpha(box.rendered().pixel(6, 6)), 0);
    box.setStretch(true);
    // Doubled in size, (6, 6) shows picture pixel (3, 3) and (1, 7) shows (0, 3). The exact
    // colours require scaling without blending neighbouring pixels.
    EXPECT_EQ(box.rendered().pixel(6, 6), qRgb(0, 0, 255));
    EXPECT_EQ(box.rendered().pixel(1, 7), qRgb(255, 0, 0));
}

TEST(PictureBox, ClickNeedsLeftPressAndReleaseOverTheBox)
{
    QWidget parent;
    parent.resize(100, 100);
    auto* box = new PictureBox(&parent);
    box->setGeometry(10, 10, 20, 20);
    parent.show();
    QSignalSpy clicks(box, &PictureBox::clicked);
    QSignalSpy presses(box, &PictureBox::mouseDown);
    QSignalSpy moves(box, &PictureBox::mouseMove);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(box, Qt::RightButton, {}, QPoint(5, 5));
    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(5, 5));
    // Outside the 20 x 20 box, so the press before it does not become a click.
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(50, 50));
    // A move to where the pointer already is sends nothing, and an earlier test may have left it
    // at either point: moved to both, it moves at least once.
    QTest::mouseMove(box, QPoint(6, 6));
    QTest::mouseMove(box, QPoint(7, 7));
    // One click from the first left click; the right click and the press released outside give
    // none. All three presses count as mouseDown, whichever the button.
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(presses.count(), 3);
    EXPECT_GE(moves.count(), 1) << "moves arrive without a button held";
}

TEST(PictureList, CopiesOutByIndexAndKeepsItsCount)
{
    // The folder does not exist, yet three places are kept, so the picture added next gets index 3
    // and not 0.
    PictureList list = PictureList::fromFolder(":/no/such/folder", 3);
    EXPECT_EQ(list.count(), 3);
    list.add(twoColourPicture());
    PictureBox box;
    list.copyTo(3, box);
    EXPECT_EQ(box.image(), twoColourPicture());
    // Past the end of the list: the box is emptied instead of keeping the picture copied before.
    list.copyTo(9, box);
    EXPECT_FALSE(box.hasPicture());
}

} // namespace
} // namespace gemvalo
