/*
 * Builds the ribbon as a tab bar above a fixed-height stack of pages. Tab i shows page i because
 * addTab() adds each tab and its page together. Each page is a horizontal row ending in a stretch,
 * and addGroup() puts each RibbonGroup, followed by a separator, before that stretch. The lookups
 * walk the pages' groups and the buttons each group recorded, and the tab bar's currentChanged
 * drives both the page switch and this widget's own signal.
 */
#include "ribbon.h"

#include "ribbongroup.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Light look with a blue accent, as the desktop office suites of the day.
const char *const ribbonStyle = R"(
Ribbon { background: #ffffff; }
Ribbon QTabBar { background: #ffffff; border: none; }
Ribbon QTabBar::tab {
    font-family: "Segoe UI"; font-size: 12px; color: #444444;
    background: transparent; border: 1px solid transparent; border-bottom: none;
    padding: 5px 16px 5px 16px; margin-right: 1px; margin-top: 3px;
}
Ribbon QTabBar::tab:hover:!selected { color: #2b579a; }
Ribbon QTabBar::tab:selected {
    color: #2b579a; background: #ffffff;
    border-color: #d5d5d5; border-top: 2px solid #2b579a;
}
Ribbon QStackedWidget#ribbonPages { background: #ffffff; border-top: 1px solid #d5d5d5; border-bottom: 1px solid #d5d5d5; }
Ribbon QFrame#ribbonSeparator { background: #e1e1e1; }
RibbonGroup { background: transparent; }
RibbonGroup QLabel#ribbonGroupCaption { font-family: "Segoe UI"; font-size: 11px; color: #777777; }
RibbonGroup QToolButton {
    font-family: "Segoe UI"; font-size: 12px; color: #262626;
    border: 1px solid transparent; border-radius: 2px; padding: 2px 4px 2px 4px;
}
RibbonGroup QToolButton:hover { background: #cde6f7; border-color: #92c0e0; }
RibbonGroup QToolButton:pressed { background: #92c0e0; border-color: #2b579a; }
RibbonGroup QToolButton:disabled { color: #a0a0a0; }
)";

} // namespace

Ribbon::Ribbon(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    // The sheet is set on the ribbon itself, so its RibbonGroup and QToolButton rules reach the
    // groups and buttons placed inside it.
    setStyleSheet(QString::fromLatin1(ribbonStyle));
    // A fixed vertical policy keeps the ribbon at its own height when the window grows.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(6, 0, 6, 0);
    m_tabs = new QTabBar(this);
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    m_tabs->setFocusPolicy(Qt::NoFocus);
    m_tabs->setCursor(Qt::PointingHandCursor);
    tabRow->addWidget(m_tabs);
    tabRow->addStretch(1);
    column->addLayout(tabRow);

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("ribbonPages"));
    m_pages->setAttribute(Qt::WA_StyledBackground);
    m_pages->setFixedHeight(92);
    column->addWidget(m_pages);

    // When the tab bar empties, the index is -1: no page is switched, but the signal still goes
    // out.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int tab) {
        if (tab >= 0 && tab < m_pages->count())
            m_pages->setCurrentIndex(tab);
        emit currentChanged(tab);
    });
}

int Ribbon::addTab(const QString &caption)
{
    auto *page = new QWidget(m_pages);
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(0);
    // The stretch is the page's only item to start with; addGroup() relies on it staying last.
    row->addStretch(1);
    m_pages->addWidget(page);
    const int index = m_tabs->addTab(caption);
    // The first tab is the active one until someone chooses another.
    if (m_tabs->count() == 1) {
        m_tabs->setCurrentIndex(0);
        m_pages->setCurrentIndex(0);
    }
    return index;
}

RibbonGroup *Ribbon::addGroup(int tab, const QString &caption)
{
    // An index with no page gives null, and nothing is added.
    QWidget *page = m_pages->widget(tab);
    if (!page)
        return nullptr;
    // The cast holds for pages made by addTab(), whose layout is the row built there.
    auto *row = static_cast<QHBoxLayout *>(page->layout());
    auto *group = new RibbonGroup(caption, page);
    auto *separator = new QFrame(page);
    separator->setObjectName(QStringLiteral("ribbonSeparator"));
    separator->setFixedWidth(1);
    separator->setContentsMargins(0, 6, 0, 6);
    // Keep the closing stretch last.
    const int at = row->count() - 1;
    row->insertWidget(at, group);
    row->insertWidget(at + 1, separator);
    return group;
}

int Ribbon::count() const
{
    return m_tabs->count();
}

QString Ribbon::tabCaption(int tab) const
{
    return m_tabs->tabText(tab);
}

QList<RibbonGroup *> Ribbon::groups(int tab) const
{
    QWidget *page = m_pages->widget(tab);
    // Only direct children of the page are searched, so neither the separators nor the groups' own
    // buttons are taken for groups.
    return page ? page->findChildren<RibbonGroup *>(Qt::FindDirectChildrenOnly) : QList<RibbonGroup *>();
}

QList<QToolButton *> Ribbon::buttons() const
{
    QList<QToolButton *> all;
    for (int tab = 0; tab < count(); ++tab)
        for (RibbonGroup *group : groups(tab))
            all += group->buttons();
    return all;
}

QToolButton *Ribbon::button(const QString &caption) const
{
    // Captions are compared exactly; with duplicates, the first in tab and group order wins.
    for (QToolButton *b : buttons())
        if (b->text() == caption)
            return b;
    return nullptr;
}

int Ribbon::tabOf(const QToolButton *button) const
{
    for (int tab = 0; tab < count(); ++tab)
        for (RibbonGroup *group : groups(tab))
            if (group->buttons().contains(const_cast<QToolButton *>(button)))
                return tab;
    return -1;
}

int Ribbon::currentIndex() const
{
    return m_tabs->currentIndex();
}

void Ribbon::setCurrentIndex(int tab)
{
    // Setting the tab bar's index fires its currentChanged, which switches the page and emits this
    // widget's signal.
    m_tabs->setCurrentIndex(tab);
}
