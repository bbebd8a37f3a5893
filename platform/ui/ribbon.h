#pragma once

#include <QWidget>

class QStackedWidget;
class QTabBar;
class QToolButton;
class RibbonGroup;

// The main window's ribbon: a row of tabs, each showing a page of button groups.
class Ribbon : public QWidget
{
    Q_OBJECT
public:
    explicit Ribbon(QWidget *parent = nullptr);

    int addTab(const QString &caption);
    RibbonGroup *addGroup(int tab, const QString &caption);

    int count() const;
    QString tabCaption(int tab) const;
    QList<RibbonGroup *> groups(int tab) const;
    // Every large button of every tab, in tab and group order.
    QList<QToolButton *> buttons() const;
    // The button with this caption, or null.
    QToolButton *button(const QString &caption) const;
    // The tab whose page holds the button, or -1.
    int tabOf(const QToolButton *button) const;

    int currentIndex() const;
    void setCurrentIndex(int tab);
    QTabBar *tabBar() const { return m_tabs; }

signals:
    void currentChanged(int tab);

private:
    QTabBar *m_tabs = nullptr;
    QStackedWidget *m_pages = nullptr;
};
