#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

class QWidget;

namespace gemvalo {

// Moves a top-level window while a mouse button is held, as a press on a caption bar would: by
// the window system's own move where it offers one, otherwise by following the pointer's moves
// that reach the pressed widget (it holds the pointer while a button is down) until every
// button is released.
class WindowDrag : public QObject {
    Q_OBJECT

public:
    explicit WindowDrag(QWidget* window);

    // For a press that `pressed` has just received with the pointer at globalPosition.
    void start(QWidget* pressed, QPoint globalPosition);

    // True while the window follows the pointer by our own moves.
    bool following() const { return !m_pressed.isNull(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stop();

    QWidget* m_window;
    QPointer<QWidget> m_pressed;
    QPoint m_pressPosition;
    QPoint m_windowPosition;
};

} // namespace gemvalo
