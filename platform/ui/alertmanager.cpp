/*
 * Keeps the shown notices in creation order as guarded pointers and places each new one above
 * those still shown. show() either counts a repeat on an equal notice or creates one, wires its
 * closed signal back here and sets it sliding in; when a notice closes, restack() moves the rest
 * down to close the gap.
 */
#include "alertmanager.h"

#include "alertwindow.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

AlertManager::AlertManager(QObject *parent)
    : QObject(parent)
{ }

// Pointers already nulled by a notice that deleted itself are skipped.
AlertManager::~AlertManager()
{
    // Notices are top-level windows; they do not outlive their manager.
    for (const auto &alert : std::as_const(m_alerts))
        if (alert)
            delete alert.data();
}

AlertWindow *AlertManager::show(const QString &caption, const QString &text, const QIcon &image)
{
    // A burst of the same notice (one failure per order of a tracking run) shows once, counted.
    for (AlertWindow *shown : alerts()) {
        if (!shown->isDismissing() && shown->caption() == caption && shown->text() == text
            && shown->showsImage(image)) {
            shown->repeat();
            return shown;
        }
    }
    auto *alert = new AlertWindow(caption, text, image);
    alert->setDisplayTime(m_displayTime);
    alert->setAnimationTime(m_animationTime);
    connect(alert, &AlertWindow::closed, this, [this](AlertWindow *gone) {
        // Drops the closed notice together with any pointer already nulled.
        m_alerts.removeIf([gone](const QPointer<AlertWindow> &a) { return !a || a == gone; });
        restack();
        emit alertClosed();
    });
    m_alerts.append(alert);

    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // The new notice's bottom edge goes one spacing above the highest target among the others, or
    // one spacing above the bottom of the screen when it is alone.
    const auto stackBottom = [&] {
        int bottom = area.bottom() - m_spacing;
        for (const auto &other : std::as_const(m_alerts))
            if (other && other != alert)
                bottom = qMin(bottom, other->target().y() - m_spacing);
        return bottom;
    };
    int bottom = stackBottom();
    // The pile never climbs off the screen: the oldest notices make room for the new one.
    for (qsizetype guard = m_alerts.size(); guard > 0 && bottom - alert->height() + 1 < area.top(); --guard) {
        const auto oldest = std::find_if(m_alerts.cbegin(), m_alerts.cend(),
                                         [alert](const QPointer<AlertWindow> &a) { return a && a != alert; });
        if (oldest == m_alerts.cend())
            break;
        (*oldest)->close();
        bottom = stackBottom();
    }
    // With a right edge of 1279, spacing 6 and width 300, x is 974, so the notice's right edge
    // sits at 1273.
    alert->popup(QPoint(area.right() - m_spacing - alert->width() + 1, bottom - alert->height() + 1));
    return alert;
}

QList<AlertWindow *> AlertManager::alerts() const
{
    QList<AlertWindow *> list;
    for (const auto &alert : m_alerts)
        if (alert)
            list.append(alert);
    return list;
}

void AlertManager::closeAll()
{
    for (AlertWindow *alert : alerts())
        alert->close();
}

void AlertManager::restack()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // Oldest first from the bottom: with bottom at 793 and a height of 80 the first goes to y 714,
    // and the next bottom is 708.
    int bottom = area.bottom() - m_spacing;
    for (AlertWindow *alert : alerts()) {
        if (alert->isDismissing())
            continue;
        alert->moveTo(QPoint(area.right() - m_spacing - alert->width() + 1, bottom - alert->height() + 1));
        bottom = bottom - alert->height() + 1 - m_spacing;
    }
}
