#pragma once

#include "controls/WindowTimer.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

namespace gemvalo {

// One line of text shown as a dot-matrix of square LED cells: unlit cells in ShadowColor on
// BackColor, and the cells that the text covers lit in ForeColor. The text is drawn with the
// widget's font into a bi-level raster whose every pixel becomes one cell, so the font's pixel
// size sets the text's size in cells. The ink is the widget's foreground colour (the palette's
// WindowText). The text stands at the left, in the centre or at the right of the board, or
// scrolls from right to left one cell column every ScrollSpeed milliseconds; a ScrollSpeed of 0
// holds it where it is.
//
// Each frame is composed off-screen and copied to the screen in one block; the board of unlit
// cells is redrawn only when the size, the cell geometry or a colour changes. A change of font
// alone redraws nothing: the new font shows from the next scroll step or property write on.
//
// The widget paints its whole rectangle and takes no input.
class TChLed : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Text READ text WRITE setText)
    Q_PROPERTY(TTextAlign TextAlign READ textAlign WRITE setTextAlign)
    Q_PROPERTY(int CellSize READ cellSize WRITE setCellSize)
    Q_PROPERTY(int CellDistance READ cellDistance WRITE setCellDistance)
    Q_PROPERTY(int BorderWidth READ borderWidth WRITE setBorderWidth)
    Q_PROPERTY(QColor ForeColor READ foreColor WRITE setForeColor)
    Q_PROPERTY(QColor ShadowColor READ shadowColor WRITE setShadowColor)
    Q_PROPERTY(QColor BackColor READ backColor WRITE setBackColor)
    Q_PROPERTY(int ScrollSpeed READ scrollSpeed WRITE setScrollSpeed)

public:
    enum TTextAlign { alLeft, alCenter, alRight, alScroll };
    Q_ENUM(TTextAlign)

    static constexpr int kDefaultCellSize = 5;
    static constexpr int kDefaultCellDistance = 2;
    static constexpr int kDefaultBorderWidth = 3;
    static constexpr int kDefaultScrollSpeed = 200;

    explicit TChLed(QWidget* parent = nullptr);

    const QString& text() const { return FText; }
    void setText(const QString& text);

    TTextAlign textAlign() const { return FTextAlign; }
    void setTextAlign(TTextAlign align);

    // Side of one square cell, in pixels.
    int cellSize() const { return FCellSize; }
    void setCellSize(int pixels);

    // Gap between neighbouring cells, in pixels.
    int cellDistance() const { return FCellDistance; }
    void setCellDistance(int pixels);

    // Cells kept clear of lit cells at the top, left and right (not at the bottom).
    int borderWidth() const { return FBorderWidth; }
    void setBorderWidth(int cells);

    QColor foreColor() const { return FForeColor; }
    void setForeColor(const QColor& colour);

    QColor shadowColor() const { return FShadowColor; }
    void setShadowColor(const QColor& colour);

    QColor backColor() const { return FBackColor; }
    void setBackColor(const QColor& colour);

    // Milliseconds between two scroll steps; 0 (or less) stops the steps without moving the text,
    // and a later positive value goes on from the same place one full interval later.
    int scrollSpeed() const { return FScrollSpeed; }
    void setScrollSpeed(int milliseconds);

    // Settles the first frame once a window's design has set every property: builds the board
    // and places the text, which starts a scrolling text from the right.
    void finishLoading();

    // While a designer or a preview shows the widget, a scrolling text stands still at the left.
    bool designMode() const { return FDesignMode; }
    void setDesignMode(bool designing);

    // The unlit board and the frame that painting shows, both the widget's size.
    const QImage& gridPicture() const { return FGridPicture; }
    const QImage& displayPicture() const { return FDisplayPicture; }

    // While scrolling: the cell column offset of the text's first column.
    int scrollOffset() const { return FScrollOffset; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct TextRaster {
        QImage image; // 8-bit grey, 0 ink and 255 paper; null when there is nothing to draw
        int width = 0;
        int height = 0;
    };

    void BuildGrid();
    int RenderText(const QString& text, int offset);
    void ArrangeText(const QString& text, TTextAlign alignment);
    void ScrollStep();

    TextRaster MakeTextRaster(const QString& text, bool draw) const;
    void ApplyGeometryChange();
    qint64 Pitch() const;
    int Columns() const;
    int StartOffset() const;

    QString FText;
    TTextAlign FTextAlign = alLeft;
    int FCellSize = kDefaultCellSize;
    int FCellDistance = kDefaultCellDistance;
    int FBorderWidth = kDefaultBorderWidth;
    QColor FForeColor{0, 255, 0};
    QColor FShadowColor{0, 128, 0};
    QColor FBackColor{0, 0, 0};
    int FScrollSpeed = kDefaultScrollSpeed;
    bool FDesignMode = false;

    QImage FGridPicture;
    QImage FDisplayPicture;
    WindowTimer FScrollTimer{this};
    int FScrollOffset = 0;
};

using TTextAlign = TChLed::TTextAlign;

} // namespace gemvalo
