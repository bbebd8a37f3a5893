#pragma once

#include <QIcon>
#include <QString>

class QHBoxLayout;
class QPushButton;
class QWidget;

// The dark bar at the top of the business screens: the title on the left, the screen's
// buttons on the right, in the order they are added.
class ScreenBar
{
public:
    ScreenBar(QWidget *screen, const QString &objectName, const QString &title);

    QWidget *widget() const { return m_bar; }
    QPushButton *addButton(const QString &objectName, const QString &text, const QIcon &icon);

private:
    QWidget *m_bar = nullptr;
    QHBoxLayout *m_layout = nullptr;
};
