#pragma once

#include <QAbstractSpinBox>
#include <QColor>

namespace gemvalo {

// A number field with spin buttons that the user cannot type into: the value changes only by its
// buttons, the Up and Down keys (one step), Page Up and Page Down (one page step) and the wheel
// (one step, a page step with Ctrl held). Every value is clamped into the range and shown in
// fixed-point form; the value is read back from that text. changed() is raised whenever the
// shown text changes, also when the program sets a value, and never for a value that gives the
// same text.
class SpinField : public QAbstractSpinBox {
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue)
    Q_PROPERTY(double minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(double maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(double increment READ increment WRITE setIncrement)
    Q_PROPERTY(double pageSize READ pageSize WRITE setPageSize)
    Q_PROPERTY(QColor frameColor READ frameColor WRITE setFrameColor)

public:
    explicit SpinField(QWidget* parent = nullptr);

    double value() const { return m_value; }
    void setValue(double value);

    double minimum() const { return m_minimum; }
    void setMinimum(double minimum);
    double maximum() const { return m_maximum; }
    // The value is clamped and shown anew against the new range.
    void setMaximum(double maximum);

    double increment() const { return m_increment; }
    void setIncrement(double increment) { m_increment = increment; }
    double pageSize() const { return m_pageSize; }
    void setPageSize(double pageSize) { m_pageSize = pageSize; }

    // A flat one-pixel frame in this colour, around flat spin buttons.
    QColor frameColor() const { return m_frameColor; }
    void setFrameColor(const QColor& color);

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& position) const override;
    void fixup(QString& input) const override;

signals:
    void changed();

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void display(double value);

    double m_value = 0;
    double m_minimum = 0;
    double m_maximum = 100;
    double m_increment = 0.01;
    double m_pageSize = 10;
    QColor m_frameColor{Qt::darkGray};
    int m_wheelRemainder = 0;
};

} // namespace gemvalo
