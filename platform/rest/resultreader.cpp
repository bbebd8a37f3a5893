#include "resultreader.h"

#include "httpclient.h"
#include "platform/dataset/dataset.h"
#include "platform/rtl/exception.h"

#include <QDateTime>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <simdjson.h>

using namespace simdjson;

namespace {

QString text(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// A piece of the reply's text quoted in a refusal: one line, cut short.
QString excerpt(std::string_view s, qsizetype most = 60)
{
    QString t = text(s.substr(0, size_t(most) * 4));
    for (QChar &c : t)
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    t = t.simplified();
    if (t.size() > most)
        t = t.left(most) + QChar(0x2026);
    return t;
}

QString parserDetail(const simdjson_error &e)
{
    return QString::fromLatin1(e.what());
}

// Why a cell does not fit its column, thrown by appendCell; the caller says where it is.
struct BadCell
{
    const char *why; // UTF-8
    std::string_view token; // the cell's JSON text
};

std::string_view token(ondemand::value &cell)
{
    std::string_view t = cell.raw_json_token();
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n'))
        t.remove_suffix(1);
    return t;
}

[[noreturn]] void badCell(ondemand::value &cell, const char *why)
{
    throw BadCell { why, token(cell) };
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

bool appendDateTime(RowStore::Column &column, std::string_view s)
{
    qint64 day = 0;
    int ms = 0;
    if (s.size() >= 10 && parseDate(s.substr(0, 10), day)
        && (s.size() == 10 || ((s[10] == 'T' || s[10] == ' ') && parseTime(s.substr(11), ms)))) {
        column.appendDateTime(day, ms);
        return true;
    }
    // Anything else the ISO reader understands (a zone, for one), in local time.
    const QDateTime dt = QDateTime::fromString(text(s), Qt::ISODate).toLocalTime();
    if (!dt.isValid())
        return false;
    column.appendDateTime(dt.date().toJulianDay(), dt.time().msecsSinceStartOfDay());
    return true;
}

const char *notANumber(ondemand::value &cell)
{
    ondemand::json_type type;
    return !cell.type().get(type) && type == ondemand::json_type::number ? "está fora da faixa de um número"
                                                                         : "não é um número";
}

// An integer column's cell that is no plain 64-bit integer: a whole number written with a
// fraction or an exponent is taken, anything else refused.
qint64 integralNumber(ondemand::value &cell)
{
    double d = 0;
    if (cell.get_double().get(d))
        badCell(cell, notANumber(cell));
    const std::string_view t = token(cell);
    const bool plain = t.find_first_of(".eE") == std::string_view::npos;
    if (plain || !(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        badCell(cell, "está fora da faixa de um inteiro de 64 bits");
    if (d != std::trunc(d))
        badCell(cell, "não é um número inteiro");
    return qint64(d);
}

// Stores one cell in its column's own type; a cell of another type or out of the type's range
// is refused (BadCell), never stored as something else.
void appendCell(RowStore::Column &column, ondemand::value cell)
{
    if (cell.is_null())
        return column.appendNull();
    std::string_view s;
    switch (column.type()) {
    case FieldType::String:
    case FieldType::Memo:
        if (cell.get_string().get(s))
            badCell(cell, "não é um texto");
        return column.appendText(s);
    case FieldType::Integer: {
        int64_t v = 0;
        if (!cell.get_int64().get(v))
            return column.appendInteger(v);
        return column.appendInteger(integralNumber(cell));
    }
    case FieldType::Double:
    case FieldType::Float: {
        double v = 0;
        if (cell.get_double().get(v))
            badCell(cell, notANumber(cell));
        // A float's shortest spelling (3.4028235e+38) reads back a hair above FLT_MAX: refuse only
        // what no float holds.
        if (column.type() == FieldType::Float && std::isinf(float(v)))
            badCell(cell, "está fora da faixa de um número de precisão simples");
        return column.appendDouble(v);
    }
    case FieldType::Date: {
        qint64 day = 0;
        if (cell.get_string().get(s) || !parseDate(s, day))
            badCell(cell, "não é uma data (aaaa-mm-dd)");
        return column.appendDate(day);
    }
    case FieldType::Time: {
        int ms = 0;
        if (cell.get_string().get(s) || !parseTime(s, ms))
            badCell(cell, "não é uma hora (hh:mm:ss.zzz)");
        return column.appendTime(ms);
    }
    case FieldType::DateTime:
        if (cell.get_string().get(s) || !appendDateTime(column, s))
            badCell(cell, "não é uma data e hora (aaaa-mm-ddThh:mm:ss.zzz)");
        return;
    case FieldType::Blob: {
        if (cell.get_string().get(s))
            badCell(cell, "não é um texto em base64");
        auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(s.data(), qsizetype(s.size())),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            badCell(cell, "não é um texto em base64");
        return column.appendVariant(std::move(decoded.decoded));
    }
    case FieldType::Boolean: {
        bool b = false;
        if (cell.get_bool().get(b))
            badCell(cell, "não é verdadeiro nem falso");
        return column.appendVariant(b);
    }
    }
}

// The columns of a result; a column the protocol does not describe is refused with its reason.
QList<ResultColumn> readColumns(ondemand::array list)
{
    QList<ResultColumn> columns;
    for (auto c : list) {
        ResultColumn column;
        bool haveName = false;
        std::string_view type;
        const QString number = QString::number(columns.size() + 1);
        for (auto m : c.get_object()) {
            const std::string_view k = m.unescaped_key();
            std::string_view s;
            if (k == "name") {
                if (m.value().get_string().get(s))
                    throw Exception(ResultReader::unreadableText(
                        QStringLiteral("o nome da coluna %1 não é um texto").arg(number)));
                column.name = text(s);
                haveName = true;
            } else if (k == "type") {
                if (m.value().get_string().get(type) || type.empty())
                    throw Exception(ResultReader::unreadableText(
                        QStringLiteral("o tipo da coluna %1 não é um texto").arg(number)));
            } else if (k == "size") {
                int64_t size = 0;
                if (m.value().get_int64().get(size) || size < 0 || size > std::numeric_limits<int>::max())
                    throw Exception(ResultReader::unreadableText(
                        QStringLiteral("o tamanho da coluna %1 não é um número válido").arg(number)));
                column.size = int(size);
            }
        }
        const QString which = haveName ? column.name : number;
        if (!haveName)
            throw Exception(
                ResultReader::unreadableText(QStringLiteral("a coluna %1 não tem nome").arg(number)));
        if (type.empty())
            throw Exception(
                ResultReader::unreadableText(QStringLiteral("a coluna %1 não tem tipo").arg(which)));
        try {
            column.type = fieldTypeFromName(text(type));
        } catch (const Exception &) {
            throw Exception(ResultReader::unreadableText(
                QStringLiteral("a coluna %1 tem o tipo desconhecido \"%2\"").arg(which, excerpt(type))));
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

    static QString cutShortText()
    {
        return ResultReader::unreadableText(QStringLiteral("a resposta chegou incompleta"));
    }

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
                return fail(ResultReader::unreadableText(QStringLiteral("as linhas vêm antes das colunas")));
            for (const ResultColumn &c : r.columns)
                r.data.addColumn(RowStore::Column(c.type));
            sets.append(std::move(r));
        } catch (const simdjson_error &e) {
            return fail(ResultReader::unreadableText(
                QStringLiteral("as colunas não estão no formato esperado"), parserDetail(e)));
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
                return fail(
                    ResultReader::unreadableText(QStringLiteral("falta a vírgula entre duas linhas")));
            ++from;
        }
        batch.assign(1, '[');
        batch.append(rows.constData() + from, size_t(end - from));
        batch.push_back(']');
        const size_t size = batch.size();
        batch.resize(size + SIMDJSON_PADDING);
        ResultSet &set = sets.last();
        int c = 0;
        try {
            RowStore &data = set.data;
            const int n = data.columnCount();
            auto doc = parser.iterate(padded_string_view(batch.data(), size, batch.size()));
            for (auto row : doc.get_array()) {
                c = 0;
                for (auto cell : row.get_array()) {
                    // Taken also past the columns, so that a broken row is never passed over.
                    ondemand::value value = cell.value();
                    if (c < n)
                        appendCell(data.column(c), value);
                    ++c;
                }
                for (; c < n; ++c)
                    data.column(c).appendNull();
                ++rowsRead;
            }
        } catch (const BadCell &bad) {
            return fail(ResultReader::unreadableText(
                QStringLiteral("o valor %1 da coluna %2 (%3), linha %4, %5")
                    .arg(excerpt(bad.token), set.columns[c].name, fieldTypeName(set.columns[c].type))
                    .arg(rowsRead + 1)
                    .arg(QString::fromUtf8(bad.why))));
        } catch (const simdjson_error &e) {
            // The parser may find a broken row only once past it: the place is approximate.
            return fail(ResultReader::unreadableText(
                QStringLiteral("o texto das linhas não está no formato esperado (perto da linha %1)")
                    .arg(rowsRead + 1),
                parserDetail(e)));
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
                    fail(cutShortText());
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
                    fail(ResultReader::unreadableText(QStringLiteral("colchetes ou chaves desencontrados")));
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
                    fail(cutShortText());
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
                            fail(ResultReader::unreadableText(QStringLiteral("uma linha não é uma lista")));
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
        qsizetype first = 0;
        while (first < frame.size() && isSpace(frame[first]))
            ++first;
        if (first == frame.size()) {
            fail(ResultReader::unreadableText(QStringLiteral("a resposta veio vazia")));
            return true;
        }
        if (frame[first] != '{') {
            fail(ResultReader::unreadableText(
                QStringLiteral("o texto não é um objeto JSON"),
                excerpt(std::string_view(frame.constData() + first, size_t(frame.size() - first)), 200)));
            return true;
        }
        if (inString || inRows || !open.empty()) {
            fail(cutShortText());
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
                fail(ResultReader::unreadableText(QStringLiteral("falta o membro \"ok\"")));
            else if (!ok)
                return false;
            else if (!complete)
                fail(ResultReader::unreadableText(
                    QStringLiteral("a resposta não termina com \"complete\": true e pode estar incompleta")));
            else if (!allWhole || results != sets.size())
                fail(ResultReader::unreadableText(QStringLiteral("um resultado não tem colunas ou linhas")));
        } catch (const simdjson_error &e) {
            fail(ResultReader::unreadableText(QStringLiteral("o texto não está no formato esperado"),
                                              parserDetail(e)));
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

QString ResultReader::unreadableText(const QString &why, const QString &detail)
{
    QString text = QStringLiteral("A resposta do servidor de dados não pôde ser lida: %1.").arg(why);
    if (!detail.isEmpty())
        text += QStringLiteral(" Detalhe: ") + detail;
    return text;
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
