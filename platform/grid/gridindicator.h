#pragma once

#include <QWidget>

class QTreeView;

// The row indicator at the left of a grid view: a grey column that marks the focused row.
class GridIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit GridIndicator(QTreeView *view, QWidget *parent = nullptr);

    QSize sizeHint() const override { return QSize(14, 100); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTreeView *m_view;
};
