#pragma once

#include <QJsonValue>
#include <QString>
#include <QVariant>

// Typed values of the wire ({"type": T, "value": V}) turned into the values bound to a
// statement. Throws RequestError (400) with the reason when the value does not fit its type.
class WireValue
{
public:
    static QVariant decode(const QJsonValue &typed, const QString &what);
};
