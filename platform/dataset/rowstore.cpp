#include "rowstore.h"

#include "platform/rtl/exception.h"

#include <QDateTime>

#include <bit>
#include <limits>

namespace {

RowStore::Kind kindOf(FieldType type)
{
    switch (type) {
    case FieldType::String:
    case FieldType::Memo:
        return RowStore::Kind::Text;
    case FieldType::Integer:
        return RowStore::Kind::Integer;
    case FieldType::Double:
    case FieldType::Float:
        return RowStore::Kind::Double;
    case FieldType::Date:
        return RowStore::Kind::Date;
    case FieldType::Time:
        return RowStore::Kind::Time;
    case FieldType::DateTime:
        return RowStore::Kind::DateTime;
    case FieldType::Blob:
    case FieldType::Boolean:
        break;
    }
    return RowStore::Kind::Variant;
}

// The bytes a cell's value holds outside its QVariant (a blob's bytes).
qint64 heapBytes(const QVariant &v)
{
    return v.typeId() == QMetaType::QByteArray ? qint64(v.toByteArray().capacity()) : 0;
}

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

} // namespace

RowStore::Column::Column(FieldType type)
    : m_type(type)
    , m_kind(kindOf(type))
{ }

void RowStore::Column::reserve(int rows)
{
    m_null.reserve(size_t(rows));
    switch (m_kind) {
    case Kind::Text:
        m_text.reserve(size_t(rows));
        break;
    case Kind::Variant:
        m_variants.reserve(size_t(rows));
        break;
    default:
        m_words.reserve(size_t(rows));
    }
}

QVariant RowStore::Column::value(int row) const
{
    const size_t r = size_t(row);
    if (m_null[r])
        return {};
    switch (m_kind) {
    case Kind::Integer:
        return m_words[r];
    case Kind::Double:
        return std::bit_cast<double>(m_words[r]);
    case Kind::Date:
        return QDate::fromJulianDay(m_words[r]);
    case Kind::Time:
        return QTime::fromMSecsSinceStartOfDay(int(m_words[r]));
    case Kind::DateTime: {
        const qint64 w = m_words[r];
        const qint64 day = floorDiv(w, 86400000);
        return QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(int(w - day * 86400000)));
    }
    case Kind::Text: {
        const TextRef t = m_text[r];
        return QString::fromUtf8(m_chars.data() + t.offset, qsizetype(t.length));
    }
    case Kind::Variant:
        return m_variants[r];
    }
    return {};
}

double RowStore::Column::number(int row) const
{
    const size_t r = size_t(row);
    if (m_null[r])
        return 0;
    switch (m_kind) {
    case Kind::Double:
        return std::bit_cast<double>(m_words[r]);
    case Kind::Integer:
    case Kind::Date:
    case Kind::Time:
    case Kind::DateTime:
        return double(m_words[r]);
    case Kind::Text:
    case Kind::Variant:
        break;
    }
    return value(row).toDouble();
}

void RowStore::Column::store(size_t r, const QVariant &v)
{
    m_null[r] = v.isNull();
    switch (m_kind) {
    case Kind::Integer:
        m_words[r] = v.isNull() ? 0 : v.toLongLong();
        break;
    case Kind::Double:
        m_words[r] = std::bit_cast<qint64>(v.isNull() ? 0.0 : v.toDouble());
        break;
    case Kind::Date:
        m_words[r] = v.isNull() ? 0 : v.toDate().toJulianDay();
        break;
    case Kind::Time:
        m_words[r] = v.isNull() ? 0 : v.toTime().msecsSinceStartOfDay();
        break;
    case Kind::DateTime: {
        const QDateTime dt = v.toDateTime();
        m_words[r] = v.isNull() ? 0 : dateTimeWord(dt.date().toJulianDay(), dt.time().msecsSinceStartOfDay());
        break;
    }
    case Kind::Text: {
        // A changed text goes to the end of the block; the old bytes stay until the store goes.
        const QByteArray utf8 = v.isNull() ? QByteArray() : v.toString().toUtf8();
        if (m_chars.size() + size_t(utf8.size()) > std::numeric_limits<quint32>::max())
            throw Exception(QStringLiteral("Too much text in one column"));
        m_text[r] = { quint32(m_chars.size()), quint32(utf8.size()) };
        m_chars.insert(m_chars.end(), utf8.begin(), utf8.end());
        break;
    }
    case Kind::Variant:
        m_variantHeap += heapBytes(v) - heapBytes(m_variants[r]);
        m_variants[r] = v;
        break;
    }
}

void RowStore::Column::set(int row, const QVariant &value)
{
    store(size_t(row), m_kind == Kind::Variant ? value : convertValue(value, m_type));
}

void RowStore::Column::append(const QVariant &value)
{
    appendNull();
    set(size() - 1, value);
}

void RowStore::Column::appendNull()
{
    m_null.push_back(true);
    switch (m_kind) {
    case Kind::Text:
        m_text.push_back({});
        break;
    case Kind::Variant:
        m_variants.emplace_back();
        break;
    default:
        m_words.push_back(0);
    }
}

void RowStore::Column::appendWord(qint64 v)
{
    m_null.push_back(false);
    m_words.push_back(v);
}

void RowStore::Column::appendDouble(double v)
{
    appendWord(std::bit_cast<qint64>(v));
}

void RowStore::Column::appendText(std::string_view utf8)
{
    if (m_chars.size() + utf8.size() > std::numeric_limits<quint32>::max())
        throw Exception(QStringLiteral("Too much text in one column"));
    m_null.push_back(false);
    m_text.push_back({ quint32(m_chars.size()), quint32(utf8.size()) });
    m_chars.insert(m_chars.end(), utf8.begin(), utf8.end());
}

void RowStore::Column::appendVariant(const QVariant &v)
{
    m_null.push_back(v.isNull());
    m_variants.push_back(v);
    m_variantHeap += heapBytes(v);
}

qint64 RowStore::Column::bytes() const
{
    return qint64(m_null.capacity() / 8 + m_words.capacity() * sizeof(qint64)
                  + m_text.capacity() * sizeof(TextRef) + m_chars.capacity()
                  + m_variants.capacity() * sizeof(QVariant))
        + m_variantHeap;
}

qint64 RowStore::Column::usedBytes() const
{
    return qint64(m_null.size() / 8 + m_words.size() * sizeof(qint64) + m_text.size() * sizeof(TextRef)
                  + m_chars.size() + m_variants.size() * sizeof(QVariant))
        + m_variantHeap;
}

QVector<QVariant> RowStore::row(int row) const
{
    QVector<QVariant> values;
    values.reserve(columnCount());
    for (const Column &c : m_columns)
        values.append(c.value(row));
    return values;
}

void RowStore::setRow(int row, const QVector<QVariant> &values)
{
    for (int c = 0; c < columnCount() && c < values.size(); ++c)
        m_columns[size_t(c)].set(row, values[c]);
}

int RowStore::appendRow()
{
    for (Column &c : m_columns)
        c.appendNull();
    return m_columns.empty() ? m_rows++ : m_columns.front().size() - 1;
}

qint64 RowStore::bytes() const
{
    qint64 n = 0;
    for (const Column &c : m_columns)
        n += c.bytes();
    return n;
}

qint64 RowStore::usedBytes() const
{
    qint64 n = 0;
    for (const Column &c : m_columns)
        n += c.usedBytes();
    return n;
}
