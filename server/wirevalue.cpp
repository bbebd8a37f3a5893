#include "wirevalue.h"

#include "requesterror.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QTime>

#include <cmath>

namespace {

[[noreturn]] void bad(const QString &what, const QString &why)
{
    throw RequestError(400, QStringLiteral("%1: %2").arg(what, why));
}

} // namespace

QVariant WireValue::decode(const QJsonValue &typed, const QString &what)
{
    if (!typed.isObject())
        bad(what, QStringLiteral("a value is an object {\"type\": ..., \"value\": ...}"));
    const QJsonObject o = typed.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.key() != u"type" && it.key() != u"value")
            bad(what, QStringLiteral("unknown field \"%1\"").arg(it.key()));
    }
    if (!o.value(u"type").isString())
        bad(what, QStringLiteral("the value has no type"));
    const QString type = o.value(u"type").toString();
    const QJsonValue v = o.value(u"value");

    if (type == u"null") {
        if (!v.isNull() && !v.isUndefined())
            bad(what, QStringLiteral("a null value is null"));
        return QVariant();
    }
    if (v.isNull() || v.isUndefined())
        bad(what, QStringLiteral("a %1 value needs a value (use the type null for NULL)").arg(type));

    if (type == u"string") {
        if (!v.isString())
            bad(what, QStringLiteral("a string value is a JSON string"));
        return v.toString();
    }
    if (type == u"integer") {
        const QVariant n = v.toVariant();
        if (n.typeId() != QMetaType::LongLong)
            bad(what,
                QStringLiteral("an integer value is a JSON number without fraction in the 64-bit range"));
        return n.toLongLong();
    }
    if (type == u"double") {
        if (!v.isDouble())
            bad(what, QStringLiteral("a double value is a JSON number"));
        return v.toDouble();
    }
    if (!v.isString())
        bad(what, QStringLiteral("a %1 value is a JSON string").arg(type));
    const QString text = v.toString();
    if (type == u"date") {
        const QDate d = QDate::fromString(text, u"yyyy-MM-dd");
        if (!d.isValid())
            bad(what, QStringLiteral("\"%1\" is not a date yyyy-MM-dd").arg(text));
        return d;
    }
    if (type == u"time") {
        const QTime t = QTime::fromString(text, u"HH:mm:ss.zzz");
        if (!t.isValid())
            bad(what, QStringLiteral("\"%1\" is not a time HH:mm:ss.zzz").arg(text));
        return t;
    }
    if (type == u"timestamp") {
        const QDate d = QDate::fromString(text.left(10), u"yyyy-MM-dd");
        const QTime t = QTime::fromString(text.mid(11), u"HH:mm:ss.zzz");
        if (text.size() != 23 || text[10] != u'T' || !d.isValid() || !t.isValid())
            bad(what, QStringLiteral("\"%1\" is not a timestamp yyyy-MM-ddTHH:mm:ss.zzz").arg(text));
        return QDateTime(d, t);
    }
    if (type == u"blob") {
        auto decoded
            = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            bad(what, QStringLiteral("a blob value is base64"));
        return *decoded;
    }
    bad(what, QStringLiteral("unknown type \"%1\"").arg(type));
}
