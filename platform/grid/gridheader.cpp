#include "gridheader.h"

#include "gridmodel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionHeader>

GridHeader::GridHeader(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSectionsMovable(false);
    setHighlightSections(false);
    setSortIndicatorShown(true);
    setSortIndicator(-1, Qt::AscendingOrder);
    setMouseTracking(true);
    setAcceptDrops(true);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setMinimumSectionSize(20);
}

QRect GridHeader::filterButtonRect(int logicalIndex) const
{
    const int x = sectionViewportPosition(logicalIndex);
    const int w = sectionSize(logicalIndex);
    return QRect(x + w - 16, 0, 14, height());
}

void GridHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    const GridColumn *column = m_model ? m_model->column(logicalIndex) : nullptr;
    const bool filterable = column && column->filterable;
    // The model sorts, not the view: its sort column is the one that shows the arrow.
    const bool sorted = m_model && m_model->sortColumn() == logicalIndex;
    // The label keeps clear of the sort arrow and the filter funnel at the right edge, so that
    // neither covers a right-aligned caption.
    const int funnelRoom = filterable ? 16 : 0;
    const int arrowRoom = sorted ? 12 : 0;

    QStyleOptionHeader opt;
    initStyleOption(&opt);
    initStyleOptionForIndex(&opt, logicalIndex);
    opt.rect = rect;
    opt.sortIndicator = QStyleOptionHeader::None;
    painter->save();
    style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
    QStyleOptionHeader label = opt;
    label.rect = style()->subElementRect(QStyle::SE_HeaderLabel, &opt, this);
    label.rect.setRight(qMin(label.rect.right(), rect.right() - funnelRoom - arrowRoom));
    label.text = painter->fontMetrics().elidedText(label.text, Qt::ElideRight, label.rect.width());
    style()->drawControl(QStyle::CE_HeaderLabel, &label, painter, this);
    painter->restore();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (sorted) {
        // A small triangle: pointing up for ascending, down for descending.
        const int cx = rect.right() - funnelRoom - arrowRoom / 2;
        const int cy = rect.center().y();
        QPainterPath arrow;
        if (m_model->sortOrder() == Qt::AscendingOrder) {
            arrow.moveTo(cx - 4, cy + 2);
            arrow.lineTo(cx + 4, cy + 2);
            arrow.lineTo(cx, cy - 3);
        } else {
            arrow.moveTo(cx - 4, cy - 2);
            arrow.lineTo(cx + 4, cy - 2);
            arrow.lineTo(cx, cy + 3);
        }
        arrow.closeSubpath();
        painter->fillPath(arrow, QColor(90, 90, 90));
    }
    const bool filtered = filterable && m_model->filters().contains(logicalIndex);
    if (filterable && (filtered || m_hover == logicalIndex)) {
        // A small funnel at the right edge: blue while the column is filtered.
        const QRect b(rect.right() - 14, rect.center().y() - 4, 9, 8);
        QPainterPath funnel;
        funnel.moveTo(b.left(), b.top());
        funnel.lineTo(b.right(), b.top());
        funnel.lineTo(b.center().x() + 1, b.center().y());
        funnel.lineTo(b.center().x() + 1, b.bottom());
        funnel.lineTo(b.center().x() - 1, b.bottom());
        funnel.lineTo(b.center().x() - 1, b.center().y());
        funnel.closeSubpath();
        painter->fillPath(funnel, filtered ? QColor(30, 110, 200) : QColor(120, 120, 120));
    }
    painter->restore();
}

bool GridHeader::nearEdge(const QPoint &pos) const
{
    const int logical = logicalIndexAt(pos);
    if (logical < 0)
        return false;
    const int left = sectionViewportPosition(logical);
    const int right = left + sectionSize(logical);
    return pos.x() - left < 5 || right - pos.x() < 5;
}

void GridHeader::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() != Qt::LeftButton || nearEdge(pos)) {
        QHeaderView::mousePressEvent(event);
        return;
    }
    const int logical = logicalIndexAt(pos);
    const GridColumn *column = m_model ? m_model->column(logical) : nullptr;
    if (column && column->filterable && filterButtonRect(logical).contains(pos)) {
        emit filterRequested(logical, mapToGlobal(QPoint(sectionViewportPosition(logical), height())));
        return;
    }
    m_pressed = logical;
    m_pressPos = pos;
}

void GridHeader::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (m_pressed >= 0 && (event->buttons() & Qt::LeftButton)) {
        if ((pos - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            return;
        const int logical = m_pressed;
        m_pressed = -1;
        const GridColumn *column = m_model ? m_model->column(logical) : nullptr;
        if (!column)
            return;
        auto mime = new QMimeData;
        mime->setData(mimeType, (column->fieldName + u'\n' + QStringLiteral("header")).toUtf8());
        auto drag = new QDrag(this);
        drag->setMimeData(mime);
        const QRect r(sectionViewportPosition(logical), 0, sectionSize(logical), height());
        drag->setPixmap(grab(r));
        drag->setHotSpot(pos - r.topLeft());
        drag->exec(Qt::MoveAction);
        return;
    }
    const int hover = logicalIndexAt(pos);
    if (hover != m_hover) {
        m_hover = hover;
        viewport()->update();
    }
    QHeaderView::mouseMoveEvent(event);
}

void GridHeader::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressed >= 0) {
        const int logical = m_pressed;
        m_pressed = -1;
        if (logicalIndexAt(event->position().toPoint()) == logical)
            emit sortRequested(logical);
        return;
    }
    QHeaderView::mouseReleaseEvent(event);
}

void GridHeader::leaveEvent(QEvent *event)
{
    m_hover = -1;
    viewport()->update();
    QHeaderView::leaveEvent(event);
}

void GridHeader::contextMenuEvent(QContextMenuEvent *event)
{
    emit menuRequested(logicalIndexAt(event->pos()), event->globalPos());
}

void GridHeader::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(mimeType))
        event->acceptProposedAction();
}

void GridHeader::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

int GridHeader::dropVisualIndex(const QPoint &pos) const
{
    const int logical = logicalIndexAt(pos);
    if (logical < 0)
        return count();
    const int visual = visualIndex(logical);
    const int mid = sectionViewportPosition(logical) + sectionSize(logical) / 2;
    return pos.x() < mid ? visual : visual + 1;
}

void GridHeader::dropEvent(QDropEvent *event)
{
    const QStringList parts = QString::fromUtf8(event->mimeData()->data(mimeType)).split(u'\n');
    if (parts.size() != 2)
        return;
    event->acceptProposedAction();
    emit columnDropped(parts.at(0), parts.at(1), dropVisualIndex(event->position().toPoint()));
}
