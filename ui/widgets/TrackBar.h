#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

namespace gemvalo {

// A horizontal slider over a range of whole positions with a flat track and a picture thumb,
// drawn transparently over the background.
//
// Its change event follows the desktop control the window was designed with: setting the
// position it already has raises nothing; any other value is clamped into the range and raises
// changed(), even when the clamped value equals the old position.
class TrackBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(int position READ position WRITE setPosition)
    Q_PROPERTY(int pageSize READ pageSize WRITE setPageSize)
    Q_PROPERTY(int trackOffset READ trackOffset WRITE setTrackOffset)
    Q_PROPERTY(QColor frameColor READ frameColor WRITE setFrameColor)
    Q_PROPERTY(QPixmap thumbStrip READ thumbStrip WRITE setThumbStrip)

public:
    explicit TrackBar(QWidget* parent = nullptr);

    int minimum() const { return m_minimum; }
    void setMinimum(int minimum);
    int maximum() const { return m_maximum; }
    // The maximum stays at least one above the minimum; a position above a new maximum is pulled
    // down to it (which raises changed()).
    void setMaximum(int maximum);

    int position() const { return m_position; }
    void setPosition(int position);

    int pageSize() const { return m_pageSize; }
    void setPageSize(int pageSize);

    // Pixels kept free at each end of the track.
    int trackOffset() const { return m_trackOffset; }
    void setTrackOffset(int offset);

    QColor frameColor() const { return m_frameColor; }
    void setFrameColor(const QColor& color);

    // Three square pictures side by side: the thumb, its mask (black where the thumb is) and the
    // thumb's disabled look.
    QPixmap thumbStrip() const { return m_thumbStrip; }
    void setThumbStrip(const QPixmap& strip);

    // Where the thumb is drawn for the current position.
    QRect thumbRect() const;
    // The position whose thumb centre lies nearest to x.
    int positionAt(int x) const;

signals:
    void changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QSize thumbSize() const;
    int thumbCentre(int position) const;
    void prepareThumbs();
    void moveBy(int steps);

    int m_minimum = 0;
    int m_maximum = 10;
    int m_position = 0;
    int m_pageSize = 2;
    int m_trackOffset = 10;
    QColor m_frameColor{Qt::darkGray};
    QPixmap m_thumbStrip;
    QImage m_thumb;
    QImage m_disabledThumb;
    bool m_dragging = false;
    int m_wheelRemainder = 0;
};

} // namespace gemvalo
