/*
 * Gives one accessor for each text the grid shows: header and group-by menus, filter menu entries,
 * navigator tooltips, the empty-grid message and dialog buttons. Each accessor passes a fixed key
 * and an English default to text(), so every call looks the string up again rather than caching
 * it.
 */
#pragma once

#include <QString>

// The grid's built-in texts, looked up in the localizer (TradDev.ini) by our own keys.
namespace GridTexts {
// The key is read as Latin-1 and the default as UTF-8; both must be null-terminated C strings.
QString text(const char *key, const char *defaultText);

inline QString groupByBoxHint()
{
    return text("GridGroupByBoxHint", "Drag a column header here to group by that column");
}
inline QString noData()
{
    return text("GridNoData", "No data to display");
}
inline QString navFirst()
{
    return text("GridNavigatorFirst", "First record");
}
inline QString navPrior()
{
    return text("GridNavigatorPrior", "Previous record");
}
inline QString navNext()
{
    return text("GridNavigatorNext", "Next record");
}
inline QString navLast()
{
    return text("GridNavigatorLast", "Last record");
}
inline QString navRecord()
{
    // The text carries the %1 and %2 placeholders, so a translation under this key should keep
    // both.
    return text("GridNavigatorRecord", "Record %1 of %2");
}
inline QString filterAll()
{
    return text("GridFilterAll", "(All)");
}
inline QString filterBlanks()
{
    // Stands in the filter menu for the empty values of a column.
    return text("GridFilterBlanks", "(Blanks)");
}
inline QString filterClear()
{
    return text("GridFilterClear", "Clear filter");
}
inline QString filterBar()
{
    return text("GridFilterBar", "Filter:");
}
inline QString ok()
{
    return text("GridOk", "OK");
}
inline QString cancel()
{
    return text("GridCancel", "Cancel");
}
inline QString sortAscending()
{
    return text("GridSortAscending", "Sort Ascending");
}
inline QString sortDescending()
{
    return text("GridSortDescending", "Sort Descending");
}
inline QString sortClear()
{
    return text("GridSortClear", "Clear Sorting");
}
inline QString groupByColumn()
{
    return text("GridGroupByColumn", "Group By This Column");
}
inline QString ungroup()
{
    return text("GridUngroup", "Ungroup");
}
inline QString hideColumn()
{
    // Used by the header menu to hide a column, not to delete it.
    return text("GridHideColumn", "Remove This Column");
}
inline QString columns()
{
    return text("GridColumns", "Columns");
}
inline QString showGroupByBox()
{
    return text("GridShowGroupByBox", "Group By Box");
}
inline QString fullExpand()
{
    return text("GridFullExpand", "Full Expand");
}
inline QString fullCollapse()
{
    return text("GridFullCollapse", "Full Collapse");
}
} // namespace GridTexts
