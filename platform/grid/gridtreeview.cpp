/*
 * Draws the rows of the grid. Data rows are painted by the base tree view through the grid
 * delegate. Detail rows get only a background band, and group rows get one bold caption across the
 * full width beside their expand button. The view asks the GridModel for each row's kind, group
 * level and caption. It also paints the empty text when the model has no top-level rows, and
 * signals after every scroll so that the row indicator can follow.
 */
#include "gridtreeview.h"

#include <QHeaderView>
#include <QPainter>

GridTreeView::GridTreeView(QWidget *parent)
    : QTreeView(parent)
    , m_delegate(new GridDelegate(this))
{
    setItemDelegate(m_delegate);
    // GridView turns uniform heights off while nested detail grids are shown and on again when
    // none remain.
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAllColumnsShowFocus(true);
    // Double clicks go to GridView's handler, which opens edit forms or reports the cell; only the
    // branch button expands.
    setExpandsOnDoubleClick(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // GridView turns root decoration on once grouping or a detail level makes rows expandable.
    setRootIsDecorated(false);
    setIndentation(18);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void GridTreeView::setGridModel(GridModel *model)
{
    m_model = model;
    setModel(model);
}

void GridTreeView::setEmptyText(const QString &text)
{
    m_emptyText = text;
    viewport()->update();
}

void GridTreeView::drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index) const
{
    const GridModel::NodeKind kind = m_model->kind(index);
    if (kind == GridModel::DataNode) {
        QTreeView::drawRow(painter, option, index);
        return;
    }
    // The band spans the whole viewport width, not just the cells, so group and detail rows ignore
    // column widths.
    const QRect row(0, option.rect.top(), viewport()->width(), option.rect.height());
    // The nested grid of a detail row is an index widget drawn by itself; only its background is
    // filled here.
    if (kind == GridModel::DetailNode) {
        painter->fillRect(row, QColor(246, 247, 249));
        return;
    }
    // A group row: one text over the whole width, with its expand button.
    const bool selected = selectionModel() && selectionModel()->isSelected(index);
    painter->fillRect(row, selected ? QColor(220, 230, 242) : QColor(236, 239, 243));
    painter->setPen(QColor(200, 205, 212));
    painter->drawLine(row.bottomLeft(), row.bottomRight());
    const int level = m_model->groupLevel(index);
    // The x position of the first visual section, which moves with horizontal scrolling.
    const int firstX = header()->sectionViewportPosition(header()->logicalIndex(0));
    // The branch area widens with the depth: with indentation 18, a level-1 group gets 18 * 2 = 36
    // pixels.
    const QRect branch(firstX, row.top(), indentation() * (level + 1), row.height());
    drawBranches(painter, branch, index);
    QFont f = option.font;
    f.setBold(true);
    painter->setFont(f);
    painter->setPen(QColor(40, 40, 40));
    painter->drawText(QRect(branch.right() + 4, row.top(), row.width() - branch.right(), row.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, m_model->groupText(index));
}

void GridTreeView::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    // Drawn after the rows, so the message sits over an otherwise empty viewport, 12 pixels below
    // the top.
    if (m_model && m_model->rowCount() == 0 && !m_emptyText.isEmpty()) {
        QPainter p(viewport());
        p.setPen(QColor(128, 128, 128));
        p.drawText(viewport()->rect().adjusted(0, 12, 0, 0), Qt::AlignHCenter | Qt::AlignTop, m_emptyText);
    }
}

void GridTreeView::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    // GridView connects this signal to the indicator's update, so the indicator stays aligned with
    // the scrolled rows.
    emit rowsLaidOut();
}
