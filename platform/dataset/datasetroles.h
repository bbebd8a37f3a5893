#pragma once

#include <Qt>

// Item roles that a dataset's item model offers beyond Qt's own, so that views (the grid,
// the exports) can reach the field behind a column and the unformatted value of a cell.
namespace DatasetRoles {
enum Role {
    FieldNameRole = Qt::UserRole + 1, // headerData(section, Qt::Horizontal): the field's name
    RawValueRole, // data(): the field's value (null QVariant for SQL null)
    DisplayFormatRole, // headerData(section, Qt::Horizontal): e.g. "#,##0.00"
    DisplayLabelRole, // headerData(section, Qt::Horizontal): the field's caption
};
} // namespace DatasetRoles
