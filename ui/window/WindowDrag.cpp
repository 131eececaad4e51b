/*
 * Moves a window with the mouse, leaving the job to the window system where it can. Otherwise
 * start records the pointer and window positions and installs an event filter on the pressed
 * widget, which moves the window until stop removes it.
 */
#include "ui/window/WindowDrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace gemvalo {

WindowDrag::WindowDrag(QWidget* window) : QObject(window), m_window(window)
{}

void WindowDrag::start(QWidget* pressed, QPoint globalPosition)
{
    // Ends an earlier drag first, so its filter does not stay on the old widget.
    stop();
    if (QWindow* handle = m_window->windowHandle(); handle && handle->startSystemMove())
        return;
    m_pressed = pressed;
    m_pressPosition = globalPosition;
    m_windowPosition = m_window->pos();
    pressed->installEventFilter(this);
}

void WindowDrag::stop()
{
    if (m_pressed)
        m_pressed->removeEventFilter(this);
    m_pressed = nullptr;
}

bool WindowDrag::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_pressed)
        return false;
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* move = static_cast<QMouseEvent*>(event);
        if (move->buttons() == Qt::NoButton) {
            // The release went elsewhere (the pointer was taken away meanwhile).
            stop();
            break;
        }
        // Global coordinates are needed because the widget travels with the window. Window at 100,
        // press at 300, pointer at 320: the window goes to 120.
        m_window->move(m_windowPosition + move->globalPosition().toPoint() - m_pressPosition);
        break;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
            stop();
        break;
    case QEvent::Hide: stop(); break;
    default: break;
    }
    return false;
}

} // namespace gemvalo
