#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

// A group of large buttons on a ribbon page, with its caption underneath.
class RibbonGroup : public QWidget
{
    Q_OBJECT
public:
    explicit RibbonGroup(const QString &caption, QWidget *parent = nullptr);

    QString caption() const;
    // A large button: a 32 x 32 picture over its caption.
    QToolButton *addLargeButton(const QString &caption, const QIcon &icon, const QString &objectName = {});
    QList<QToolButton *> buttons() const { return m_buttons; }

private:
    QHBoxLayout *m_buttonRow = nullptr;
    QLabel *m_caption = nullptr;
    QList<QToolButton *> m_buttons;
};
