/*
 * Draws a horizontal slider and turns mouse, wheel and key input into whole positions. Input
 * passes through positionAt or moveBy, or goes straight to an end, and arrives in setPosition,
 * which clamps, repaints and emits changed. thumbCentre and positionAt are opposite directions of
 * one mapping between pixels and positions, so a change to one needs its counterpart in the other.
 */
#include "ui/widgets/TrackBar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace gemvalo {

namespace {

constexpr int kTrackHeight = 4;
// Qt reports wheel turns in eighths of a degree, and a usual notch is 15 degrees: 15 * 8 = 120.
constexpr int kWheelNotch = 120;

// Takes one third of the strip, opaque only where the mask third is dark.
QImage maskedThird(const QImage& strip, int third, const QImage& mask)
{
    // The pictures are squares, so the height gives the side: third 2 of a strip 18 high starts at
    // x 36.
    const int side = strip.height();
    QImage picture = strip.copy(third * side, 0, side, side).convertToFormat(QImage::Format_ARGB32);
    if (strip.hasAlphaChannel())
        return picture;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Light mask pixels, grey 128 and up, become 0, which in ARGB32 is fully transparent.
            if (qGray(mask.pixel(x, y)) >= 128)
                picture.setPixel(x, y, 0);
        }
    }
    return picture;
}

} // namespace

TrackBar::TrackBar(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void TrackBar::setMinimum(int minimum)
{
    if (m_minimum == minimum)
        return;
    m_minimum = minimum;
    // Pushes the maximum up to keep the range above zero, as thumbCentre divides by it.
    if (m_maximum <= m_minimum)
        m_maximum = m_minimum + 1;
    if (m_position < m_minimum)
        setPosition(m_minimum);
    update();
}

void TrackBar::setMaximum(int maximum)
{
    maximum = std::max(maximum, m_minimum + 1);
    if (m_maximum == maximum)
        return;
    m_maximum = maximum;
    if (m_position > m_maximum)
        setPosition(m_maximum);
    update();
}

void TrackBar::setPosition(int position)
{
    // Compares before clamping: at 10 with a maximum of 10, a request for 12 stays at 10 yet emits
    // changed.
    if (position == m_position)
        return;
    m_position = std::clamp(position, m_minimum, m_maximum);
    update();
    emit changed();
}

void TrackBar::setPageSize(int pageSize)
{
    m_pageSize = std::max(1, pageSize);
}

void TrackBar::setTrackOffset(int offset)
{
    if (m_trackOffset == offset)
        return;
    m_trackOffset = std::max(0, offset);
    update();
}

void TrackBar::setFrameColor(const QColor& color)
{
    if (m_frameColor == color)
        return;
    m_frameColor = color;
    update();
}

void TrackBar::setThumbStrip(const QPixmap& strip)
{
    m_thumbStrip = strip;
    prepareThumbs();
    update();
}

void TrackBar::prepareThumbs()
{
    const QImage strip = m_thumbStrip.toImage();
    // Without three full squares both pictures are cleared, and paintEvent draws a plain rectangle
    // instead.
    if (strip.isNull() || strip.width() < 3 * strip.height()) {
        m_thumb = m_disabledThumb = QImage();
        return;
    }
    const int side = strip.height();
    const QImage mask = strip.copy(side, 0, side, side);
    m_thumb = maskedThird(strip, 0, mask);
    m_disabledThumb = maskedThird(strip, 2, mask);
}

QSize TrackBar::thumbSize() const
{
    return m_thumb.isNull() ? QSize(11, 18) : m_thumb.size();
}

int TrackBar::thumbCentre(int position) const
{
    const int left = m_trackOffset;
    const int span = std::max(0, width() - 2 * m_trackOffset);
    // Widened to 64 bits because the difference of two ints may not fit an int.
    const qint64 range = qint64{m_maximum} - m_minimum;
    // With width 120, offset 10 and range 0 to 10, position 3 gives 10 + 100 * 3 / 10 = 40.
    return left + static_cast<int>(span * (qint64{position} - m_minimum) / range);
}

QRect TrackBar::thumbRect() const
{
    const QSize size = thumbSize();
    return {thumbCentre(m_position) - size.width() / 2, (height() - size.height()) / 2,
            size.width(), size.height()};
}

int TrackBar::positionAt(int x) const
{
    // At least 1, because it is the divisor below even when the offsets use up the whole width.
    const int span = std::max(1, width() - 2 * m_trackOffset);
    const qint64 range = qint64{m_maximum} - m_minimum;
    const qint64 offset = std::clamp(x - m_trackOffset, 0, span);
    // Adding half the span rounds to the nearest position: with span 100 and range 10, offset 34
    // gives 390 / 100 = 3 and 35 gives 400 / 100 = 4.
    return m_minimum + static_cast<int>((offset * range + span / 2) / span);
}

void TrackBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int top = (height() - kTrackHeight) / 2;
    painter.setPen(m_frameColor);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline extends one pixel past the given width and height, hence each - 1.
    painter.drawRect(m_trackOffset, top, width() - 2 * m_trackOffset - 1, kTrackHeight - 1);

    const QRect thumb = thumbRect();
    const QImage& picture = isEnabled() ? m_thumb : m_disabledThumb;
    if (!picture.isNull()) {
        painter.drawImage(thumb.topLeft(), picture);
    } else {
        painter.setBrush(palette().button());
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawRect(thumb.adjusted(0, 0, -1, -1));
    }
}

void TrackBar::moveBy(int steps)
{
    // The user's moves stop at the ends instead of raising the clamped change.
    const qint64 target = qint64{m_position} + steps;
    setPosition(static_cast<int>(std::clamp<qint64>(target, m_minimum, m_maximum)));
}

void TrackBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    setPosition(positionAt(event->position().toPoint().x()));
}

void TrackBar::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        setPosition(positionAt(event->position().toPoint().x()));
}

void TrackBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

void TrackBar::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up: moveBy(-1); break;
    case Qt::Key_Right:
    case Qt::Key_Down: moveBy(1); break;
    case Qt::Key_PageUp: moveBy(-m_pageSize); break;
    case Qt::Key_PageDown: moveBy(m_pageSize); break;
    case Qt::Key_Home: setPosition(m_minimum); break;
    case Qt::Key_End: setPosition(m_maximum); break;
    // Returning here skips accept, so an unhandled key can go on to the parent widget.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void TrackBar::wheelEvent(QWheelEvent* event)
{
    m_wheelRemainder += event->angleDelta().y();
    const int steps = m_wheelRemainder / kWheelNotch;
    // Keeps the leftover part of a notch so that small deltas add up: three of 50 make 150, one
    // step with 30 kept. Division truncates toward zero, so the remainder keeps its sign when
    // turning down.
    m_wheelRemainder -= steps * kWheelNotch;
    if (steps != 0)
        moveBy(steps);
    event->accept();
}

} // namespace gemvalo
