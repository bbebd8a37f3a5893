#pragma once

#include "platform/dataset/dataset.h"
#include "platform/dataset/param.h"

#include <QList>
#include <QString>
#include <QStringList>

class RestConnection;

// A dataset whose rows come from the data server: a statement with named parameters, read
// whole when it opens. With an update table, each post or delete adds to its pending change
// batch (MassiveCount), which ApplyUpdates sends in one request.
class RestQuery : public Dataset
{
public:
    explicit RestQuery(QString name = {}, RestConnection *connection = nullptr);
    ~RestQuery() override;

    RestConnection *DataBase() const { return m_connection; }
    void setDataBase(RestConnection *connection) { m_connection = connection; }

    // The statement; setting it (re)builds the parameters from its ":name" references.
    const QString &SQL() const { return m_sql; }
    void setSQL(const QString &sql);
    Params &params() { return m_params; }
    const Params &params() const { return m_params; }
    Param &ParamByName(const QString &name) { return m_params.ParamByName(name); }
    int ParamCount() const { return m_params.Count(); }

    // Where posted changes go: the table and its key columns (empty: the table's primary key).
    const QString &UpdateTableName() const { return m_updateTable; }
    void setUpdateTableName(const QString &table) { m_updateTable = table; }
    const QStringList &KeyFields() const { return m_keyFields; }
    void setKeyFields(const QStringList &fields) { m_keyFields = fields; }

    // The pending change batch.
    int MassiveCount() const { return int(m_batch.size()); }
    int PendingChanges() const override { return MassiveCount(); }
    const QList<RowChange> &pendingChanges() const { return m_batch; }
    void ClearMassive();
    // Sends the batch; returns true on success. The server's refusal comes back in error and
    // empties the batch (the rows keep their shown values); a transport failure raises an
    // Exception and leaves the batch pending. An empty batch sends nothing. Closing the query
    // drops the batch.
    bool ApplyUpdates(QString &error);

    // Refuses, as any unreadable reply, a reply that the persistent fields cannot open on (a
    // field's column missing, a value the field's type cannot take); nothing changes then.
    void fitReply(ResultSet &reply) const;

protected:
    ResultSet fetch() override;
    void changePosted(const RowChange &change) override;
    void afterClose() override;
    QStringList refreshKeyFields() const override { return m_keyFields; }

private:
    RestConnection *m_connection = nullptr;
    QString m_sql;
    Params m_params;
    QString m_updateTable;
    QStringList m_keyFields;
    QList<RowChange> m_batch;
};
