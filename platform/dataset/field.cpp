/*
 * Defines field types with their wire names, converts values between types, and gives a Field
 * typed read and write access to its dataset's current row. A Field holds no value itself: reads
 * go to the dataset through fieldValue or fieldOldValue, and writes pass through convertValue into
 * setFieldValue, so the dataset decides which row and state apply. convertValue turns text,
 * numbers and dates into the type's own variant type, returns a null variant for null, invalid or
 * blank input, and throws Exception for text it cannot parse. Display text uses DisplayFormat when
 * set, otherwise the general text helpers.
 */
#include "field.h"

#include "dataset.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/formatting.h"

#include <QLocale>

#include <cmath>

QString fieldTypeName(FieldType type)
{
    switch (type) {
    case FieldType::String:
        return QStringLiteral("string");
    case FieldType::Integer:
        return QStringLiteral("integer");
    case FieldType::Double:
        return QStringLiteral("double");
    case FieldType::Float:
        return QStringLiteral("float");
    case FieldType::Date:
        return QStringLiteral("date");
    case FieldType::Time:
        return QStringLiteral("time");
    case FieldType::DateTime:
        return QStringLiteral("timestamp");
    case FieldType::Memo:
        return QStringLiteral("memo");
    case FieldType::Blob:
        return QStringLiteral("blob");
    case FieldType::Boolean:
        return QStringLiteral("boolean");
    }
    // Reached only for a value outside the enum.
    return QStringLiteral("string");
}

FieldType fieldTypeFromName(const QString &name)
{
    // Lookup reuses fieldTypeName, so the two functions stay inverse; names match exactly, case
    // included.
    static const FieldType all[]
        = { FieldType::String, FieldType::Integer,  FieldType::Double, FieldType::Float, FieldType::Date,
            FieldType::Time,   FieldType::DateTime, FieldType::Memo,   FieldType::Blob,  FieldType::Boolean };
    for (FieldType t : all)
        if (fieldTypeName(t) == name)
            return t;
    throw Exception(QStringLiteral("Unknown field type '%1'").arg(name));
}

namespace {

bool isNumeric(FieldType t)
{
    return t == FieldType::Integer || t == FieldType::Double || t == FieldType::Float;
}

// Text to number with the system's decimal separator or a point.
double parseNumber(const QString &text, bool &ok)
{
    const QString t = text.trimmed();
    // The C locale is tried only when the system locale rejects the text, so a number with a point
    // still reads on a system whose decimal separator is a comma.
    double v = QLocale::system().toDouble(t, &ok);
    if (!ok)
        v = QLocale::c().toDouble(t, &ok);
    return v;
}

QDateTime parseDateTime(const QString &text)
{
    const QString t = text.trimmed();
    // Fixed formats go in order, day-first before ISO; only when none matches is the system short
    // date-time format tried, then the short date alone at midnight.
    for (const auto &fmt : { QStringLiteral("dd/MM/yyyy HH:mm:ss"), QStringLiteral("dd/MM/yyyy HH:mm"),
                             QStringLiteral("dd/MM/yyyy"), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"),
                             QStringLiteral("yyyy-MM-ddTHH:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm:ss"),
                             QStringLiteral("yyyy-MM-dd") }) {
        QDateTime dt = QDateTime::fromString(t, fmt);
        if (dt.isValid())
            return dt;
    }
    const QLocale loc = QLocale::system();
    QDateTime dt = loc.toDateTime(t, QLocale::ShortFormat);
    if (!dt.isValid()) {
        const QDate d = loc.toDate(t, QLocale::ShortFormat);
        if (d.isValid())
            dt = QDateTime(d, QTime(0, 0));
    }
    return dt;
}

} // namespace

QVariant convertValue(const QVariant &value, FieldType type)
{
    // Null and invalid values give a null variant whatever the target type.
    if (value.isNull() || !value.isValid())
        return {};
    const int id = value.metaType().id();
    // An invalid date or time is no value at all.
    if ((id == QMetaType::QDateTime && !value.toDateTime().isValid())
        || (id == QMetaType::QDate && !value.toDate().isValid())
        || (id == QMetaType::QTime && !value.toTime().isValid()))
        return {};
    const bool isText = id == QMetaType::QString;
    switch (type) {
    case FieldType::String:
    case FieldType::Memo:
        // Bytes read as UTF-8 and doubles and dates use the general text helpers; anything else
        // takes QVariant's own string.
        if (id == QMetaType::QByteArray)
            return QString::fromUtf8(value.toByteArray());
        if (id == QMetaType::Double)
            return FloatToStr(value.toDouble());
        if (id == QMetaType::QDateTime)
            return DateTimeToStr(value.toDateTime());
        if (id == QMetaType::QDate)
            return DateToStr(value.toDate());
        return value.toString();
    case FieldType::Integer: {
        if (isText) {
            const QString t = value.toString().trimmed();
            if (t.isEmpty())
                return {};
            bool ok = false;
            // Whole-number text goes straight through; other text is parsed as a number and kept
            // only without a fraction, so "3.0" gives 3 while "3.5" throws.
            const qint64 v = t.toLongLong(&ok);
            if (ok)
                return v;
            const double d = parseNumber(t, ok);
            if (ok && d == std::floor(d))
                return qint64(d);
            throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(t));
        }
        // Non-text floats are rounded rather than refused, half away from zero: 2.5 gives 3 and
        // -2.5 gives -3.
        if (id == QMetaType::Double || id == QMetaType::Float)
            return qint64(std::llround(value.toDouble()));
        if (id == QMetaType::Bool)
            return qint64(value.toBool() ? 1 : 0);
        bool ok = false;
        const qint64 v = value.toLongLong(&ok);
        if (!ok)
            throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(value.toString()));
        return v;
    }
    case FieldType::Double:
    case FieldType::Float: {
        if (isText) {
            const QString t = value.toString().trimmed();
            if (t.isEmpty())
                return {};
            bool ok = false;
            const double d = parseNumber(t, ok);
            if (!ok)
                throw Exception(QStringLiteral("'%1' is not a valid floating point value").arg(t));
            return d;
        }
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok)
            throw Exception(QStringLiteral("'%1' is not a valid floating point value").arg(value.toString()));
        // Float goes through single precision, so 0.1 comes back as 0.100000001490116...
        if (type == FieldType::Float)
            return double(float(d));
        return d;
    }
    case FieldType::Date: {
        if (id == QMetaType::QDate)
            return value.toDate();
        if (id == QMetaType::QDateTime)
            return value.toDateTime().date();
        // Any other type goes through its text; a date-time loses its time part.
        const QString t = value.toString().trimmed();
        if (t.isEmpty())
            return {};
        const QDateTime dt = parseDateTime(t);
        if (!dt.isValid())
            throw Exception(QStringLiteral("'%1' is not a valid date").arg(t));
        return dt.date();
    }
    case FieldType::Time: {
        if (id == QMetaType::QTime)
            return value.toTime();
        if (id == QMetaType::QDateTime)
            return value.toDateTime().time();
        const QString t = value.toString().trimmed();
        if (t.isEmpty())
            return {};
        // Seconds and milliseconds are optional; the system locale is not tried for times.
        for (const auto &fmt :
             { QStringLiteral("HH:mm:ss.zzz"), QStringLiteral("HH:mm:ss"), QStringLiteral("HH:mm") }) {
            const QTime tm = QTime::fromString(t, fmt);
            if (tm.isValid())
                return tm;
        }
        throw Exception(QStringLiteral("'%1' is not a valid time").arg(t));
    }
    case FieldType::DateTime: {
        if (id == QMetaType::QDateTime)
            return value.toDateTime();
        if (id == QMetaType::QDate)
            return QDateTime(value.toDate(), QTime(0, 0));
        const QString t = value.toString().trimmed();
        if (t.isEmpty())
            return {};
        const QDateTime dt = parseDateTime(t);
        if (!dt.isValid())
            throw Exception(QStringLiteral("'%1' is not a valid date and time").arg(t));
        return dt;
    }
    case FieldType::Blob:
        // Text is stored as its UTF-8 bytes.
        if (isText)
            return value.toString().toUtf8();
        return value.toByteArray();
    case FieldType::Boolean:
        if (isText) {
            const QString t = value.toString().trimmed().toUpper();
            if (t.isEmpty())
                return {};
            // Compared after upper-casing, so "true", "s", "1" and "y" are true and any other
            // non-blank text, such as "no" or "2", is false.
            return t == QLatin1String("TRUE") || t == QLatin1String("S") || t == QLatin1String("1")
                || t == QLatin1String("Y");
        }
        return value.toBool();
    }
    return value;
}

Field::Field(Dataset *dataset, QString name, FieldType type, int size, bool calculated)
    : m_dataset(dataset)
    , m_name(std::move(name))
    , m_type(type)
    , m_size(size)
    , m_calculated(calculated)
{ }

int Field::Index() const
{
    // Searches by address, so the result is this field's own slot; -1 when the dataset no longer
    // lists it.
    for (int i = 0; i < m_dataset->FieldCount(); ++i)
        if (&m_dataset->Fields(i) == this)
            return i;
    return -1;
}

Qt::Alignment Field::Alignment() const
{
    if (m_alignmentSet)
        return m_alignment;
    // Integer, Double and Float align right; every other type aligns left.
    return isNumeric(m_type) ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter;
}

QVariant Field::Value() const
{
    return m_dataset->fieldValue(*this);
}

QVariant Field::OldValue() const
{
    return m_dataset->fieldOldValue(*this);
}

QString Field::AsString() const
{
    const QVariant v = Value();
    if (v.isNull())
        return {};
    switch (m_type) {
    case FieldType::String:
    case FieldType::Memo:
        return v.toString();
    case FieldType::Blob:
        return QString::fromUtf8(v.toByteArray());
    case FieldType::Boolean:
        // Booleans read as "True" or "False", not as the letters a check box stores.
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::Integer:
        return QString::number(v.toLongLong());
    case FieldType::Double:
    case FieldType::Float:
        return FloatToStr(v.toDouble());
    case FieldType::Date:
        return DateToStr(v.toDate());
    case FieldType::Time:
        return TimeToStr(v.toTime());
    case FieldType::DateTime:
        return DateTimeToStr(v.toDateTime());
    }
    return v.toString();
}

qint64 Field::AsInteger() const
{
    const QVariant v = Value();
    if (v.isNull())
        return 0;
    // Text that is no whole number makes convertValue throw; a double is rounded to the nearest
    // integer.
    return convertValue(v, FieldType::Integer).toLongLong();
}

double Field::AsFloat() const
{
    const QVariant v = Value();
    if (v.isNull())
        return 0.0;
    // Date and date-time fields are refused as numbers rather than converted.
    if (m_type == FieldType::DateTime || m_type == FieldType::Date)
        throw Exception(QStringLiteral("Field '%1' cannot be read as a number").arg(m_name));
    return convertValue(v, FieldType::Double).toDouble();
}

QDateTime Field::AsDateTime() const
{
    const QVariant v = Value();
    if (v.isNull())
        return {};
    // A time alone is placed on the same base date that displayTextOf uses for formatted times.
    if (m_type == FieldType::Time)
        return QDateTime(QDate(1899, 12, 30), v.toTime());
    return convertValue(v, FieldType::DateTime).toDateTime();
}

bool Field::AsBoolean() const
{
    const QVariant v = Value();
    if (v.isNull())
        return false;
    return convertValue(v, FieldType::Boolean).toBool();
}

QByteArray Field::AsBytes() const
{
    const QVariant v = Value();
    if (v.isNull())
        return {};
    // Text comes back as UTF-8 bytes, matching what convertValue stores for Blob.
    if (v.metaType().id() == QMetaType::QString)
        return v.toString().toUtf8();
    return v.toByteArray();
}

QString Field::displayTextOf(const QVariant &v) const
{
    if (v.isNull())
        return {};
    switch (m_type) {
    case FieldType::String:
    case FieldType::Memo:
        return v.toString();
    case FieldType::Integer:
        if (!m_displayFormat.isEmpty())
            return FormatFloat(m_displayFormat, double(v.toLongLong()));
        return QString::number(v.toLongLong());
    case FieldType::Double:
    case FieldType::Float:
        if (!m_displayFormat.isEmpty())
            return FormatFloat(m_displayFormat, v.toDouble());
        return FloatToStr(v.toDouble());
    case FieldType::Date:
        if (!m_displayFormat.isEmpty())
            return FormatDateTime(m_displayFormat, QDateTime(v.toDate(), QTime(0, 0), Qt::UTC)); // shown only
        return DateToStr(v.toDate());
    case FieldType::Time:
        if (!m_displayFormat.isEmpty())
            return FormatDateTime(m_displayFormat, QDateTime(QDate(1899, 12, 30), v.toTime(), Qt::UTC));
        return TimeToStr(v.toTime());
    case FieldType::DateTime:
        if (!m_displayFormat.isEmpty())
            return FormatDateTime(m_displayFormat, v.toDateTime());
        return DateTimeToStr(v.toDateTime());
    case FieldType::Blob:
        // Blobs never show their bytes, only this marker.
        return QStringLiteral("(BLOB)");
    case FieldType::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    }
    return v.toString();
}

QString Field::DisplayText() const
{
    return displayTextOf(Value());
}

void Field::setValue(const QVariant &value)
{
    // Conversion runs before the dataset sees the value, so bad text throws before anything is
    // stored.
    m_dataset->setFieldValue(*this, convertValue(value, m_type));
}

void Field::setAsString(const QString &value)
{
    // String and Memo fields take the text as given; other types are parsed by convertValue.
    if (m_type == FieldType::String || m_type == FieldType::Memo)
        m_dataset->setFieldValue(*this, QVariant(value));
    else
        setValue(value);
}

void Field::setAsInteger(qint64 value)
{
    setValue(value);
}

void Field::setAsFloat(double value)
{
    setValue(value);
}

void Field::setAsDateTime(const QDateTime &value)
{
    setValue(value.isValid() ? QVariant(value) : QVariant());
}

void Field::setAsDate(const QDate &value)
{
    // A date goes in as midnight of that day; convertValue cuts it back to the date for a Date
    // field.
    setValue(value.isValid() ? QVariant(QDateTime(value, QTime(0, 0))) : QVariant());
}

void Field::setAsBoolean(bool value)
{
    setValue(value);
}

void Field::setAsBytes(const QByteArray &value)
{
    setValue(value);
}

void Field::Clear()
{
    // Null is stored directly, without conversion.
    m_dataset->setFieldValue(*this, QVariant());
}
