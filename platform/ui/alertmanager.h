#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>

class AlertWindow;

// Shows sliding notices at the bottom right of the screen, stacking new ones above those
// still shown and closing the gaps when one leaves.
class AlertManager : public QObject
{
    Q_OBJECT
public:
    explicit AlertManager(QObject *parent = nullptr);
    ~AlertManager() override;

    // Returns at once; the notice lives on its own and closes itself.
    AlertWindow *show(const QString &caption, const QString &text, const QIcon &image = {});

    void setDisplayTime(int ms) { m_displayTime = ms; }
    int displayTime() const { return m_displayTime; }
    void setAnimationTime(int ms) { m_animationTime = ms; }
    int animationTime() const { return m_animationTime; }
    void setSpacing(int px) { m_spacing = px; }

    // The notices on screen, oldest first.
    QList<AlertWindow *> alerts() const;
    void closeAll();

signals:
    void alertClosed();

private:
    void restack();

    QList<QPointer<AlertWindow>> m_alerts;
    int m_displayTime = 10000;
    int m_animationTime = 100;
    int m_spacing = 6;
};
