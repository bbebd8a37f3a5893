#pragma once

#include "gridcelldraw.h"
#include "gridstyles.h"

#include <QAbstractItemDelegate>

#include <functional>

// Paints the cells of a grid view directly (no style round trips), so that large lists scroll
// smoothly: background by style, the custom-draw hook, image, text, separator lines.
class GridDelegate : public QAbstractItemDelegate
{
    Q_OBJECT
public:
    explicit GridDelegate(QObject *parent = nullptr);

    void setStyles(const GridStyles *styles) { m_styles = styles; }
    void setCustomDraw(const std::function<void(GridCellDraw &)> *hook) { m_hook = hook; }
    // The height of the nested table under an expanded master row.
    void setDetailHeight(std::function<int(const QModelIndex &)> height)
    {
        m_detailHeight = std::move(height);
    }
    int rowHeight() const;

    // The colours and font the cell will be drawn with, after the hook.
    GridCellDraw cellDraw(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    const GridStyles *m_styles = nullptr;
    const std::function<void(GridCellDraw &)> *m_hook = nullptr;
    std::function<int(const QModelIndex &)> m_detailHeight;
};
