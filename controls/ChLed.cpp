/*
 * Draws a line of text as lit cells on a board of unlit ones, keeping two pictures: the bare board
 * and the frame on show. A change of size, geometry or colour rebuilds the board and then places
 * the text again, in that order, because each frame begins as a copy of the board. Placing the
 * text turns the alignment into a cell offset and composes the frame; for scrolling text it also
 * starts the timer, whose steps move the offset and compose again. Painting only copies the
 * finished frame to the widget.
 */
#include "controls/ChLed.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <limits>

namespace gemvalo {

namespace {

// 24-bit colour kept one pixel a word, the screen's own layout, so that painting is a plain copy.
constexpr QImage::Format kPictureFormat = QImage::Format_RGB32;

// Offsets are summed in 64 bits and pass through here on the way back to int, so extreme property
// values end at the limits instead of wrapping.
int ClampToInt(qint64 value)
{
    return static_cast<int>(std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                               std::numeric_limits<int>::max()));
}

// Fills squares of one colour straight into a picture's pixels, cut at the picture's edges; a
// frame lights hundreds of cells.
class SquareFiller {
public:
    // bits() detaches the picture from shared copies and yields a raw pointer, so a filler is
    // valid only while that picture is neither replaced nor resized.
    SquareFiller(QImage& picture, const QColor& colour)
        : FBits(picture.bits()), FStride(picture.bytesPerLine()), FWidth(picture.width()),
          FHeight(picture.height()), FPixel(colour.rgb())
    {}

    // The square may lie partly or wholly outside: x = -2 with side 5 fills columns 0 to 2, and a
    // side of 0 or less fills nothing.
    void Fill(qint64 x, qint64 y, qint64 side) const
    {
        const qint64 left = std::max<qint64>(x, 0);
        const qint64 top = std::max<qint64>(y, 0);
        const qint64 right = std::min<qint64>(x + side, FWidth);
        const qint64 bottom = std::min<qint64>(y + side, FHeight);
        if (left >= right || top >= bottom)
            return;
        for (qint64 row = top; row < bottom; ++row) {
            // The stride counts bytes, so the row is stepped to before the cast to pixels.
            QRgb* line = reinterpret_cast<QRgb*>(FBits + row * FStride);
            std::fill(line + left, line + right, FPixel);
        }
    }

private:
    uchar* FBits;
    qsizetype FStride;
    qint64 FWidth;
    qint64 FHeight;
    QRgb FPixel;
};

// Our rule for which ink lights its cells: the ink colour is taken as black when it lies nearer
// to black than to white in RGB space (red + green + blue below 383), and as white otherwise.
// Black ink thus lights, white ink lights nothing, and the paper is always white.
bool InkLights(const QColor& ink)
{
    // The halfway sum is 3 * 255 / 2 = 382.5, so 382 still counts as black and 383 as white.
    return ink.red() + ink.green() + ink.blue() < 383;
}

} // namespace

TChLed::TChLed(QWidget* parent) : QWidget(parent)
{
    // Qt then no longer clears the background, so paintEvent has to cover every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FScrollTimer.setEnabled(false);
    connect(&FScrollTimer, &WindowTimer::timeout, this, &TChLed::ScrollStep);
}

void TChLed::setText(const QString& text)
{
    // Writing the same text again must not reach ArrangeText, which would send a scrolling text
    // back to its start.
    if (text == FText)
        return;
    FText = text;
    ArrangeText(FText, FTextAlign);
    repaint();
}

void TChLed::setTextAlign(TTextAlign align)
{
    if (align == FTextAlign)
        return;
    FTextAlign = align;
    ArrangeText(FText, FTextAlign);
    repaint();
}

void TChLed::setCellSize(int pixels)
{
    if (pixels == FCellSize)
        return;
    FCellSize = pixels;
    ApplyGeometryChange();
}

void TChLed::setCellDistance(int pixels)
{
    if (pixels == FCellDistance)
        return;
    FCellDistance = pixels;
    ApplyGeometryChange();
}

void TChLed::setBorderWidth(int cells)
{
    if (cells == FBorderWidth)
        return;
    FBorderWidth = cells;
    ApplyGeometryChange();
}

void TChLed::setForeColor(const QColor& colour)
{
    if (colour == FForeColor)
        return;
    FForeColor = colour;
    ApplyGeometryChange();
}

void TChLed::setShadowColor(const QColor& colour)
{
    if (colour == FShadowColor)
        return;
    FShadowColor = colour;
    ApplyGeometryChange();
}

void TChLed::setBackColor(const QColor& colour)
{
    if (colour == FBackColor)
        return;
    FBackColor = colour;
    ApplyGeometryChange();
}

void TChLed::setScrollSpeed(int milliseconds)
{
    if (milliseconds == FScrollSpeed)
        return;
    FScrollSpeed = milliseconds;
    // Only the interval changes; going through ArrangeText would restart the text from the right.
    FScrollTimer.setInterval(milliseconds);
}

void TChLed::finishLoading()
{
    BuildGrid();
    ArrangeText(FText, FTextAlign);
}

void TChLed::setDesignMode(bool designing)
{
    if (designing == FDesignMode)
        return;
    // Set before ArrangeText, which reads it to choose between standing still and starting the
    // scroll.
    FDesignMode = designing;
    if (designing)
        FScrollTimer.setEnabled(false);
    ArrangeText(FText, FTextAlign);
    repaint();
}

void TChLed::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Until the frame matches the widget's size, the background colour fills what the frame would
    // leave bare.
    if (FDisplayPicture.size() != size())
        painter.fillRect(event->rect(), FBackColor);
    if (!FDisplayPicture.isNull())
        painter.drawImage(0, 0, FDisplayPicture);
}

void TChLed::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No repaint is needed here, since Qt follows a resize with a paint event.
    BuildGrid();
    ArrangeText(FText, FTextAlign);
}

void TChLed::ApplyGeometryChange()
{
    BuildGrid();
    ArrangeText(FText, FTextAlign);
    repaint();
}

void TChLed::BuildGrid()
{
    const int w = width();
    const int h = height();
    if (w <= 0 || h <= 0) {
        FGridPicture = QImage();
        FDisplayPicture = QImage();
        return;
    }
    FGridPicture = QImage(w, h, kPictureFormat);
    FGridPicture.fill(FBackColor);
    // Left unfilled: its pixels are undefined until RenderText copies the board over them, so
    // ArrangeText must follow each BuildGrid.
    FDisplayPicture = QImage(w, h, kPictureFormat);

    // A pitch below 1 has no cells to place: the board stays bare background.
    const qint64 p = Pitch();
    if (p < 1)
        return;
    // One row and one column more than fit whole; the picture's edges cut them.
    const qint64 rows = h / p + 1;
    // With a width of 100 and a pitch of 7 this gives 15 columns; the last starts at pixel 98 and
    // shows only two pixels.
    const qint64 columns = w / p + 1;
    const SquareFiller cells(FGridPicture, FShadowColor);
    for (qint64 j = 0; j < rows; ++j)
        for (qint64 i = 0; i < columns; ++i)
            cells.Fill(i * p, j * p, FCellSize);
}

// Composes a frame with the text's first column at the given offset, counted from the left border.
// Returns offset plus text width, which is 0 or less once the whole text has passed the left
// border; ScrollStep relies on that.
int TChLed::RenderText(const QString& text, int offset)
{
    const TextRaster raster = MakeTextRaster(text, true);
    const int result = ClampToInt(qint64(offset) + raster.width);

    // Both pictures share format and size here, so the board's bytes fit the existing buffer and a
    // scroll step needs no new image.
    if (FDisplayPicture.size() == FGridPicture.size() && !FGridPicture.isNull())
        std::memcpy(FDisplayPicture.bits(), FGridPicture.constBits(), FGridPicture.sizeInBytes());
    else
        FDisplayPicture = FGridPicture.copy();

    const qint64 p = Pitch();
    // Checked after the board is copied, so with nothing to light the frame still shows the empty
    // board.
    if (result <= 0 || p < 1 || raster.image.isNull() || FDisplayPicture.isNull())
        return result;

    const qint64 w = FDisplayPicture.width();
    const qint64 h = FDisplayPicture.height();
    const qint64 b = FBorderWidth;
    const SquareFiller litCells(FDisplayPicture, FForeColor);
    for (int r = 0; r < raster.height; ++r) {
        const qint64 y = (b + r) * p;
        // Rows under the bottom edge are cut off by the picture; there is no bottom border.
        if (y >= h)
            break;
        const uchar* pixels = raster.image.constScanLine(r);
        for (int c = 0; c < raster.width; ++c) {
            const qint64 k = b + offset + c;
            // Keeps the right border clear. With width 100, pitch 7 and border 3, column 11 is lit
            // (14 * 7 = 98) and column 12 ends the row (105).
            if ((k + b) * p >= w)
                break;
            // Columns scrolled into the left border are skipped, not ended on, as later ones may
            // be visible: with border 3 and offset -2, c = 2 is the first shown.
            if (k < b)
                continue;
            if (pixels[c] < 128)
                litCells.Fill(k * p, y, FCellSize);
        }
    }
    return result;
}

void TChLed::ArrangeText(const QString& text, TTextAlign alignment)
{
    const qint64 tw = MakeTextRaster(text, false).width;
    const qint64 c = Columns();
    const qint64 b = FBorderWidth;
    qint64 a = 0;
    switch (alignment) {
    case alLeft: a = 0; break;
    case alCenter: a = (c - b - tw) / 2; break;
    // With 14 columns, border 3 and text 5 wide the offset is 3, so the text covers cells 6 to 10
    // and leaves 11 to 13 clear. Text too wide gives a negative offset and loses its left part.
    case alRight: a = c - 2 * b - tw; break;
    case alScroll:
        if (FDesignMode)
            break;
        a = StartOffset();
        FScrollTimer.setEnabled(false);
        FScrollOffset = int(a);
        FScrollTimer.setInterval(FScrollSpeed);
        FScrollTimer.setEnabled(true);
        break;
    }
    RenderText(text, ClampToInt(a));
}

void TChLed::ScrollStep()
{
    // ArrangeText leaves the timer running when the alignment changes away from scrolling, so
    // ticks can still arrive here.
    if (FTextAlign != alScroll)
        return;
    --FScrollOffset;
    // A text 5 wide gives 0 at offset -5: the empty board just composed is shown, and the next
    // tick enters from the right again.
    if (RenderText(FText, FScrollOffset) <= 0)
        FScrollOffset = StartOffset();
    repaint();
}

// With draw false only the measurements are filled in, which is all ArrangeText needs. Both uses
// take the same font settings, so the measured width matches the drawn one.
TChLed::TextRaster TChLed::MakeTextRaster(const QString& text, bool draw) const
{
    // Without anti-aliasing every raster pixel is either ink or paper.
    QFont rasterFont = font();
    rasterFont.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics metrics(rasterFont);

    TextRaster raster;
    raster.width = metrics.horizontalAdvance(text);
    raster.height = metrics.ascent() + metrics.descent();
    if (!draw || raster.width <= 0 || raster.height <= 0)
        return raster;

    raster.image = QImage(raster.width, raster.height, QImage::Format_Grayscale8);
    // A failed allocation leaves the image null but the width set; RenderText then lights nothing
    // and still returns a usable end position.
    if (raster.image.isNull())
        return raster;
    raster.image.fill(255);
    QPainter painter(&raster.image);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setFont(rasterFont);
    painter.setPen(InkLights(palette().color(foregroundRole())) ? Qt::black : Qt::white);
    // drawText takes the baseline, so placing it at the ascent puts the top of the font in row 0.
    painter.drawText(0, metrics.ascent(), text);
    return raster;
}

qint64 TChLed::Pitch() const
{
    // Widened before adding, so two large ints cannot overflow. A negative distance can bring the
    // result below 1, which callers check before dividing.
    return qint64(FCellSize) + FCellDistance;
}

int TChLed::Columns() const
{
    const qint64 p = Pitch();
    return p < 1 ? 0 : int(width() / p);
}

int TChLed::StartOffset() const
{
    // RenderText adds the border back, so the first text column starts at cell Columns(), just
    // past the whole columns. With 14 columns and border 3 the offset is 11, and the text first
    // shows three steps later.
    return ClampToInt(qint64(Columns()) - FBorderWidth);
}

} // namespace gemvalo
