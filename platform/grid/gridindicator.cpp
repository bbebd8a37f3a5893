#include "gridindicator.h"

#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QTreeView>

GridIndicator::GridIndicator(QTreeView *view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
{
    setFixedWidth(14);
}

void GridIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(240, 242, 245));
    const int top = m_view->viewport()->mapTo(window(), QPoint(0, 0)).y() - mapTo(window(), QPoint(0, 0)).y();
    const int headerH = m_view->header()->isVisible() ? m_view->header()->height() : 0;
    p.setPen(QColor(205, 208, 214));
    p.drawLine(rect().topRight(), rect().bottomRight());
    if (headerH > 0)
        p.drawLine(0, top - 1, width(), top - 1);
    const QModelIndex current = m_view->currentIndex();
    if (!current.isValid())
        return;
    const QRect r = m_view->visualRect(current.siblingAtColumn(0));
    if (!r.isValid() || r.bottom() < 0 || r.top() > m_view->viewport()->height())
        return;
    const int y = top + r.top() + r.height() / 2;
    QPainterPath tri;
    tri.moveTo(4, y - 4);
    tri.lineTo(9, y);
    tri.lineTo(4, y + 4);
    tri.closeSubpath();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(tri, QColor(60, 70, 85));
}
