#pragma once

#include "field.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

// One named parameter of a statement; its type is the one of the last value assigned.
class Param
{
public:
    explicit Param(QString name)
        : m_name(std::move(name))
    { }

    const QString &Name() const { return m_name; }
    FieldType DataType() const { return m_type; }
    const QVariant &Value() const { return m_value; }
    bool IsNull() const { return m_value.isNull(); }

    QString AsString() const { return m_value.toString(); }
    qint64 AsInteger() const { return m_value.toLongLong(); }
    double AsFloat() const { return m_value.toDouble(); }
    QDateTime AsDateTime() const;

    void setAsString(const QString &value);
    void setAsInteger(qint64 value);
    void setAsFloat(double value);
    void setAsDateTime(const QDateTime &value);
    void setAsDate(const QDate &value);
    void setAsBytes(const QByteArray &value);
    void setValue(const QVariant &value); // type taken from the variant
    void setValue(const QVariant &value, FieldType type);
    void Clear(); // null, keeping the type

private:
    QString m_name;
    FieldType m_type = FieldType::String;
    QVariant m_value;
};

// The parameters of a statement, in the order in which they first appear in it; names compare
// without regard to case.
class Params
{
public:
    Params() = default;
    Params(const Params &other);
    Params &operator=(const Params &other);

    int Count() const { return int(m_items.size()); }
    Param &operator[](int index); // throws Exception when out of range
    const Param &operator[](int index) const;
    Param &ParamByName(const QString &name); // throws Exception("Param 'x' not found")
    const Param &ParamByName(const QString &name) const;
    Param *FindParam(const QString &name);
    const Param *FindParam(const QString &name) const;
    QStringList names() const;

    // Replaces the list by the parameters named in the statement (":name", outside quotes and
    // comments), keeping the values of names that stay.
    void parseSql(const QString &sql);
    void clear() { m_items.clear(); }
    Param &add(const QString &name);

    // The ":name" references of a statement, first appearance order, without duplicates.
    static QStringList parameterNames(const QString &sql);

private:
    std::vector<std::unique_ptr<Param>> m_items;
};
