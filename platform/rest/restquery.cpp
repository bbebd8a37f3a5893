#include "restquery.h"

#include "platform/rtl/exception.h"
#include "restconnection.h"

RestQuery::RestQuery(QString name, RestConnection *connection)
    : Dataset(std::move(name))
    , m_connection(connection)
{ }

RestQuery::~RestQuery() = default;

void RestQuery::setSQL(const QString &sql)
{
    m_sql = sql;
    m_params.parseSql(sql);
}

ResultSet RestQuery::fetch()
{
    if (!m_connection)
        throw Exception(
            QStringLiteral("%1: no connection").arg(Name().isEmpty() ? QStringLiteral("Query") : Name()));
    if (m_sql.trimmed().isEmpty())
        throw Exception(
            QStringLiteral("%1: no SQL statement").arg(Name().isEmpty() ? QStringLiteral("Query") : Name()));
    return m_connection->read(m_sql, m_params);
}

void RestQuery::changePosted(const RowChange &change)
{
    if (!m_updateTable.isEmpty())
        m_batch.append(change);
}

void RestQuery::ClearMassive()
{
    if (m_batch.isEmpty())
        return;
    m_batch.clear();
    pendingChanged();
}

void RestQuery::afterClose()
{
    // Closing gives up changes that were never sent, with the rows they belong to.
    m_batch.clear();
}

bool RestQuery::ApplyUpdates(QString &error)
{
    error.clear();
    if (m_batch.isEmpty())
        return true;
    if (!m_connection)
        throw Exception(
            QStringLiteral("%1: no connection").arg(Name().isEmpty() ? QStringLiteral("Query") : Name()));
    if (m_updateTable.isEmpty())
        throw Exception(
            QStringLiteral("%1: no update table").arg(Name().isEmpty() ? QStringLiteral("Query") : Name()));
    // A transport failure raises here and leaves the batch for a later send.
    error = m_connection->apply(m_updateTable, m_keyFields, m_batch);
    m_batch.clear();
    pendingChanged();
    return error.isEmpty();
}
