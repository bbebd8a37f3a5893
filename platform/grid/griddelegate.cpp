#include "griddelegate.h"

#include <QApplication>
#include <QPainter>

GridDelegate::GridDelegate(QObject *parent)
    : QAbstractItemDelegate(parent)
{ }

int GridDelegate::rowHeight() const
{
    return QFontMetrics(QApplication::font()).height() + 8;
}

GridCellDraw GridDelegate::cellDraw(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    auto model = static_cast<const GridModel *>(index.model());
    GridCellDraw cell;
    cell.model = model;
    cell.sourceRow = model->sourceRow(index);
    cell.column = model->column(index.column());
    cell.selected = option.state & QStyle::State_Selected;
    cell.font = option.font;
    if (cell.column && cell.column->bold)
        cell.font.setBold(true);
    const GridStyles &s = *m_styles;
    if (cell.selected) {
        cell.background = s.selectionBackground;
        cell.textColor = s.selectionText;
    } else {
        cell.textColor = s.rowText.isValid() ? s.rowText : option.palette.color(QPalette::Text);
        if (cell.column && cell.column->background.isValid())
            cell.background = cell.column->background;
        else if (s.rowBackground.isValid())
            cell.background = s.rowBackground;
        else if ((option.features & QStyleOptionViewItem::Alternate) && s.oddRowBackground.isValid())
            cell.background = s.oddRowBackground;
        else
            cell.background = option.palette.color(QPalette::Base);
    }
    if (m_hook && *m_hook)
        (*m_hook)(cell);
    return cell;
}

void GridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    auto model = static_cast<const GridModel *>(index.model());
    if (model->kind(index) != GridModel::DataNode)
        return;
    const GridCellDraw cell = cellDraw(option, index);
    const QRect r = option.rect;
    painter->fillRect(r, cell.background);

    QRect content = r.adjusted(4, 0, -4, 0);
    if (cell.column && cell.column->isImageColumn()) {
        const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
        const QString text = index.data(Qt::DisplayRole).toString();
        const int side = qMin(16, r.height() - 2);
        if (!icon.isNull()) {
            QRect iconRect(0, r.top() + (r.height() - side) / 2, side, side);
            if (text.isEmpty())
                iconRect.moveLeft(r.left() + (r.width() - side) / 2);
            else
                iconRect.moveLeft(content.left());
            icon.paint(painter, iconRect);
            content.setLeft(iconRect.right() + 5);
        }
        if (!text.isEmpty()) {
            painter->setFont(cell.font);
            painter->setPen(cell.textColor);
            painter->drawText(content, Qt::AlignLeft | Qt::AlignVCenter,
                              QFontMetrics(cell.font).elidedText(text, Qt::ElideRight, content.width()));
        }
    } else {
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!text.isEmpty()) {
            const Qt::Alignment align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
            painter->setFont(cell.font);
            painter->setPen(cell.textColor);
            painter->drawText(content, int(align | Qt::AlignVCenter) | Qt::TextSingleLine,
                              QFontMetrics(cell.font).elidedText(text, Qt::ElideRight, content.width()));
        }
    }

    // Light vertical grid lines; the row separator below when the view asks for it.
    painter->setPen(QColor(225, 225, 225));
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->setPen(m_styles->rowSeparator ? m_styles->separatorColor : QColor(235, 235, 235));
    painter->drawLine(r.bottomLeft(), r.bottomRight());
}

QSize GridDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    auto model = static_cast<const GridModel *>(index.model());
    if (m_detailHeight && model->kind(index) == GridModel::DetailNode)
        return QSize(100, m_detailHeight(index));
    return QSize(100, rowHeight());
}
