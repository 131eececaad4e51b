#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace gemvalo {

// A picture drawn on the window, or without a picture a hot area that draws nothing and only
// takes the pointer. The picture is drawn at the top-left corner, or stretched to the box; a
// transparent picture lets the background show where it has the colour of its bottom-left pixel.
// The pointer's hint is the widget's tool tip, its cursor the widget's cursor.
class PictureBox : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QPixmap picture READ picture WRITE setPicture)
    Q_PROPERTY(bool stretch READ stretch WRITE setStretch)
    Q_PROPERTY(bool transparent READ transparent WRITE setTransparent)

public:
    explicit PictureBox(QWidget* parent = nullptr);

    QPixmap picture() const { return QPixmap::fromImage(m_picture); }
    const QImage& image() const { return m_picture; }
    void setPicture(const QPixmap& picture);
    void setImage(const QImage& image);
    bool hasPicture() const { return !m_picture.isNull(); }

    bool stretch() const { return m_stretch; }
    void setStretch(bool stretch);

    bool transparent() const { return m_transparent; }
    void setTransparent(bool transparent);

    // What the box shows, at its own size: a test reads pixels here instead of grabbing.
    QImage rendered() const;

signals:
    // A left press and release over the box.
    void clicked();
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint position);
    // Every pointer move over the box, with or without a button held.
    void mouseMove(Qt::KeyboardModifiers modifiers, QPoint position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void updateDrawn();
    void draw(QPainter& painter) const;

    QImage m_picture;
    QImage m_drawn; // m_picture with its transparent colour keyed out
    bool m_stretch = false;
    bool m_transparent = false;
    bool m_leftPressed = false;
};

// The picture with every pixel of its bottom-left pixel's colour made fully transparent.
QImage keyOutBottomLeftColour(const QImage& image);

} // namespace gemvalo
