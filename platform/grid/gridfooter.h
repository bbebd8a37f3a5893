#pragma once

#include "gridstyles.h"

#include <QWidget>

class GridModel;
class QHeaderView;

// The footer row under a grid view: each column's summary text under its header section.
class GridFooter : public QWidget
{
    Q_OBJECT
public:
    GridFooter(GridModel *model, QHeaderView *header, const GridStyles *styles, QWidget *parent = nullptr);

    void setLeftOffset(int offset);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    GridModel *m_model;
    QHeaderView *m_header;
    const GridStyles *m_styles;
    int m_leftOffset = 0;
};
