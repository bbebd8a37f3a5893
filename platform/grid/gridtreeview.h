#pragma once

#include "griddelegate.h"
#include "gridmodel.h"

#include <QTreeView>

// The row area of a grid view: data rows, group rows drawn across the whole width, nested
// detail tables under expanded master rows, and the empty text.
class GridTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit GridTreeView(QWidget *parent = nullptr);

    void setGridModel(GridModel *model);
    GridModel *gridModel() const { return m_model; }
    GridDelegate *gridDelegate() const { return m_delegate; }
    void setEmptyText(const QString &text);
    QString emptyText() const { return m_emptyText; }

signals:
    void rowsLaidOut();

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                 const QModelIndex &index) const override;
    void paintEvent(QPaintEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    GridModel *m_model = nullptr;
    GridDelegate *m_delegate = nullptr;
    QString m_emptyText;
};
