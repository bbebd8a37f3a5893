#include "clientevents.h"

#include "platform/rtl/exception.h"
#include "restclientpooler.h"

#include <QJsonObject>

bool ClientEvents::SendEvent(const QString &eventName, QMap<QString, QString> &params, QString &error)
{
    error.clear();
    if (!m_pooler)
        throw Exception(QStringLiteral("No REST client for the event %1").arg(eventName));
    QJsonObject in;
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        in[it.key()] = it.value();
    QJsonObject body;
    body[QStringLiteral("event")] = eventName;
    body[QStringLiteral("params")] = in;
    const QJsonObject reply = m_pooler->request(QStringLiteral("event"), body, error);
    if (!error.isEmpty())
        return false;
    const QJsonObject out = reply.value(QStringLiteral("params")).toObject();
    for (auto it = out.begin(); it != out.end(); ++it)
        params[it.key()] = it.value().isString() ? it.value().toString() : it.value().toVariant().toString();
    return true;
}

void ClientEvents::addEvent(const QString &eventName, const QStringList &paramNames)
{
    m_events.insert(eventName, paramNames);
}

QMap<QString, QString> ClientEvents::CreateDWParams(const QString &eventName) const
{
    const auto it = m_events.constFind(eventName);
    if (it == m_events.cend())
        throw Exception(QStringLiteral("Evento %1 não definido").arg(eventName));
    QMap<QString, QString> params;
    for (const QString &name : *it)
        params.insert(name, QString());
    return params;
}
