#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// The record navigator: first, previous, next, last and the record position.
class GridNavigator : public QWidget
{
    Q_OBJECT
public:
    explicit GridNavigator(QWidget *parent = nullptr);

    void setPosition(int index, int count); // index 0-based, -1 when none
    QString positionText() const;

signals:
    void firstClicked();
    void priorClicked();
    void nextClicked();
    void lastClicked();

private:
    QToolButton *m_first = nullptr;
    QToolButton *m_prior = nullptr;
    QToolButton *m_next = nullptr;
    QToolButton *m_last = nullptr;
    QLabel *m_position = nullptr;
};
