#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class RestClientPooler;

// Server events ("GetVersoes") sent through a RestClientPooler. Parameters are strings by
// name; the event's output parameters replace or join them.
class ClientEvents
{
public:
    explicit ClientEvents(RestClientPooler *pooler = nullptr)
        : m_pooler(pooler)
    { }

    RestClientPooler *pooler() const { return m_pooler; }

    // Declares an event with the names of its parameters.
    void addEvent(const QString &eventName, const QStringList &paramNames);
    QStringList events() const { return m_events.keys(); }
    // The parameter list of a declared event, every value empty; throws for an unknown event.
    QMap<QString, QString> CreateDWParams(const QString &eventName) const;
    void setPooler(RestClientPooler *pooler) { m_pooler = pooler; }

    // Returns true on success; the server's refusal comes back in error. A transport failure
    // raises an Exception.
    bool SendEvent(const QString &eventName, QMap<QString, QString> &params, QString &error);

private:
    RestClientPooler *m_pooler = nullptr;
    QMap<QString, QStringList> m_events;
};
