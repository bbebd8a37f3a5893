/*
 * Holds typed query parameters and the ordered, name-keyed list a query keeps of them. Each typed
 * setter fixes the parameter's FieldType along with its value, and setValue picks the type from
 * the variant's own type. Params owns its parameters through unique pointers, copies each one on
 * copy and looks names up without regard to case. parseSql rebuilds the list from the parameter
 * references of an SQL text, keeping the values already set on names that remain.
 */
#include "param.h"

#include "platform/rtl/sqltext.h"

#include <algorithm>

#include "platform/rtl/exception.h"

QDateTime Param::AsDateTime() const
{
    // A date-only value reads as midnight of that day.
    if (m_value.metaType().id() == QMetaType::QDate)
        return QDateTime(m_value.toDate(), QTime(0, 0));
    return m_value.toDateTime();
}

void Param::setAsString(const QString &value)
{
    m_type = FieldType::String;
    m_value = value;
}

void Param::setAsInteger(qint64 value)
{
    m_type = FieldType::Integer;
    m_value = value;
}

void Param::setAsFloat(double value)
{
    m_type = FieldType::Double;
    m_value = value;
}

void Param::setAsDateTime(const QDateTime &value)
{
    m_type = FieldType::DateTime;
    // An invalid date-time is stored as null, but the type is still set.
    m_value = value.isValid() ? QVariant(value) : QVariant();
}

void Param::setAsDate(const QDate &value)
{
    m_type = FieldType::Date;
    m_value = value.isValid() ? QVariant(value) : QVariant();
}

void Param::setAsBytes(const QByteArray &value)
{
    m_type = FieldType::Blob;
    m_value = value;
}

void Param::setValue(const QVariant &value)
{
    // Null keeps the previous type; only the value is cleared.
    if (value.isNull() || !value.isValid()) {
        m_value = QVariant();
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        setAsInteger(value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        setAsFloat(value.toDouble());
        break;
    case QMetaType::QDate:
        setAsDate(value.toDate());
        break;
    case QMetaType::QDateTime:
        setAsDateTime(value.toDateTime());
        break;
    case QMetaType::QTime:
        m_type = FieldType::Time;
        m_value = value.toTime();
        break;
    case QMetaType::QByteArray:
        setAsBytes(value.toByteArray());
        break;
    case QMetaType::Bool:
        // Booleans go out as a string parameter holding "S" or "N".
        setAsString(value.toBool() ? QStringLiteral("S") : QStringLiteral("N"));
        break;
    default:
        // Anything else, a QString included, is sent as its text.
        setAsString(value.toString());
    }
}

void Param::setValue(const QVariant &value, FieldType type)
{
    m_type = type;
    // convertValue throws after m_type has already changed, leaving the old value in place.
    m_value = convertValue(value, type);
}

void Param::Clear()
{
    m_value = QVariant();
}

Params::Params(const Params &other)
{
    *this = other;
}

Params &Params::operator=(const Params &other)
{
    // Without this guard, clear would destroy the items about to be copied.
    if (this == &other)
        return *this;
    m_items.clear();
    // Each Param is copied, so the two lists never share a parameter.
    for (const auto &p : other.m_items)
        m_items.push_back(std::make_unique<Param>(*p));
    return *this;
}

Param &Params::operator[](int index)
{
    // An out-of-range index throws instead of reading past the vector.
    if (index < 0 || index >= Count())
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
    return *m_items[size_t(index)];
}

const Param &Params::operator[](int index) const
{
    if (index < 0 || index >= Count())
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
    return *m_items[size_t(index)];
}

Param *Params::FindParam(const QString &name)
{
    // First match wins; names that differ only in case are the same parameter.
    for (auto &p : m_items)
        if (p->Name().compare(name, Qt::CaseInsensitive) == 0)
            return p.get();
    return nullptr;
}

const Param *Params::FindParam(const QString &name) const
{
    for (const auto &p : m_items)
        if (p->Name().compare(name, Qt::CaseInsensitive) == 0)
            return p.get();
    return nullptr;
}

Param &Params::ParamByName(const QString &name)
{
    if (Param *p = FindParam(name))
        return *p;
    throw Exception(QStringLiteral("Param '%1' not found").arg(name));
}

const Param &Params::ParamByName(const QString &name) const
{
    if (const Param *p = FindParam(name))
        return *p;
    throw Exception(QStringLiteral("Param '%1' not found").arg(name));
}

QStringList Params::names() const
{
    QStringList list;
    for (const auto &p : m_items)
        list << p->Name();
    return list;
}

Param &Params::add(const QString &name)
{
    // A known name returns the existing parameter, so adding twice keeps one entry and its value.
    if (Param *p = FindParam(name))
        return *p;
    m_items.push_back(std::make_unique<Param>(name));
    return *m_items.back();
}

QStringList Params::parameterNames(const QString &sql)
{
    QStringList names;
    for (const SqlText::ParameterRef &ref : SqlText::parameters(sql)) {
        // Each name is listed once, spelled as at its first reference: references id, Name, ID
        // give id and Name.
        const bool seen = std::any_of(names.cbegin(), names.cend(), [&](const QString &existing) {
            return existing.compare(ref.name, Qt::CaseInsensitive) == 0;
        });
        if (!seen)
            names << ref.name;
    }
    return names;
}

void Params::parseSql(const QString &sql)
{
    std::vector<std::unique_ptr<Param>> items;
    for (const QString &name : parameterNames(sql)) {
        std::unique_ptr<Param> param;
        // An old parameter with the same name is moved over with its type and value; moved-from
        // slots are null, hence the null check.
        for (auto &old : m_items)
            if (old && old->Name().compare(name, Qt::CaseInsensitive) == 0) {
                param = std::move(old);
                break;
            }
        if (!param)
            param = std::make_unique<Param>(name);
        items.push_back(std::move(param));
    }
    // Parameters whose names are no longer in the SQL are dropped here.
    m_items = std::move(items);
}
