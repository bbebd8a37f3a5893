#include "restquery.h"

#include "platform/rtl/exception.h"
#include "restconnection.h"
#include "resultreader.h"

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
    ResultSet reply = m_connection->read(m_sql, m_params);
    fitReply(reply);
    return reply;
}

void RestQuery::fitReply(ResultSet &reply) const
{
    const Misfit misfit = fitResult(reply);
    if (misfit.field.isEmpty())
        return;
    const QString query
        = Name().isEmpty() ? QStringLiteral("consulta") : QStringLiteral("consulta ") + Name();
    if (misfit.row < 0)
        throw Exception(ResultReader::unreadableText(
            QStringLiteral("falta a coluna %1, que a %2 usa").arg(misfit.field, query), misfit.detail));
    throw Exception(ResultReader::unreadableText(
        QStringLiteral("a coluna %1 (%2), linha %3, traz um valor que o campo %1 (%4) da %5 não aceita")
            .arg(misfit.field, fieldTypeName(misfit.columnType))
            .arg(misfit.row + 1)
            .arg(fieldTypeName(FieldByName(misfit.field).DataType()), query),
        misfit.detail));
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
