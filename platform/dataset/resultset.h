#pragma once

#include "field.h"
#include "rowstore.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

// One column of a result as the data server describes it.
struct ResultColumn
{
    QString name;
    FieldType type = FieldType::String;
    int size = 0;
};

// The rows a dataset opens on: the columns, then either `data` (one store column per result
// column, as the connection reads them; the dataset takes them over without a copy) or, for
// small tables made in code, `rows` with one value per column in each row (null QVariant for
// SQL null, otherwise the type's own variant type).
struct ResultSet
{
    QList<ResultColumn> columns;
    QList<QVector<QVariant>> rows;
    RowStore data = {};

    int rowCount() const { return data.columnCount() > 0 ? data.rowCount() : int(rows.size()); }
};

// One value of a row change, typed as its field.
struct ChangeValue
{
    QString name;
    FieldType type = FieldType::String;
    QVariant value;
};

// One posted or deleted row, as the change cache sends it: for an update only the changed
// columns are in `values`; `old` holds every data field's value as it was read.
struct RowChange
{
    enum class Kind { Insert, Update, Delete };

    Kind kind = Kind::Insert;
    QList<ChangeValue> old;
    QList<ChangeValue> values;

    const ChangeValue *findOld(const QString &name) const
    {
        for (const auto &v : old)
            if (v.name.compare(name, Qt::CaseInsensitive) == 0)
                return &v;
        return nullptr;
    }
};
