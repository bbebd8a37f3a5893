#include "resultwriter.h"

#include "canceltoken.h"
#include "jsonwriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// Dates and times by arithmetic from Firebird's own counts: no calendar objects, no time zone.
void appendDate(JsonWriter &out, int firebirdDays)
{
    // Days since 1858-11-17 to a civil date (the proleptic Gregorian calendar).
    const qint64 z = qint64(firebirdDays) - 40587 + 719468; // days since 0000-03-01
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const qint64 year = qint64(yoe) + era * 400 + (month <= 2 ? 1 : 0);
    out.digits(unsigned(std::clamp<qint64>(year, 0, 9999)), 4);
    out.raw('-');
    out.digits(month, 2);
    out.raw('-');
    out.digits(day, 2);
}

void appendTime(JsonWriter &out, unsigned firebirdTime)
{
    const unsigned ms = firebirdTime / 10; // Firebird counts tenths of a millisecond
    out.digits(ms / 3600000, 2);
    out.raw(':');
    out.digits(ms / 60000 % 60, 2);
    out.raw(':');
    out.digits(ms / 1000 % 60, 2);
    out.raw('.');
    out.digits(ms % 1000, 3);
}

template<typename T> T at(const unsigned char *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void writeCell(JsonWriter &json, const fb::Cursor &cursor, int i, const fb::Column &c, Wire wire)
{
    if (cursor.isNull(i) || c.type == fb::ColumnType::Null)
        return json.null();
    const unsigned char *p = cursor.buffer() + cursor.offset(i);
    const double scale = c.scale < 0 ? std::pow(10.0, -c.scale) : 1.0;
    switch (c.type) {
    case fb::ColumnType::Char: {
        // CHAR comes padded with blanks to its full byte length; the blanks are not data.
        qsizetype n = c.byteLength;
        while (n > 0 && p[n - 1] == ' ')
            --n;
        if (wire == Wire::Blob)
            return json.base64(QByteArray(reinterpret_cast<const char *>(p), c.byteLength));
        return json.utf8(reinterpret_cast<const char *>(p), n);
    }
    case fb::ColumnType::VarChar: {
        const auto n = at<quint16>(p);
        if (wire == Wire::Blob)
            return json.base64(QByteArray(reinterpret_cast<const char *>(p + 2), n));
        return json.utf8(reinterpret_cast<const char *>(p + 2), n);
    }
    case fb::ColumnType::SmallInt:
        return c.scale < 0 ? json.number(at<qint16>(p) / scale) : json.integer(at<qint16>(p));
    case fb::ColumnType::Integer:
        return c.scale < 0 ? json.number(at<qint32>(p) / scale) : json.integer(at<qint32>(p));
    case fb::ColumnType::BigInt:
        return c.scale < 0 ? json.number(double(at<qint64>(p)) / scale) : json.integer(at<qint64>(p));
    case fb::ColumnType::Float:
        return json.number(at<float>(p));
    case fb::ColumnType::Double:
        return json.number(at<double>(p));
    case fb::ColumnType::Date:
        json.raw('"');
        appendDate(json, at<qint32>(p));
        json.raw('"');
        return;
    case fb::ColumnType::Time:
        json.raw('"');
        appendTime(json, at<quint32>(p));
        json.raw('"');
        return;
    case fb::ColumnType::Timestamp:
        json.raw('"');
        appendDate(json, at<qint32>(p));
        json.raw('T');
        appendTime(json, at<quint32>(p + 4));
        json.raw('"');
        return;
    case fb::ColumnType::Blob: {
        const QByteArray bytes = cursor.blob(i);
        if (wire == Wire::Memo)
            return json.utf8(bytes.constData(), bytes.size());
        return json.base64(bytes);
    }
    case fb::ColumnType::Boolean:
        return json.integer(*p ? 1 : 0);
    case fb::ColumnType::Null:
    case fb::ColumnType::Other:
        break;
    }
    json.null();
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
    const int count = int(columns.size());
    while (cursor.fetchRaw()) {
        // Between rows no database call runs that the token could interrupt.
        if (cancel && cancel->isCancelled())
            cancel->throwIfCancelled();
        json.raw(rows ? ",[" : "[");
        for (int i = 0; i < count; ++i) {
            if (i)
                json.raw(',');
            writeCell(json, cursor, i, columns[i], wires[i]);
        }
        json.raw(']');
        ++rows;
        if (spill)
            spill(out);
    }
    json.raw("]}");
    return rows;
}
