/*
 * Lays a group out as a row of buttons over a caption label. addLargeButton() adds each button to
 * the row and to a list that Ribbon reads for its lookups.
 */
#include "ribbongroup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

RibbonGroup::RibbonGroup(const QString &caption, QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 3, 4, 2);
    column->setSpacing(0);

    m_buttonRow = new QHBoxLayout;
    m_buttonRow->setContentsMargins(0, 0, 0, 0);
    m_buttonRow->setSpacing(2);
    // The stretch factor gives the row all the spare height, leaving the caption at the bottom.
    column->addLayout(m_buttonRow, 1);

    m_caption = new QLabel(caption, this);
    m_caption->setObjectName(QStringLiteral("ribbonGroupCaption"));
    m_caption->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    column->addWidget(m_caption);
}

QString RibbonGroup::caption() const
{
    return m_caption->text();
}

QToolButton *RibbonGroup::addLargeButton(const QString &caption, const QIcon &icon, const QString &objectName)
{
    auto *button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setText(caption);
    button->setIcon(icon);
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumWidth(62);
    // An expanding vertical policy lets the button fill the row's height; the minimum width keeps
    // short captions from making narrow buttons.
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    button->setProperty("ribbonLarge", true);
    m_buttonRow->addWidget(button);
    // The list keeps the buttons in the order they were added.
    m_buttons.append(button);
    return button;
}
