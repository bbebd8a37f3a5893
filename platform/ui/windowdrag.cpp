/*
 * Filters the bar's mouse events: a press on the bar emits pressed() and, with autoMove, starts a
 * move. startMove() asks the window manager first. Otherwise it sets a by-hand state, and later
 * move and release events on the bar follow that state until the left button is up.
 */
#include "windowdrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

WindowDrag::WindowDrag(QWidget *bar, bool autoMove)
    : QObject(bar)
    , m_bar(bar)
    , m_autoMove(autoMove)
{
    bar->installEventFilter(this);
}

QWidget *WindowDrag::window() const
{
    // The bar is held by QPointer, so once it is deleted this gives null and startMove() does
    // nothing.
    return m_bar ? m_bar->window() : nullptr;
}

bool WindowDrag::startMove(const QPointF &globalPos)
{
    QWidget *win = window();
    if (!win)
        return false;
    // Whoever holds the mouse would keep the events the window manager needs.
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();

    if (m_systemMove) {
        if (QWindow *handle = win->windowHandle(); handle && handle->startSystemMove()) {
            m_byHand = false;
            return true;
        }
    }
    m_byHand = true;
    m_pressGlobal = globalPos;
    // Hand mode records the press point and the window position; each move then shifts the window
    // by the mouse's travel.
    m_windowStart = win->pos();
    return false;
}

bool WindowDrag::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_bar)
        return false;

    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *me = static_cast<QMouseEvent *>(event);
        // A press that a label or picture on the bar let through is not a press on the bar.
        if (m_bar->childAt(me->position().toPoint()))
            return true;
        // Double clicks are swallowed, so they start neither a move nor a pressed() report.
        if (event->type() == QEvent::MouseButtonDblClick)
            return true;
        const QPointF global = me->globalPosition();
        emit pressed(me->button(), me->modifiers(), me->position().toPoint());
        if (m_autoMove && me->button() == Qt::LeftButton && !m_byHand)
            startMove(global);
        return true;
    }
    case QEvent::MouseMove:
        if (m_byHand) {
            auto *me = static_cast<QMouseEvent *>(event);
            // A move without the left button means the release was missed, so hand mode ends
            // there.
            if (!(me->buttons() & Qt::LeftButton)) {
                m_byHand = false;
                return false;
            }
            if (QWidget *win = window())
                win->move(m_windowStart + (me->globalPosition() - m_pressGlobal).toPoint());
            return true;
        }
        return false;
    case QEvent::MouseButtonRelease:
        if (m_byHand && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_byHand = false;
            return true;
        }
        return false;
    default:
        return false;
    }
}
