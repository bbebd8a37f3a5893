#pragma once

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>

class QMouseEvent;
class QWidget;

// Moves a borderless window by a bar inside it. A press on the bar's own surface (not on a
// label or picture placed on it) is reported by pressed(); startMove() then hands the move to
// the window manager, or follows the mouse by hand when the window manager cannot do it.
class WindowDrag : public QObject
{
    Q_OBJECT
public:
    // With autoMove on, a left-button press starts the move by itself; owners that want their
    // own press handler turn it off and call startMove() from there.
    explicit WindowDrag(QWidget *bar, bool autoMove = true);

    QWidget *bar() const { return m_bar; }
    QWidget *window() const;
    bool isMovingByHand() const { return m_byHand; }

    // Starts moving the bar's window from the given global mouse position; answers true when
    // the window manager took the move over.
    bool startMove(const QPointF &globalPos);

    // Whether the window manager is asked first; off means the move always follows the mouse here.
    void setSystemMoveEnabled(bool enabled) { m_systemMove = enabled; }

signals:
    void pressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint &pos);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_bar;
    bool m_autoMove = true;
    bool m_systemMove = true;
    bool m_byHand = false;
    QPointF m_pressGlobal;
    QPoint m_windowStart;
};
