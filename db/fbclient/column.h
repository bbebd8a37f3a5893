#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace fb {

enum class ColumnType {
    Char,
    VarChar,
    SmallInt,
    Integer,
    BigInt,
    Float,
    Double,
    Date,
    Time,
    Timestamp,
    Blob,
    Boolean,
    Null,
    Other
};

// One output column or input parameter as the statement describes it.
struct Column
{
    QString name; // the alias as the database returns it ("_tipo", "QTE", "LOJA")
    QString field; // the field name (empty for an expression)
    QString relation; // the table name (empty for an expression)
    ColumnType type = ColumnType::Other;
    unsigned sqlType = 0; // Firebird's SQL_xxx code, without the nullable bit
    int length = 0; // characters for CHAR/VARCHAR (bytes / bytes per character), else bytes
    int byteLength = 0; // bytes in the message buffer
    int scale = 0; // 0, or negative for NUMERIC/DECIMAL
    int subType = 0; // blob sub_type: 1 text, 0 binary
    int charSet = 0; // character set id (4 = UTF8, 1 = OCTETS, 0 = NONE)
    bool nullable = true;

    bool isTextBlob() const { return type == ColumnType::Blob && subType == 1; }
    bool isBinaryBlob() const { return type == ColumnType::Blob && subType != 1; }
    bool isText() const { return type == ColumnType::Char || type == ColumnType::VarChar; }
    bool isScaled() const
    {
        return scale < 0
            && (type == ColumnType::SmallInt || type == ColumnType::Integer || type == ColumnType::BigInt);
    }
};

// Field names made unique the way the client's datasets name them: the second "LOJA" becomes
// "LOJA_1", a third "LOJA_2", ...
QStringList uniqueFieldNames(const QList<Column> &columns);

} // namespace fb
