#include "resultreader.h"

#include "httpclient.h"
#include "platform/dataset/dataset.h"
#include "platform/rtl/exception.h"

#include <QDateTime>

#include <cstring>
#include <string>
#include <vector>

#include <simdjson.h>

using namespace simdjson;

namespace {

QString invalidText(const QString &why)
{
    return QStringLiteral("Invalid reply from the server: %1").arg(why);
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

QList<ResultColumn> readColumns(ondemand::array list)
{
    QList<ResultColumn> columns;
    for (auto c : list) {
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
        columns.append(column);
    }
    return columns;
}

// Whether a result object (rows emptied) holds both its columns and its rows.
bool wholeResult(ondemand::object result)
{
    bool haveColumns = false, haveRows = false;
    for (auto member : result) {
        const std::string_view key = member.unescaped_key();
        haveColumns = haveColumns || key == "columns";
        haveRows = haveRows || key == "rows";
    }
    return haveColumns && haveRows;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

// The reply is scanned as it comes: the text outside the rows (the frame: "ok", the columns,
// "complete") is kept and read at the end; the rows of each result are handed to the parser
// in batches of whole rows and dropped once stored. The scanner only follows strings, escapes
// and nesting; the parser judges the JSON itself.
struct ResultReader::Scan
{
    struct Open
    {
        char kind = '{';
        qsizetype at = 0; // where it starts in the frame
        qsizetype keyStart = -1, keyEnd = -1; // its last member's key in the frame
    };

    QByteArray frame;
    std::vector<Open> open;
    bool inString = false, escape = false;
    qsizetype stringStart = 0, stringEnd = 0;

    bool inRows = false;
    int rowDepth = 0;
    QByteArray rows; // the text of rows not stored yet
    qsizetype rowsDone = 0; // the end of the last whole row in it
    int rowsRead = 0;
    QList<ResultSet> sets;
    std::string batch;
    ondemand::parser parser;

    QString failure; // the first fault found; the rest of the reply is only watched for its end
    bool sawLineBreak = false;
    QByteArray tail; // the text after the last line break
    QString errorText;

    bool overLimit = false;
    qint64 maxMemory = 0;

    void fail(const QString &why)
    {
        if (failure.isEmpty())
            failure = why;
    }
    void failOverLimit(const QString &why)
    {
        if (failure.isEmpty())
            overLimit = true;
        fail(why);
    }
    bool failed() const { return !failure.isEmpty(); }

    std::string_view key(const Open &o) const
    {
        if (o.keyStart < 0)
            return {};
        return std::string_view(frame.constData() + o.keyStart, size_t(o.keyEnd - o.keyStart));
    }

    // A "rows" list of a result object: {"result": {..., "rows": [ or {"results": [{..., "rows": [
    bool rowsStart() const
    {
        if (open.empty() || open.back().kind != '{' || key(open.back()) != "rows")
            return false;
        if (open.size() == 2)
            return key(open[0]) == "result";
        return open.size() == 3 && open[1].kind == '[' && key(open[0]) == "results";
    }

    // The result's columns, read from its text so far, make its store.
    void beginRows(qsizetype resultAt)
    {
        std::string header(frame.constData() + resultAt, size_t(frame.size() - resultAt));
        header += "]}";
        const padded_string padded(header);
        try {
            ResultSet r;
            bool haveColumns = false;
            auto doc = parser.iterate(padded);
            for (auto member : doc.get_object()) {
                if (member.unescaped_key() == std::string_view("columns")) {
                    r.columns = readColumns(member.value().get_array());
                    haveColumns = true;
                }
            }
            if (!haveColumns)
                return fail(invalidText(QStringLiteral("rows before columns")));
            for (const ResultColumn &c : r.columns)
                r.data.addColumn(RowStore::Column(c.type));
            sets.append(std::move(r));
        } catch (const simdjson_error &e) {
            return fail(invalidText(QString::fromLatin1(e.what())));
        } catch (const Exception &e) {
            return fail(e.message());
        }
        inRows = true;
        rowDepth = 0;
        rows.clear();
        rowsDone = 0;
        rowsRead = 0;
    }

    // Stores the whole rows in the text up to end (a list's elements, comma-separated).
    void storeRows(qsizetype end)
    {
        qsizetype from = 0;
        while (from < end && isSpace(rows[from]))
            ++from;
        if (rowsRead > 0 && from < end) {
            if (rows[from] != ',')
                return fail(invalidText(QStringLiteral("rows not separated")));
            ++from;
        }
        batch.assign(1, '[');
        batch.append(rows.constData() + from, size_t(end - from));
        batch.push_back(']');
        const size_t size = batch.size();
        batch.resize(size + SIMDJSON_PADDING);
        try {
            RowStore &data = sets.last().data;
            const int n = data.columnCount();
            auto doc = parser.iterate(padded_string_view(batch.data(), size, batch.size()));
            for (auto row : doc.get_array()) {
                int c = 0;
                for (auto cell : row.get_array()) {
                    if (c < n)
                        appendCell(data.column(c), cell.value());
                    ++c;
                }
                for (; c < n; ++c)
                    data.column(c).appendNull();
                ++rowsRead;
            }
        } catch (const simdjson_error &e) {
            return fail(invalidText(QString::fromLatin1(e.what())));
        }
        rows.remove(0, end);
        rowsDone = 0;
        // What the rows take once stored, counted per batch from the sizes the store keeps.
        if (maxMemory > 0) {
            qint64 used = 0;
            for (const ResultSet &r : sets)
                used += r.data.usedBytes() + qint64(r.data.rowCount()) * Dataset::rowListBytes;
            if (used > maxMemory)
                failOverLimit(HttpClient::tooLargeText(maxMemory, true));
        }
    }

    // Frame text from p[i]; returns where the rows of a result start, or n.
    qsizetype scanFrame(const char *p, qsizetype i, qsizetype n)
    {
        qsizetype start = i;
        const auto at = [&](qsizetype k) {
            return frame.size() + (k - start);
        };
        for (; i < n && !failed(); ++i) {
            const char c = p[i];
            if (inString) {
                if (escape)
                    escape = false;
                else if (c == '\\')
                    escape = true;
                else if (c == '"') {
                    inString = false;
                    stringEnd = at(i);
                } else if (c == '\n')
                    fail(invalidText(QStringLiteral("the reply was cut short")));
                continue;
            }
            switch (c) {
            case '"':
                inString = true;
                stringStart = at(i) + 1;
                break;
            case ':':
                if (!open.empty()) {
                    open.back().keyStart = stringStart;
                    open.back().keyEnd = stringEnd;
                }
                break;
            case '[': {
                frame.append(p + start, i + 1 - start);
                start = i + 1;
                const bool rowsList = rowsStart();
                open.push_back({ c, frame.size() - 1 });
                if (rowsList) {
                    beginRows(open[open.size() - 2].at);
                    return i + 1;
                }
                break;
            }
            case '{':
                open.push_back({ c, at(i) });
                break;
            case ']':
            case '}':
                if (open.empty() || open.back().kind != (c == ']' ? '[' : '{'))
                    fail(invalidText(QStringLiteral("unbalanced brackets")));
                else
                    open.pop_back();
                break;
            }
        }
        frame.append(p + start, n - start);
        if (frame.size() > ResultReader::maxFrameBytes)
            failOverLimit(QStringLiteral("Resposta inválida do servidor: o texto fora das linhas passa de %1 MB.")
                              .arg(ResultReader::maxFrameBytes / (1024 * 1024)));
        return n;
    }

    // Row text from p[i]; returns where the rows end (at the list's closing bracket), or n.
    qsizetype scanRows(const char *p, qsizetype i, qsizetype n)
    {
        const qsizetype start = i;
        const qsizetype base = rows.size();
        for (; i < n; ++i) {
            const char c = p[i];
            if (inString) {
                if (escape)
                    escape = false;
                else if (c == '\\')
                    escape = true;
                else if (c == '"')
                    inString = false;
                else if (c == '\n') {
                    fail(invalidText(QStringLiteral("the reply was cut short")));
                    return n;
                }
                continue;
            }
            switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                ++rowDepth;
                break;
            case ']':
            case '}':
                if (rowDepth == 0) {
                    rows.append(p + start, i - start);
                    for (qsizetype k = rowsDone; k < rows.size(); ++k) {
                        if (!isSpace(rows[k])) {
                            fail(invalidText(QStringLiteral("a row that is no list")));
                            return n;
                        }
                    }
                    storeRows(rowsDone);
                    inRows = false;
                    return i; // the frame takes the closing bracket
                }
                if (--rowDepth == 0)
                    rowsDone = base + (i - start) + 1;
                break;
            }
        }
        rows.append(p + start, n - start);
        if (rowsDone > 0)
            storeRows(rowsDone);
        // Only the row not yet whole (or blanks after the last one) is left here.
        if (rows.size() > ResultReader::maxRowBytes)
            failOverLimit(QStringLiteral("Resposta inválida do servidor: uma linha passa de %1 MB sem terminar.")
                              .arg(ResultReader::maxRowBytes / (1024 * 1024)));
        return n;
    }

    void watchTail(const char *data, qsizetype size)
    {
        // A failure on the way comes as an error object on a line of its own.
        static constexpr qsizetype maxTail = 64 * 1024;
        if (const void *nl = memrchr(data, '\n', size_t(size))) {
            const char *after = static_cast<const char *>(nl) + 1;
            tail = QByteArray(after, qsizetype(data + size - after));
            sawLineBreak = true;
        } else if (sawLineBreak && tail.size() < maxTail) {
            tail.append(data, size);
        }
    }

    // The server's text when the reply ends with an error line; empty otherwise.
    QString errorLine()
    {
        if (!sawLineBreak)
            return {};
        try {
            padded_string line(tail.constData(), size_t(tail.size()));
            auto doc = parser.iterate(line);
            bool failedReply = false;
            QString error;
            for (auto member : doc.get_object()) {
                const std::string_view k = member.unescaped_key();
                if (k == "ok")
                    failedReply = !bool(member.value().get_bool());
                else if (k == "error")
                    error = text(member.value().get_string());
            }
            return failedReply ? error : QString();
        } catch (const simdjson_error &) {
            return {}; // not an error line
        }
    }

    // Reads the frame: true for a whole successful reply, false for "ok" false.
    bool readFrame()
    {
        if (inString || inRows || !open.empty()) {
            fail(invalidText(QStringLiteral("the reply was cut short")));
            return true;
        }
        try {
            frame.reserve(frame.size() + qsizetype(SIMDJSON_PADDING));
            auto doc = parser.iterate(
                padded_string_view(frame.constData(), size_t(frame.size()), size_t(frame.capacity())));
            bool sawOk = false, ok = false, complete = false;
            int results = 0;
            bool allWhole = true;
            for (auto member : doc.get_object()) {
                const std::string_view k = member.unescaped_key();
                if (k == "ok") {
                    ok = member.value().get_bool();
                    sawOk = true;
                } else if (k == "error") {
                    errorText = text(member.value().get_string());
                } else if (k == "result") {
                    allWhole = wholeResult(member.value().get_object()) && allWhole;
                    ++results;
                } else if (k == "results") {
                    for (auto r : member.value().get_array()) {
                        allWhole = wholeResult(r.get_object()) && allWhole;
                        ++results;
                    }
                } else if (k == "complete") {
                    complete = member.value().get_bool();
                }
            }
            if (!sawOk)
                fail(invalidText(QStringLiteral("no reply object")));
            else if (!ok)
                return false;
            else if (!complete)
                fail(invalidText(QStringLiteral("the reply was cut short")));
            else if (!allWhole || results != sets.size())
                fail(invalidText(QStringLiteral("result without columns or rows")));
        } catch (const simdjson_error &e) {
            fail(invalidText(QString::fromLatin1(e.what())));
        }
        return true;
    }
};

ResultReader::ResultReader()
    : m_scan(std::make_unique<Scan>())
{ }

ResultReader::~ResultReader() = default;

void ResultReader::feed(const char *data, qsizetype size)
{
    Scan &s = *m_scan;
    s.watchTail(data, size);
    qsizetype i = 0;
    while (i < size && !s.failed())
        i = s.inRows ? s.scanRows(data, i, size) : s.scanFrame(data, i, size);
}

bool ResultReader::finish(QList<ResultSet> &results)
{
    Scan &s = *m_scan;
    results.clear();
    const QString serverText = s.overLimit ? QString() : s.errorLine();
    if (!serverText.isEmpty()) {
        s.sets.clear();
        throw Exception(serverText);
    }
    if (!s.failed() && !s.readFrame())
        return false;
    if (s.failed()) {
        s.sets.clear();
        throw Exception(s.failure);
    }
    results = std::move(s.sets);
    s.sets.clear();
    return true;
}

QString ResultReader::errorText() const
{
    return m_scan->errorText;
}

void ResultReader::setMaxMemory(qint64 bytes)
{
    m_scan->maxMemory = bytes;
}

QString ResultReader::overLimitText() const
{
    return m_scan->overLimit ? m_scan->failure : QString();
}

bool ResultReader::read(const QByteArray &body, QList<ResultSet> &results)
{
    ResultReader reader;
    reader.feed(body.constData(), body.size());
    return reader.finish(results);
}
