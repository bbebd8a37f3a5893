#include "resultwriter.h"

#include "canceltoken.h"
#include "jsonwriter.h"

#include <QDateTime>

namespace {

enum class Wire { String, Integer, Double, Float, Date, Time, Timestamp, Memo, Blob, Boolean };

Wire wireOf(const fb::Column &c)
{
    using T = fb::ColumnType;
    switch (c.type) {
    case T::Char:
    case T::VarChar:
        return c.charSet == 1 ? Wire::Blob : Wire::String; // OCTETS: raw bytes
    case T::SmallInt:
    case T::Integer:
    case T::BigInt:
        return c.scale < 0 ? Wire::Double : Wire::Integer;
    case T::Float:
        return Wire::Float;
    case T::Double:
        return Wire::Double;
    case T::Date:
        return Wire::Date;
    case T::Time:
        return Wire::Time;
    case T::Timestamp:
        return Wire::Timestamp;
    case T::Blob:
        return c.subType == 1 ? Wire::Memo : Wire::Blob;
    case T::Boolean:
        return Wire::Boolean;
    case T::Null:
    case T::Other:
        break;
    }
    return Wire::String;
}

const char *wireName(Wire w)
{
    switch (w) {
    case Wire::String:
        return "string";
    case Wire::Integer:
        return "integer";
    case Wire::Double:
        return "double";
    case Wire::Float:
        return "float";
    case Wire::Date:
        return "date";
    case Wire::Time:
        return "time";
    case Wire::Timestamp:
        return "timestamp";
    case Wire::Memo:
        return "memo";
    case Wire::Blob:
        return "blob";
    case Wire::Boolean:
        return "integer";
    }
    return "string";
}

void writeValue(JsonWriter &json, Wire wire, const QVariant &v)
{
    if (v.isNull())
        return json.null();
    switch (wire) {
    case Wire::String:
    case Wire::Memo:
        return json.string(v.toString());
    case Wire::Integer:
        return json.integer(v.toLongLong());
    case Wire::Boolean:
        return json.integer(v.toBool() ? 1 : 0);
    case Wire::Double:
        return json.number(v.toDouble());
    case Wire::Float:
        return json.number(v.toFloat());
    case Wire::Date:
        return json.date(v.toDate());
    case Wire::Time:
        return json.time(v.toTime());
    case Wire::Timestamp:
        return json.timestamp(v.toDateTime());
    case Wire::Blob:
        return json.base64(v.toByteArray());
    }
}

} // namespace

qint64 ResultWriter::write(fb::Cursor &cursor, QByteArray &out,
                           const std::function<void(QByteArray &)> &spill, const CancelToken *cancel)
{
    JsonWriter json(out);
    const QList<fb::Column> &columns = cursor.columns();
    QList<Wire> wires;
    json.raw("{\"columns\":[");
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const fb::Column &c = columns[i];
        const Wire w = wireOf(c);
        wires.append(w);
        if (i)
            json.raw(',');
        json.raw("{\"name\":");
        json.string(c.name);
        json.raw(",\"type\":\"");
        json.raw(wireName(w));
        json.raw("\",\"size\":");
        json.integer(w == Wire::String ? c.length : 0);
        json.raw('}');
    }
    json.raw("],\"rows\":[");
    qint64 rows = 0;
    while (cursor.next()) {
        // Between rows no database call runs that the token could interrupt.
        if (cancel && cancel->isCancelled())
            cancel->throwIfCancelled();
        const QVariantList &row = cursor.row();
        json.raw(rows ? ",[" : "[");
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i)
                json.raw(',');
            writeValue(json, wires[i], row[i]);
        }
        json.raw(']');
        ++rows;
        if (spill)
            spill(out);
    }
    json.raw("]}");
    return rows;
}
