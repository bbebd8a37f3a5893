#include "resultreader.h"

#include "platform/rtl/exception.h"

#include <QDateTime>

#include <simdjson.h>

using namespace simdjson;

namespace {

[[noreturn]] void invalid(const QString &why)
{
    throw Exception(QStringLiteral("Invalid reply from the server: %1").arg(why));
}

QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Fixed-position fields of the wire's date and time texts.
int digits(const char *p, int n, bool &ok)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned d = unsigned(p[i] - '0');
        ok = ok && d <= 9;
        v = v * 10 + int(d);
    }
    return v;
}

// "yyyy-MM-dd"
bool parseDate(std::string_view s, qint64 &julianDay)
{
    if (s.size() != 10 || s[4] != '-' || s[7] != '-')
        return false;
    bool ok = true;
    const QDate d(digits(s.data(), 4, ok), digits(s.data() + 5, 2, ok), digits(s.data() + 8, 2, ok));
    if (!ok || !d.isValid())
        return false;
    julianDay = d.toJulianDay();
    return true;
}

// "HH:mm:ss" with an optional fraction of up to three digits
bool parseTime(std::string_view s, int &msecs)
{
    if (s.size() < 8 || s[2] != ':' || s[5] != ':')
        return false;
    bool ok = true;
    const int h = digits(s.data(), 2, ok), m = digits(s.data() + 3, 2, ok), sec = digits(s.data() + 6, 2, ok);
    int ms = 0;
    if (s.size() > 8) {
        const int n = int(s.size()) - 9;
        if (s[8] != '.' || n < 1 || n > 3)
            return false;
        ms = digits(s.data() + 9, n, ok) * (n == 1 ? 100 : n == 2 ? 10 : 1);
    }
    if (!ok || h > 23 || m > 59 || sec > 59)
        return false;
    msecs = ((h * 60 + m) * 60 + sec) * 1000 + ms;
    return true;
}

void appendDateTime(RowStore::Column &column, std::string_view s)
{
    qint64 day = 0;
    int ms = 0;
    if (s.size() >= 10 && parseDate(s.substr(0, 10), day)
        && (s.size() == 10 || ((s[10] == 'T' || s[10] == ' ') && parseTime(s.substr(11), ms))))
        return column.appendDateTime(day, ms);
    // Anything else the ISO reader understands (a zone, for one), in local time.
    const QDateTime dt = QDateTime::fromString(text(s), Qt::ISODate).toLocalTime();
    if (!dt.isValid())
        return column.appendNull();
    column.appendDateTime(dt.date().toJulianDay(), dt.time().msecsSinceStartOfDay());
}

void appendCell(RowStore::Column &column, ondemand::value cell)
{
    if (cell.is_null())
        return column.appendNull();
    switch (column.type()) {
    case FieldType::String:
    case FieldType::Memo:
        return column.appendText(cell.get_string());
    case FieldType::Integer:
        if (cell.get_number_type() == ondemand::number_type::floating_point_number)
            return column.appendInteger(qint64(std::llround(double(cell.get_double()))));
        return column.appendInteger(cell.get_int64());
    case FieldType::Double:
    case FieldType::Float:
        return column.appendDouble(cell.get_double());
    case FieldType::Date: {
        qint64 day = 0;
        if (parseDate(cell.get_string(), day))
            return column.appendDate(day);
        return column.appendNull();
    }
    case FieldType::Time: {
        int ms = 0;
        if (parseTime(cell.get_string(), ms))
            return column.appendTime(ms);
        return column.appendNull();
    }
    case FieldType::DateTime:
        return appendDateTime(column, cell.get_string());
    case FieldType::Blob: {
        const std::string_view s = cell.get_string();
        return column.appendVariant(
            QByteArray::fromBase64(QByteArray::fromRawData(s.data(), qsizetype(s.size()))));
    }
    case FieldType::Boolean:
        return column.appendVariant(bool(cell.get_bool()));
    }
}

ResultSet readResult(ondemand::object result)
{
    ResultSet r;
    bool haveColumns = false, haveRows = false;
    for (auto member : result) {
        const std::string_view key = member.unescaped_key();
        if (key == "columns") {
            for (auto c : member.value().get_array()) {
                ResultColumn column;
                for (auto m : c.get_object()) {
                    const std::string_view k = m.unescaped_key();
                    if (k == "name")
                        column.name = text(m.value().get_string());
                    else if (k == "type")
                        column.type = fieldTypeFromName(text(m.value().get_string()));
                    else if (k == "size")
                        column.size = int(int64_t(m.value().get_int64()));
                }
                r.columns.append(column);
                r.data.addColumn(RowStore::Column(column.type));
            }
            haveColumns = true;
        } else if (key == "rows") {
            if (!haveColumns)
                invalid(QStringLiteral("rows before columns"));
            const int n = int(r.columns.size());
            for (auto row : member.value().get_array()) {
                int c = 0;
                for (auto cell : row.get_array()) {
                    if (c < n)
                        appendCell(r.data.column(c), cell.value());
                    ++c;
                }
                for (; c < n; ++c)
                    r.data.column(c).appendNull();
            }
            haveRows = true;
        }
    }
    if (!haveColumns || !haveRows)
        invalid(QStringLiteral("result without columns or rows"));
    return r;
}

} // namespace

bool ResultReader::read(QByteArray &body, QList<ResultSet> &results)
{
    results.clear();
    // A reply sent while it was read from the database may fail on the way: the server then
    // ends it with an error object on a line of its own (the JSON before never holds a raw
    // line break).
    static constexpr char completeEnd[] = "\"complete\":true}";
    if (!body.endsWith(completeEnd)) {
        const qsizetype line = body.lastIndexOf('\n');
        if (line >= 0) {
            QString error;
            bool failed = false;
            try {
                ondemand::parser parser;
                padded_string tail(body.constData() + line + 1, size_t(body.size() - line - 1));
                auto doc = parser.iterate(tail);
                for (auto member : doc.get_object()) {
                    const std::string_view key = member.unescaped_key();
                    if (key == "ok")
                        failed = !bool(member.value().get_bool());
                    else if (key == "error")
                        error = text(member.value().get_string());
                }
            } catch (const simdjson_error &) {
                failed = false; // not an error line: the reply is judged whole below
            }
            if (failed && !error.isEmpty())
                throw Exception(error);
        }
    }
    const qsizetype size = body.size();
    body.reserve(size + qsizetype(SIMDJSON_PADDING));
    try {
        ondemand::parser parser;
        auto doc
            = parser.iterate(padded_string_view(body.constData(), size_t(size), size_t(body.capacity())));
        bool ok = false, complete = false;
        for (auto member : doc.get_object()) {
            const std::string_view key = member.unescaped_key();
            if (key == "ok") {
                ok = member.value().get_bool();
                if (!ok)
                    return false;
            } else if (key == "result") {
                results.append(readResult(member.value().get_object()));
            } else if (key == "results") {
                for (auto r : member.value().get_array())
                    results.append(readResult(r.get_object()));
            } else if (key == "complete") {
                complete = member.value().get_bool();
            }
        }
        if (!ok)
            return false;
        if (!complete) {
            results.clear();
            invalid(QStringLiteral("the reply was cut short"));
        }
    } catch (const simdjson_error &e) {
        results.clear();
        invalid(QString::fromLatin1(e.what()));
    }
    return true;
}
