#pragma once

#include <QColor>

// Colours of a grid view's rows. An invalid colour keeps the default.
struct GridStyles
{
    QColor rowBackground; // every row (a detail level drawn in one fixed style)
    QColor rowText;
    QColor oddRowBackground; // odd rows, counted from the first shown row
    QColor selectionBackground = QColor(204, 228, 247);
    QColor selectionText = QColor(0, 0, 0);
    bool rowSeparator = false;
    QColor separatorColor = QColor(190, 190, 190);
    bool boldFooter = false;
};
