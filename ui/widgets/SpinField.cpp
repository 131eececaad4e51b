#include "SpinField.h"

#include "../Numbers.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

namespace gemvalo {

namespace {
constexpr int kWheelNotch = 120;
}

SpinField::SpinField(QWidget* parent) : QAbstractSpinBox(parent)
{
    lineEdit()->setReadOnly(true);
    setKeyboardTracking(false);
    lineEdit()->setText(formatFixed2(m_value));
}

void SpinField::setValue(double value)
{
    show(value);
}

void SpinField::setMinimum(double minimum)
{
    m_minimum = minimum;
    show(m_value);
}

void SpinField::setMaximum(double maximum)
{
    m_maximum = maximum;
    show(m_value);
}

void SpinField::show(double value)
{
    if (value > m_maximum)
        value = m_maximum;
    if (value < m_minimum)
        value = m_minimum;
    const QString text = formatFixed2(value);
    if (text == lineEdit()->text())
        return;
    lineEdit()->setText(text);
    m_value = parseDecimal(text).value_or(0);
    update();
    emit changed();
}

void SpinField::stepBy(int steps)
{
    show(m_value + steps * m_increment);
}

QAbstractSpinBox::StepEnabled SpinField::stepEnabled() const
{
    StepEnabled enabled = StepNone;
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
    case Qt::Key_PageUp: show(m_value + m_pageSize); break;
    case Qt::Key_PageDown: show(m_value - m_pageSize); break;
    default: QAbstractSpinBox::keyPressEvent(event); return;
    }
    event->accept();
}

void SpinField::wheelEvent(QWheelEvent* event)
{
    m_wheelRemainder += event->angleDelta().y();
    const int steps = m_wheelRemainder / kWheelNotch;
    m_wheelRemainder -= steps * kWheelNotch;
    if (steps != 0) {
        const double step =
            event->modifiers().testFlag(Qt::ControlModifier) ? m_pageSize : m_increment;
        show(m_value + steps * step);
    }
    event->accept();
}

} // namespace gemvalo
