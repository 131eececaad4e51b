/*
 * Keeps a widget's geometry fitted to its text. Changes of text, alignment or font all lead to
 * adjustBounds, which takes the size from sizeHint, and painting then draws the text inside that
 * rectangle. Setters return early on an unchanged value, which avoids needless layout and
 * repaints.
 */
#include "ui/widgets/TextLabel.h"

#include <QEvent>
#include <QPainter>

namespace gemvalo {

TextLabel::TextLabel(QWidget* parent) : QWidget(parent)
{}

void TextLabel::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    // Must follow the assignment, since sizeHint measures m_text.
    adjustBounds();
    update();
}

void TextLabel::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void TextLabel::setRightAligned(bool rightAligned)
{
    if (m_rightAligned == rightAligned)
        return;
    m_rightAligned = rightAligned;
    adjustBounds();
    update();
}

void TextLabel::setBold(bool bold)
{
    if (font().bold() == bold)
        return;
    QFont f = font();
    f.setBold(bold);
    // No resize is needed here: setFont raises FontChange, and changeEvent refits the bounds.
    setFont(f);
}

QSize TextLabel::sizeHint() const
{
    // An empty label is as large as a space, so it keeps a height and a place to click.
    const QFontMetrics metrics = fontMetrics();
    const QString measured = m_text.isEmpty() ? QStringLiteral(" ") : m_text;
    return {metrics.horizontalAdvance(measured), metrics.height()};
}

void TextLabel::adjustBounds()
{
    const QSize size = sizeHint();
    const QRect bounds = geometry();
    // The right edge is x plus width: at x 100 and width 50, a text 30 wide moves the label to x
    // 120.
    if (m_rightAligned)
        setGeometry(bounds.x() + bounds.width() - size.width(), bounds.y(), size.width(),
                    size.height());
    else
        resize(size);
}

void TextLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    painter.drawText(rect(), (m_rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop,
                     m_text);
}

void TextLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        adjustBounds();
    QWidget::changeEvent(event);
}

} // namespace gemvalo
