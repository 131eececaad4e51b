/*
 * Builds the marquee control on a window, drives its timer by hand and compares the picture it
 * holds with one worked out independently. A Config describes the set-up, Marquee applies it to a
 * live control, and cellsOf reduces the resulting image to rows of '#' and '.'. On the other side
 * inkRaster draws the text with the font, and expectedCells places that raster at a given cell
 * offset. Scrolling offsets count down by one per tick from the number of whole columns less the
 * border. Steps are emitted directly, except in pauseAndResume, which lets the real timer run.
 */
#include "controls/ChLed.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTest>
#include <QTimer>

using gemvalo::TChLed;
using gemvalo::WindowTimer;

namespace {

const QString kWelcome = QStringLiteral("欢迎使用Gemvalo!");

// Width and height are in pixels, while border counts cells. A test changes the fields its case
// needs and must hand the same values to expectedCells as to the control.
struct Config {
    int width = 607;
    int height = 49;
    int cellSize = 2;
    int cellDistance = 2;
    int border = 0;
    QString family = QStringLiteral("Arial");
    int pixelSize = 11;
    QString text = kWelcome;
    TChLed::TTextAlign align = TChLed::alScroll;
    int scrollSpeed = 100;

    // Distance between the left edges of neighbouring cells: 2 + 2 gives 4, so column i starts at
    // pixel 4 * i.
    int pitch() const { return cellSize + cellDistance; }
    QFont font() const
    {
        QFont f(family);
        f.setPixelSize(pixelSize);
        return f;
    }
};

// The main window's marquee: 607 x 49, cells of 2 with gaps of 2, no border.
Config mainWindow()
{
    return {};
}

// A marquee on a window, configured the way the window's design loads it.
struct Marquee {
    // Declared ahead of led because members are constructed in declaration order and led is
    // created as a child of this window. The window also owns the control and deletes it.
    QWidget window;
    TChLed* led;

    // Design mode is set before the other properties and finishLoading comes after the last of
    // them, so a test meets a control that has its whole configuration.
    explicit Marquee(const Config& config, bool designing = false) : led(new TChLed(&window))
    {
        window.resize(config.width + 40, config.height + 40);
        led->setDesignMode(designing);
        led->setGeometry(20, 20, config.width, config.height);
        led->setFont(config.font());
        led->setText(config.text);
        led->setTextAlign(config.align);
        led->setCellSize(config.cellSize);
        led->setCellDistance(config.cellDistance);
        led->setBorderWidth(config.border);
        led->setForeColor(Qt::white);
        led->setShadowColor(QColor(64, 64, 64));
        led->setScrollSpeed(config.scrollSpeed);
        led->finishLoading();
    }

    // Searches the control's children, so the control must have a WindowTimer among them.
    WindowTimer& timer() { return *led->findChild<WindowTimer*>(); }
    // Emits the signal directly, so the tick arrives at once, without an event loop, and even
    // while the timer is disabled or paused.
    void step() { emit timer().timeout(); }
};

// The text as the font draws it without anti-aliasing: every pixel is ink (0) or paper (255).
QImage inkRaster(const QString& text, QFont font)
{
    font.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics metrics(font);
    // An image of width 0 would be null, so an empty text still gets one blank column.
    QImage raster(std::max(1, metrics.horizontalAdvance(text)),
                  metrics.ascent() + metrics.descent(), QImage::Format_Grayscale8);
    raster.fill(255);
    if (text.isEmpty())
        return raster;
    QPainter painter(&raster);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // drawText takes the position of the baseline; placing it at the ascent makes raster row 0 the
    // top of the font's line.
    painter.drawText(0, metrics.ascent(), text);
    return raster;
}

// Gives 0 for an empty text, although inkRaster is then one column wide; expectedCells takes this
// value as its column limit.
int textWidth(const QString& text, const QFont& font)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

// Cells whose top-left pixel lies in the frame, one string per row: '#' lit, '.' unlit.
QStringList cellsOf(const QImage& frame, int pitch, const QColor& lit)
{
    QStringList rows;
    // Stepping by the pitch also samples a last cell that is only partly visible: 607 pixels at
    // pitch 4 give 152 columns, the last at x = 604. The pitch must be positive, or the loops
    // would not advance to the edge.
    for (int y = 0; y < frame.height(); y += pitch) {
        QString row;
        for (int x = 0; x < frame.width(); x += pitch)
            row += frame.pixelColor(x, y) == lit ? '#' : '.';
        rows << row;
    }
    return rows;
}

// What the frame must show with the raster's first column at cell offset `offset`: raster pixel
// (c, r) lights cell (B + offset + c, B + r) unless it lies in the left or right border.
QStringList expectedCells(const Config& config, const QImage& raster, int offset, int textW)
{
    const int p = config.pitch();
    const int b = config.border;
    QStringList rows;
    for (int j = 0; j * p < config.height; ++j) {
        QString row;
        for (int i = 0; i * p < config.width; ++i) {
            // Turns a board cell back into a raster pixel. With border 2 and offset 3, column 7
            // shows raster column 2, and row 2 shows raster row 0.
            const int r = j - b;
            const int c = i - b - offset;
            // The right limit is tested in pixels: with width 91, pitch 3 and border 2, column 28
            // gives 30 * 3 = 90 and counts, column 29 gives 93 and does not. A negative border
            // excludes nothing on either side.
            const bool inside = i >= b && (i + b) * p < config.width;
            // The range tests stand first because && stops at the first false operand, which keeps
            // raster.pixel within the image.
            const bool ink = r >= 0 && r < raster.height() && c >= 0 && c < textW &&
                             qGray(raster.pixel(c, r)) < 128;
            row += inside && ink ? '#' : '.';
        }
        rows << row;
    }
    return rows;
}

QStringList expectedCells(const Config& config, int offset)
{
    // Renders the text anew on each call; scrollCycle uses the other overload so that one raster
    // serves the whole cycle.
    return expectedCells(config, inkRaster(config.text, config.font()), offset,
                         textWidth(config.text, config.font()));
}

int countLit(const QStringList& rows)
{
    int lit = 0;
    for (const QString& row : rows)
        lit += row.count('#');
    return lit;
}

} // namespace

// Lets a Config travel in a QVariant, which the data column of scrollCycle_data needs. It must
// stand at global scope, after the type is complete.
Q_DECLARE_METATYPE(Config)

class TestChLed : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs these slots in order of declaration. A slot with the suffix _data fills the
    // rows for the slot of the same name without it, so the two must be renamed together.
    void publishesItsPropertiesWithTheirDefaults();
    void mainWindowBoard();
    void mainWindowFirstFrame();
    void paintShowsTheFrame();
    void alignments_data();
    void alignments();
    void bordersKeepTopLeftAndRightClear_data();
    void bordersKeepTopLeftAndRightClear();
    void emptyTextShowsTheBareBoard_data();
    void emptyTextShowsTheBareBoard();
    void scrollCycle_data();
    void scrollCycle();
    void pauseAndResume();
    void switchingFromScrollToCentre();
    void fontChangeAloneRebuildsNothing_data();
    void fontChangeAloneRebuildsNothing();
    void unchangedWritesDoNothing();
    void changedWritesRestartTheCycle_data();
    void changedWritesRestartTheCycle();
    void resizeRebuildsTheBoardAndRestarts();
    void designTimeHoldsAScrollingTextAtTheLeft();
    void inkColours_data();
    void inkColours();
    void pitchBelowOneShowsBareBackground_data();
    void pitchBelowOneShowsBareBackground();
};

void TestChLed::publishesItsPropertiesWithTheirDefaults()
{
    // Nothing is written and finishLoading is not called, so these are the constructor's values.
    // Reading them through property() also checks the published names.
    const TChLed led;
    QCOMPARE(led.property("Text").toString(), QString());
    QCOMPARE(led.property("TextAlign").value<TChLed::TTextAlign>(), TChLed::alLeft);
    QCOMPARE(led.property("CellSize").toInt(), 5);
    QCOMPARE(led.property("CellDistance").toInt(), 2);
    QCOMPARE(led.property("BorderWidth").toInt(), 3);
    QCOMPARE(led.property("ForeColor").value<QColor>(), QColor(0, 255, 0));
    QCOMPARE(led.property("ShadowColor").value<QColor>(), QColor(0, 128, 0));
    QCOMPARE(led.property("BackColor").value<QColor>(), QColor(0, 0, 0));
    QCOMPARE(led.property("ScrollSpeed").toInt(), 200);
    QVERIFY(!led.findChild<WindowTimer*>()->isEnabled());
    QVERIFY(!led.testAttribute(Qt::WA_NativeWindow));
}

// 152 columns (the last at pixels 604 and 605 of 607) and 13 rows, the last one pixel high.
void TestChLed::mainWindowBoard()
{
    Marquee m(mainWindow());
    const QImage& board = m.led->gridPicture();
    QCOMPARE(board.size(), QSize(607, 49));
    QCOMPARE(m.led->displayPicture().size(), QSize(607, 49));

    const QColor back = Qt::black;
    const QColor shadow(64, 64, 64);
    for (int y = 0; y < 49; ++y)
        for (int x = 0; x < 607; ++x) {
            const bool inCell = x % 4 < 2 && y % 4 < 2;
            QCOMPARE(board.pixelColor(x, y), inCell ? shadow : back);
        }
    // Column 604 is 151 * 4 and row 48 is 12 * 4, so the last cell starts there. Column 606 leaves
    // remainder 2 and row 47 remainder 3, which puts both in gaps.
    QCOMPARE(board.pixelColor(604, 48), shadow);
    QCOMPARE(board.pixelColor(605, 48), shadow);
    QCOMPARE(board.pixelColor(606, 48), back);
    QCOMPARE(board.pixelColor(604, 47), back);
}

// The cycle starts with the text's first column in column 151, pixels 604 and 605; every pixel of a
// lit cell is lit and the gaps stay background.
void TestChLed::mainWindowFirstFrame()
{
    const Config config = mainWindow();
    Marquee m(config);
    // 607 / 4 in whole numbers is 151, and the border takes away 0.
    QCOMPARE(m.led->scrollOffset(), 151);
    QVERIFY(m.timer().isRunning());
    QCOMPARE(m.timer().interval(), 100);
    // Bound by reference so that the checks after later steps read the picture as it then is; a
    // copy would stay at the first frame.
    const QImage& frame = m.led->displayPicture();
    QCOMPARE(cellsOf(frame, 4, Qt::white), expectedCells(config, 151));

    // Step until the raster's first inked column stands in column 151.
    const QImage raster = inkRaster(config.text, config.font());
    int firstInk = -1;
    int inkRow = -1;
    // Goes column by column, and both loop conditions end the search at the first inked pixel, so
    // inkRow is the topmost ink of the leftmost inked column.
    for (int c = 0; c < raster.width() && firstInk < 0; ++c)
        for (int r = 0; r < raster.height() && firstInk < 0; ++r)
            if (qGray(raster.pixel(c, r)) < 128) {
                firstInk = c;
                inkRow = r;
            }
    QVERIFY(firstInk >= 0);
    // Each step lowers the offset by 1, so after firstInk steps raster column firstInk stands at
    // 151 - firstInk + firstInk = 151.
    for (int i = 0; i < firstInk; ++i)
        m.step();
    QCOMPARE(m.led->scrollOffset(), 151 - firstInk);
    const QStringList cells = cellsOf(frame, 4, Qt::white);
    QCOMPARE(cells, expectedCells(config, 151 - firstInk));
    // mid(150) leaves the last two of the 152 columns: 150 is still dark and 151 has just lit.
    QCOMPARE(cells[inkRow].mid(150), QStringLiteral(".#"));
    QCOMPARE(frame.pixelColor(604, inkRow * 4), QColor(Qt::white));
    QCOMPARE(frame.pixelColor(605, inkRow * 4 + 1), QColor(Qt::white));
    QCOMPARE(frame.pixelColor(606, inkRow * 4), QColor(Qt::black));

    m.step();
    m.step();
    for (int y = 0; y < 49; ++y)
        for (int x = 0; x < 607; ++x) {
            const bool inCell = x % 4 < 2 && y % 4 < 2;
            // Taking off the remainders finds the cell's top-left pixel, (4, 8) for (5, 9), so a
            // cell that is lit only in part fails.
            const QColor cell = frame.pixelColor(x - x % 4, y - y % 4);
            QCOMPARE(frame.pixelColor(x, y), inCell ? cell : QColor(Qt::black));
        }
}

void TestChLed::paintShowsTheFrame()
{
    Config config = mainWindow();
    // A left-aligned text leaves the timer disabled, so the frame cannot move on between the grab
    // and the comparison.
    config.align = TChLed::alLeft;
    Marquee m(config);
    m.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m.window));
    // QImage's comparison also looks at the pixel format, so both sides are brought to the same
    // one.
    const QImage shot = m.led->grab().toImage().convertToFormat(QImage::Format_RGB888);
    QCOMPARE(shot.size(), QSize(607, 49));
    QCOMPARE(shot, m.led->displayPicture().convertToFormat(QImage::Format_RGB888));
}

// `spare` is the inner board's width less the text's: C - B - tw. The board is sized from it, with
// one column more that is partly visible.
void TestChLed::alignments_data()
{
    QTest::addColumn<TChLed::TTextAlign>("align");
    QTest::addColumn<bool>("designing");
    QTest::addColumn<int>("border");
    QTest::addColumn<int>("spare");
    QTest::addColumn<int>("offset");

    QTest::newRow("left, wider") << TChLed::alLeft << false << 2 << -9 << 0;
    QTest::newRow("left, narrower") << TChLed::alLeft << false << 0 << 12 << 0;
    // Whole-number division drops the half: 7 / 2 is 3.
    QTest::newRow("centre, narrower") << TChLed::alCenter << false << 2 << 7 << 3;
    // -7 / 2 truncates towards zero and gives -3; rounding down would give -4.
    QTest::newRow("centre, wider by an odd count truncates")
        << TChLed::alCenter << false << 2 << -7 << -3;
    QTest::newRow("centre, wider, no border") << TChLed::alCenter << false << 0 << -10 << -5;
    // The expected offset is spare - B, here -7 - 2 = -9; the next row gives 5 - 3 = 2.
    QTest::newRow("right, wider subtracts the border twice")
        << TChLed::alRight << false << 2 << -7 << -9;
    QTest::newRow("right, narrower") << TChLed::alRight << false << 3 << 5 << 2;
    QTest::newRow("right, no border") << TChLed::alRight << false << 0 << 5 << 5;
    QTest::newRow("scroll at design time") << TChLed::alScroll << true << 2 << -9 << 0;
}

void TestChLed::alignments()
{
    QFETCH(TChLed::TTextAlign, align);
    QFETCH(bool, designing);
    QFETCH(int, border);
    QFETCH(int, spare);
    QFETCH(int, offset);

    Config config;
    config.cellSize = 3;
    config.cellDistance = 1;
    config.border = border;
    config.height = 40;
    config.family = QStringLiteral("DejaVu Sans");
    config.pixelSize = 10;
    config.text = QStringLiteral("Gemvalo LED marquee");
    config.align = align;
    const int tw = textWidth(config.text, config.font());
    // Works back from spare. For a text 100 columns wide, spare 7 and border 2, the width is 109 *
    // 4 + 1 = 437; 437 / 4 gives C = 109 again, and the odd pixel shows the edge of one more
    // column. The text is measured because its width depends on the font in use.
    config.width = (tw + spare + border) * config.pitch() + 1;

    Marquee m(config, designing);
    QCOMPARE(cellsOf(m.led->displayPicture(), config.pitch(), Qt::white),
             expectedCells(config, offset));
    QVERIFY(!m.timer().isEnabled());
}

// A text taller than the board is cut by the bottom edge only; the border rows at the bottom light.
void TestChLed::bordersKeepTopLeftAndRightClear_data()
{
    QTest::addColumn<TChLed::TTextAlign>("align");
    QTest::newRow("left: cut at the right") << TChLed::alLeft;
    QTest::newRow("right: cut at the left") << TChLed::alRight;
}

void TestChLed::bordersKeepTopLeftAndRightClear()
{
    QFETCH(TChLed::TTextAlign, align);
    Config config;
    config.width = 91;
    config.height = 31;
    config.cellSize = 2;
    config.cellDistance = 1;
    config.border = 2;
    config.family = QStringLiteral("DejaVu Sans");
    config.pixelSize = 24;
    config.text = QStringLiteral("MMMMMMMM");
    config.align = align;
    Marquee m(config);

    const QStringList cells = cellsOf(m.led->displayPicture(), 3, Qt::white);
    // 30 whole columns and one that shows a single pixel. The height of 31 gives 11 rows in the
    // same way.
    const int columns = 91 / 3 + 1;
    QCOMPARE(cells.size(), 11);
    QCOMPARE(cells[0], QString(columns, '.'));
    QCOMPARE(cells[1], QString(columns, '.'));
    for (const QString& row : cells) {
        QCOMPARE(row.left(2), QStringLiteral(".."));
        // Column k lights only while (k + 2) * 3 < 91, that is k <= 28.
        QCOMPARE(row.mid(29), QString(columns - 29, '.'));
    }
    // Rows 9 and 10 are the ones a bottom border of 2 would have kept dark.
    const int bottomLit = cells[9].count('#') + cells[10].count('#');
    QVERIFY(bottomLit > 0);
    const int tw = textWidth(config.text, config.font());
    const int c = 91 / 3;
    // Right alignment is C - 2 * B - tw, with C = 30 and B = 2. The result is negative for a text
    // wider than the board, which cuts off its beginning.
    const int offset = align == TChLed::alLeft ? 0 : c - 4 - tw;
    QCOMPARE(cells, expectedCells(config, offset));
}

void TestChLed::emptyTextShowsTheBareBoard_data()
{
    QTest::addColumn<TChLed::TTextAlign>("align");
    QTest::newRow("left") << TChLed::alLeft;
    QTest::newRow("centre") << TChLed::alCenter;
    QTest::newRow("right") << TChLed::alRight;
    QTest::newRow("scroll") << TChLed::alScroll;
}

void TestChLed::emptyTextShowsTheBareBoard()
{
    QFETCH(TChLed::TTextAlign, align);
    Config config = mainWindow();
    config.text.clear();
    config.align = align;
    config.border = 1;
    Marquee m(config);
    QCOMPARE(m.led->displayPicture(), m.led->gridPicture());
    // Sent for the still alignments too, although their timer is off: a tick must leave the bare
    // board as it is.
    m.step();
    QCOMPARE(m.led->displayPicture(), m.led->gridPicture());
}

// From one reset to the next a cycle lasts C - B + tw steps; the step that completes it shows the
// bare board, and the next one brings the text's first column into column C - 1.
void TestChLed::scrollCycle_data()
{
    QTest::addColumn<Config>("config");
    QTest::addColumn<int>("start");

    QTest::newRow("main window, welcome text") << mainWindow() << 151;

    Config bordered;
    bordered.width = 62;
    bordered.height = 30;
    bordered.cellSize = 2;
    bordered.cellDistance = 1;
    bordered.border = 2;
    bordered.family = QStringLiteral("DejaVu Sans");
    bordered.pixelSize = 10;
    bordered.text = QStringLiteral("Ab");
    // 62 / 3 gives 20 whole columns, less the border 2 makes 18. The two pixels left over show
    // column 20.
    QTest::newRow("border 2, width not a multiple of the pitch") << bordered << 18;

    Config multiple = bordered;
    multiple.width = 60;
    // 60 / 3 is 20 as well, so the start stays 18, but no partly visible column follows.
    QTest::newRow("border 2, width a multiple of the pitch") << multiple << 18;

    Config negative = bordered;
    negative.border = -2;
    // Subtracting a border of -2 moves the start outwards: 20 + 2 = 22.
    QTest::newRow("negative border") << negative << 22;

    Config empty = mainWindow();
    empty.text.clear();
    QTest::newRow("empty text") << empty << 151;
}

void TestChLed::scrollCycle()
{
    QFETCH(Config, config);
    QFETCH(int, start);

    Marquee m(config);
    const QImage raster = inkRaster(config.text, config.font());
    const int tw = textWidth(config.text, config.font());
    const QImage& frame = m.led->displayPicture();
    QCOMPARE(m.led->scrollOffset(), start);
    QCOMPARE(cellsOf(frame, config.pitch(), Qt::white), expectedCells(config, raster, start, tw));

    // The loop checks the offsets from start - 1 down to 1 - tw, where only the text's last column
    // remains, in column B. For the empty text tw is 0 and the cycle is 151 steps.
    const int cycle = start + tw;
    for (int n = 1; n < cycle; ++n) {
        m.step();
        QCOMPARE(m.led->scrollOffset(), start - n);
        QCOMPARE(cellsOf(frame, config.pitch(), Qt::white),
                 expectedCells(config, raster, start - n, tw));
    }
    m.step();
    QCOMPARE(m.led->scrollOffset(), start);
    // The offset is already back at start, yet the picture must be the plain grid. The very first
    // frame has the same offset but, without a border, may show the raster's first column in the
    // partly visible one.
    QCOMPARE(frame, m.led->gridPicture());

    m.step();
    QCOMPARE(m.led->scrollOffset(), start - 1);
    QCOMPARE(cellsOf(frame, config.pitch(), Qt::white),
             expectedCells(config, raster, start - 1, tw));
}

void TestChLed::pauseAndResume()
{
    Marquee m(mainWindow());
    m.led->setScrollSpeed(5);
    // Starting from 151, this waits for at least three real ticks. It tests with <= because
    // several can pass between two looks.
    QTRY_VERIFY(m.led->scrollOffset() <= 148);

    m.led->setScrollSpeed(0);
    // Read after the speed has become 0, so that no tick can fall between the reading and the
    // pause.
    const int held = m.led->scrollOffset();
    const QImage frame = m.led->displayPicture();
    QVERIFY(m.timer().isEnabled());
    // Long enough for eight periods of the earlier 5 ms speed, had the timer gone on.
    QTest::qWait(40);
    QCOMPARE(m.led->scrollOffset(), held);
    QCOMPARE(m.led->displayPicture(), frame);

    // Runs until the first step after resuming has been taken, and no further.
    QEventLoop untilStep;
    // Quitting only ends exec after the current emission has returned, so the control has taken
    // its step by then, whichever slot runs first.
    connect(&m.timer(), &WindowTimer::timeout, &untilStep, &QEventLoop::quit);
    // Ends the wait if no tick comes, so a broken resume fails the offset check below instead of
    // hanging.
    QTimer::singleShot(5000, &untilStep, &QEventLoop::quit);
    QElapsedTimer sinceResume;
    sinceResume.start();
    m.led->setScrollSpeed(30);
    untilStep.exec();
    const qint64 waited = sinceResume.elapsed();
    // Pauses again at once, so no second step can spoil the comparison with held - 1.
    m.led->setScrollSpeed(0);
    // The clock started before the speed was written, so it cannot show less than the timer's own
    // wait; 29 leaves one millisecond for rounding.
    QVERIFY2(waited >= 29, qPrintable(QString::number(waited)));
    QCOMPARE(m.led->scrollOffset(), held - 1);
    QCOMPARE(cellsOf(m.led->displayPicture(), 4, Qt::white), expectedCells(mainWindow(), held - 1));
}

void TestChLed::switchingFromScrollToCentre()
{
    Config config = mainWindow();
    Marquee m(config);
    for (int i = 0; i < 20; ++i)
        m.step();
    m.led->setTextAlign(TChLed::alCenter);
    // The border is 0, so the centred offset is simply half of what 151 columns leave beside the
    // text.
    const int centre = (151 - textWidth(config.text, config.font())) / 2;
    const QStringList centred = expectedCells(config, centre);
    QCOMPARE(cellsOf(m.led->displayPicture(), 4, Qt::white), centred);

    QVERIFY(m.timer().isRunning());
    // The timer goes on running after the switch, so ticks still arrive; they must change neither
    // the stored offset nor the centred picture.
    const int offset = m.led->scrollOffset();
    for (int i = 0; i < 5; ++i)
        m.step();
    QCOMPARE(m.led->scrollOffset(), offset);
    QCOMPARE(cellsOf(m.led->displayPicture(), 4, Qt::white), centred);
}

void TestChLed::fontChangeAloneRebuildsNothing_data()
{
    QTest::addColumn<bool>("throughParent");
    QTest::newRow("own font") << false;
    QTest::newRow("parent's font") << true;
}

void TestChLed::fontChangeAloneRebuildsNothing()
{
    QFETCH(bool, throughParent);
    Config config = mainWindow();
    Marquee m(config);
    // 60 steps take the offset from 151 to 91, so there is a wide stretch of board for the text to
    // show on.
    for (int i = 0; i < 60; ++i)
        m.step();
    const QImage frame = m.led->displayPicture();
    const int offset = m.led->scrollOffset();

    Config larger = config;
    larger.pixelSize = 16;
    if (throughParent) {
        // A default QFont clears the control's own font settings, so that it takes its font from
        // the window again.
        m.led->setFont(QFont());
        m.window.setFont(larger.font());
    } else {
        m.led->setFont(larger.font());
    }
    QCOMPARE(m.led->font().pixelSize(), 16);
    QCoreApplication::processEvents();
    QCOMPARE(m.led->displayPicture(), frame);
    QCOMPARE(m.led->scrollOffset(), offset);

    // The new font shows from the next step on, at the offset where the old one had arrived; the
    // cycle does not begin again.
    m.step();
    QCOMPARE(m.led->scrollOffset(), offset - 1);
    QCOMPARE(cellsOf(m.led->displayPicture(), 4, Qt::white), expectedCells(larger, offset - 1));
}

void TestChLed::unchangedWritesDoNothing()
{
    Marquee m(mainWindow());
    for (int i = 0; i < 7; ++i)
        m.step();
    const QImage frame = m.led->displayPicture();
    const QMetaObject& meta = TChLed::staticMetaObject;
    // Starting at propertyOffset skips the properties inherited from the base classes.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const char* name = meta.property(i).name();
        QVERIFY(m.led->setProperty(name, m.led->property(name)));
        // 151 less the 7 steps is 144; a restart would have put it back to 151.
        QVERIFY2(m.led->scrollOffset() == 144, name);
        QVERIFY2(m.led->displayPicture() == frame, name);
    }
}

void TestChLed::changedWritesRestartTheCycle_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("offset");

    QTest::newRow("Text") << QByteArray("Text") << QVariant(QStringLiteral("Gemvalo")) << 151;
    // The pitch becomes 3 + 2 = 5, and 607 / 5 is 121.
    QTest::newRow("CellSize") << QByteArray("CellSize") << QVariant(3) << 121;
    // The pitch becomes 2 + 1 = 3, and 607 / 3 is 202.
    QTest::newRow("CellDistance") << QByteArray("CellDistance") << QVariant(1) << 202;
    // 151 columns less a border of 1.
    QTest::newRow("BorderWidth") << QByteArray("BorderWidth") << QVariant(1) << 150;
    QTest::newRow("ForeColor") << QByteArray("ForeColor") << QVariant(QColor(Qt::green)) << 151;
    QTest::newRow("ShadowColor") << QByteArray("ShadowColor") << QVariant(QColor(Qt::gray)) << 151;
    QTest::newRow("BackColor") << QByteArray("BackColor") << QVariant(QColor(Qt::blue)) << 151;
    QTest::newRow("ScrollSpeed keeps the offset")
        << QByteArray("ScrollSpeed") << QVariant(50) << 144;
}

void TestChLed::changedWritesRestartTheCycle()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(int, offset);

    Marquee m(mainWindow());
    for (int i = 0; i < 7; ++i)
        m.step();
    QVERIFY(m.led->setProperty(property, value));
    QCOMPARE(m.led->scrollOffset(), offset);
    QVERIFY(m.timer().isRunning());
    QCOMPARE(m.timer().interval(), m.led->scrollSpeed());
}

void TestChLed::resizeRebuildsTheBoardAndRestarts()
{
    Marquee m(mainWindow());
    // Qt holds back the resize event of a hidden widget until it is shown, so the window must be
    // visible before the resize.
    m.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m.window));
    for (int i = 0; i < 7; ++i)
        m.step();
    m.led->resize(403, 30);
    QCOMPARE(m.led->gridPicture().size(), QSize(403, 30));
    QCOMPARE(m.led->displayPicture().size(), QSize(403, 30));
    // 403 / 4 is 100, whatever offset the old board had reached.
    QCOMPARE(m.led->scrollOffset(), 100);
    QVERIFY(m.timer().isRunning());
}

void TestChLed::designTimeHoldsAScrollingTextAtTheLeft()
{
    const Config config = mainWindow();
    Marquee m(config, true);
    QVERIFY(!m.timer().isEnabled());
    QCOMPARE(cellsOf(m.led->displayPicture(), 4, Qt::white), expectedCells(config, 0));

    // Leaving design mode starts a full cycle at run time, and going back stops the timer and
    // returns the text to offset 0.
    m.led->setDesignMode(false);
    QCOMPARE(m.led->scrollOffset(), 151);
    QVERIFY(m.timer().isRunning());
    m.led->setDesignMode(true);
    QVERIFY(!m.timer().isEnabled());
    QCOMPARE(cellsOf(m.led->displayPicture(), 4, Qt::white), expectedCells(config, 0));
}

// Ink nearer to black than to white lights its cells; the paper never does.
void TestChLed::inkColours_data()
{
    QTest::addColumn<QColor>("ink");
    QTest::addColumn<bool>("lights");
    QTest::newRow("black") << QColor(Qt::black) << true;
    QTest::newRow("maroon") << QColor(128, 0, 0) << true;
    QTest::newRow("red") << QColor(255, 0, 0) << true;
    QTest::newRow("grey 127") << QColor(127, 127, 127) << true;
    QTest::newRow("grey 128") << QColor(128, 128, 128) << false;
    QTest::newRow("yellow") << QColor(255, 255, 0) << false;
    QTest::newRow("white") << QColor(Qt::white) << false;
}

void TestChLed::inkColours()
{
    QFETCH(QColor, ink);
    QFETCH(bool, lights);
    Config config = mainWindow();
    config.align = TChLed::alLeft;
    config.text.clear();
    Marquee m(config);
    QPalette palette = m.led->palette();
    palette.setColor(QPalette::WindowText, ink);
    m.led->setPalette(palette);
    // Written after the palette, so the text is drawn with the new ink; until here the board was
    // empty.
    m.led->setText(kWelcome);
    const QStringList cells = cellsOf(m.led->displayPicture(), 4, Qt::white);
    // The control was built without a text, so the expected picture needs a Config of its own that
    // has one.
    Config shown = config;
    shown.text = kWelcome;
    if (lights)
        QCOMPARE(cells, expectedCells(shown, 0));
    else
        QCOMPARE(countLit(cells), 0);
}

void TestChLed::pitchBelowOneShowsBareBackground_data()
{
    QTest::addColumn<int>("cellSize");
    QTest::addColumn<int>("cellDistance");
    QTest::newRow("pitch 0") << 0 << 0;
    // 2 - 5 makes the pitch -3.
    QTest::newRow("negative pitch") << 2 << -5;
    // Here the pitch is 2, so it is the cell size alone that leaves nothing to draw.
    QTest::newRow("negative cell size") << -1 << 3;
}

void TestChLed::pitchBelowOneShowsBareBackground()
{
    QFETCH(int, cellSize);
    QFETCH(int, cellDistance);
    Config config = mainWindow();
    config.cellSize = cellSize;
    config.cellDistance = cellDistance;
    Marquee m(config);
    QImage bare(607, 49, QImage::Format_RGB888);
    bare.fill(Qt::black);
    // Compares whole images because cellsOf cannot walk a board whose pitch is 0 or negative. The
    // picture is fetched again on each call.
    const auto isBare = [&] {
        return m.led->displayPicture().convertToFormat(QImage::Format_RGB888) == bare;
    };
    QVERIFY(isBare());
    for (int i = 0; i < 300; ++i)
        m.step();
    QVERIFY(isBare());
    for (const auto align : {TChLed::alLeft, TChLed::alCenter, TChLed::alRight}) {
        m.led->setTextAlign(align);
        QVERIFY(isBare());
    }
}

QTEST_MAIN(TestChLed)
#include "tst_ChLed.moc"
