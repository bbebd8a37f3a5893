#pragma once

#include "gridcolumn.h"
#include "gridmodel.h"

#include <QColor>
#include <QFont>

// A cell about to be drawn, as the custom-draw hook sees it: the hook may change the colours
// and the font; the cell is then drawn as usual with them.
struct GridCellDraw
{
    const GridModel *model = nullptr;
    int sourceRow = -1;
    const GridColumn *column = nullptr;
    bool selected = false;
    QColor textColor;
    QColor background;
    QFont font;

    // Any field of the row, shown, hidden or not declared at all.
    QVariant value(const QString &fieldName) const { return model->fieldValue(sourceRow, fieldName); }
};
