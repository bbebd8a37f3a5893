#include "client/base/screenbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

ScreenBar::ScreenBar(QWidget *screen, const QString &objectName, const QString &title)
    : m_bar(new QWidget(screen))
{
    m_bar->setObjectName(objectName);
    m_bar->setAttribute(Qt::WA_StyledBackground);
    m_bar->setStyleSheet(QStringLiteral("#%1 { background: rgb(45, 62, 80); }"
                                        "#%1 QLabel { color: white; font-size: 18px; font-weight: bold; }"
                                        "#%1 QPushButton { color: white; background: rgb(62, 84, 107);"
                                        " border: none; padding: 6px 14px; font-weight: bold; }"
                                        "#%1 QPushButton:hover { background: rgb(80, 108, 138); }")
                             .arg(objectName));
    m_layout = new QHBoxLayout(m_bar);
    m_layout->setContentsMargins(12, 6, 8, 6);
    m_layout->addWidget(new QLabel(title, m_bar));
    m_layout->addStretch();
}

QPushButton *ScreenBar::addButton(const QString &objectName, const QString &text, const QIcon &icon)
{
    auto button = new QPushButton(text, m_bar);
    button->setObjectName(objectName);
    button->setIcon(icon);
    // The bar's buttons never take the focus from the lists.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    m_layout->addWidget(button);
    return button;
}
