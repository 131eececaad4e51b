#pragma once

#include <QColor>
#include <QWidget>

namespace gemvalo {

// A transparent one-line label that sizes itself to its text. A right-aligned label keeps its
// right edge where the design put it and grows to the left.
class TextLabel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(bool rightAligned READ rightAligned WRITE setRightAligned)

public:
    explicit TextLabel(QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);

    // The font colour; an invalid colour draws in the palette's window-text colour.
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    bool rightAligned() const { return m_rightAligned; }
    void setRightAligned(bool rightAligned);

    bool isBold() const { return font().bold(); }
    // Changes the weight of the label's font and nothing else.
    void setBold(bool bold);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void adjustBounds();

    QString m_text;
    QColor m_color;
    bool m_rightAligned = false;
};

} // namespace gemvalo
