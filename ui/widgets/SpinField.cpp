/*
 * Implements a number field in which the shown text decides the value. Setters, keys, wheel and
 * spin buttons all end in display, which clamps, formats, reads the value back from the text and
 * raises changed. Typing is blocked by the read-only line edit and by validate.
 */
#include "ui/widgets/SpinField.h"

#include "ui/rules/Numbers.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionSpinBox>
#include <QWheelEvent>

#include <algorithm>

namespace gemvalo {

namespace {

constexpr int kWheelNotch = 120;

void drawFlatButton(QPainter& painter, const QRect& area, bool up, bool enabled, bool pressed,
                    const QPalette& palette)
{
    painter.fillRect(area, pressed ? palette.mid() : palette.button());
    const QColor arrow =
        palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    const QPointF centre = QRectF(area).center();
    // Half the arrow's width, at least 2. A 15 by 9 button gives 3, so the tip lies 1.5 from the
    // centre and the base 1.5 on the other side.
    const qreal half = std::max<qreal>(2, std::min(area.width(), area.height()) / 3.0);
    const qreal tip = up ? -half / 2 : half / 2;
    const QPointF triangle[] = {{centre.x() - half, centre.y() - tip},
                                {centre.x() + half, centre.y() - tip},
                                {centre.x(), centre.y() + tip}};
    painter.setPen(Qt::NoPen);
    painter.setBrush(arrow);
    painter.drawPolygon(triangle, 3);
}

} // namespace

SpinField::SpinField(QWidget* parent) : QAbstractSpinBox(parent)
{
    lineEdit()->setReadOnly(true);
    setKeyboardTracking(false);
    // Set directly, so construction raises no signal and display has a text to compare with.
    lineEdit()->setText(formatFixed2(m_value));
}

void SpinField::setValue(double value)
{
    display(value);
}

void SpinField::setMinimum(double minimum)
{
    m_minimum = minimum;
    display(m_value);
}

void SpinField::setMaximum(double maximum)
{
    m_maximum = maximum;
    display(m_value);
}

void SpinField::display(double value)
{
    if (value > m_maximum)
        value = m_maximum;
    // Tested last, so the minimum wins if the two limits ever cross.
    if (value < m_minimum)
        value = m_minimum;
    const QString text = formatFixed2(value);
    // Also ends loops between the field and a handler that sets it again.
    if (text == lineEdit()->text())
        return;
    lineEdit()->setText(text);
    // Stored before the signal, so handlers read the new value.
    m_value = parseDecimal(text).value_or(0);
    update();
    emit changed();
}

void SpinField::setFrameColor(const QColor& color)
{
    if (m_frameColor == color)
        return;
    m_frameColor = color;
    update();
}

void SpinField::stepBy(int steps)
{
    display(m_value + steps * m_increment);
}

QAbstractSpinBox::StepEnabled SpinField::stepEnabled() const
{
    StepEnabled enabled = StepNone;
    // The texts are compared too, because a limit may be finer than the display: at a maximum of
    // 5.30000019, a value of 5.3 already looks full.
    if (m_value < m_maximum && formatFixed2(m_value) != formatFixed2(m_maximum))
        enabled |= StepUpEnabled;
    if (m_value > m_minimum && formatFixed2(m_value) != formatFixed2(m_minimum))
        enabled |= StepDownEnabled;
    return enabled;
}

QValidator::State SpinField::validate(QString& input, int&) const
{
    return input == lineEdit()->text() ? QValidator::Acceptable : QValidator::Invalid;
}

void SpinField::fixup(QString& input) const
{
    input = lineEdit()->text();
}

void SpinField::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_PageUp: display(m_value + m_pageSize); break;
    case Qt::Key_PageDown: display(m_value - m_pageSize); break;
    // Returns early, leaving the base class to accept or ignore the event.
    default: QAbstractSpinBox::keyPressEvent(event); return;
    }
    event->accept();
}

void SpinField::wheelEvent(QWheelEvent* event)
{
    // Small deltas add up: three of 50 make 150, which gives one step and keeps 30. Division
    // truncates toward zero, so scrolling down mirrors this.
    m_wheelRemainder += event->angleDelta().y();
    const int steps = m_wheelRemainder / kWheelNotch;
    m_wheelRemainder -= steps * kWheelNotch;
    if (steps != 0) {
        const double step =
            event->modifiers().testFlag(Qt::ControlModifier) ? m_pageSize : m_increment;
        display(m_value + steps * step);
    }
    event->accept();
}

void SpinField::paintEvent(QPaintEvent*)
{
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const bool sunken = option.state.testFlag(QStyle::State_Sunken);
    for (const bool up : {true, false}) {
        const auto control = up ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown;
        const QRect area = style()->subControlRect(QStyle::CC_SpinBox, &option, control, this);
        const bool enabled = option.stepEnabled.testFlag(up ? StepUpEnabled : StepDownEnabled);
        drawFlatButton(painter, area, up, enabled,
                       sunken && option.activeSubControls.testFlag(control), palette());
    }
    painter.setPen(m_frameColor);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel past its rectangle's size, hence the reduction by 1.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace gemvalo
