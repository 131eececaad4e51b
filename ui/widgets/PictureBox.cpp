/*
 * Shows a picture and turns raw mouse events into signals. Setters keep the original in m_picture,
 * and updateDrawn derives m_drawn from it, keyed if transparent, so painting does no pixel work.
 * Both paintEvent and rendered go through draw and therefore show the same picture.
 */
#include "ui/widgets/PictureBox.h"

#include <QMouseEvent>
#include <QPainter>

namespace gemvalo {

QImage keyOutBottomLeftColour(const QImage& image)
{
    if (image.isNull())
        return image;
    // This format makes each pixel one QRgb, which the cast on the scan lines below depends on.
    QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb key =
        qRgb(qRed(keyed.pixel(0, keyed.height() - 1)), qGreen(keyed.pixel(0, keyed.height() - 1)),
             qBlue(keyed.pixel(0, keyed.height() - 1)));
    for (int y = 0; y < keyed.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x) {
            // Alpha is masked out, so a half-transparent pixel of the key colour is cleared too.
            if ((line[x] & RGB_MASK) == (key & RGB_MASK))
                line[x] = 0;
        }
    }
    return keyed;
}

PictureBox::PictureBox(QWidget* parent) : QWidget(parent)
{
    // Without tracking, Qt reports moves only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
}

void PictureBox::setPicture(const QPixmap& picture)
{
    setImage(picture.toImage());
}

void PictureBox::setImage(const QImage& image)
{
    m_picture = image;
    updateDrawn();
}

void PictureBox::setStretch(bool stretch)
{
    if (m_stretch == stretch)
        return;
    m_stretch = stretch;
    // Stretching affects only how m_drawn is painted, so a repaint is enough.
    update();
}

void PictureBox::setTransparent(bool transparent)
{
    if (m_transparent == transparent)
        return;
    m_transparent = transparent;
    updateDrawn();
}

void PictureBox::updateDrawn()
{
    m_drawn = m_transparent ? keyOutBottomLeftColour(m_picture) : m_picture;
    update();
}

void PictureBox::draw(QPainter& painter) const
{
    if (m_drawn.isNull())
        return;
    if (m_stretch)
        painter.drawImage(rect(), m_drawn);
    else
        painter.drawImage(QPoint(0, 0), m_drawn);
}

QImage PictureBox::rendered() const
{
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter);
    return image;
}

void PictureBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    draw(painter);
}

void PictureBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_leftPressed = true;
    emit mouseDown(event->button(), event->modifiers(), event->position().toPoint());
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_leftPressed)
        return;
    // Cleared before the position is checked, so a press released outside the box leaves nothing
    // behind that a later release could complete.
    m_leftPressed = false;
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

void PictureBox::mouseMoveEvent(QMouseEvent* event)
{
    emit mouseMove(event->modifiers(), event->position().toPoint());
}

} // namespace gemvalo
