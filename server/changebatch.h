#pragma once

#include "db/fbclient/fbclient.h"
#include "serverconfig.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QVariantMap>

class CancelToken;

// One change batch of the wire: a table, its key columns and the cached inserts, updates and
// deletes, checked against the write list and applied in one transaction.
class ChangeBatch
{
public:
    // Reads and checks the request (400 for malformed input, 403 for what the write list does
    // not allow). Nothing touches the database here.
    ChangeBatch(const QJsonObject &request, const ServerConfig &config);

    // Applies every change in order in one read-write transaction and commits; any failure
    // (including an update or delete whose key matches no row, 409) rolls everything back.
    // Returns the number of changes applied.
    // A cancelled token rolls back until the commit begins, never after.
    qint64 apply(fb::Attachment &attachment, CancelToken *cancel = nullptr);

    QString table() const { return m_table; }

    // Identifier check shared with the tests: plain Firebird names only.
    static bool isPlainName(const QString &name);

private:
    enum class Kind { Insert, Update, Delete };
    struct Change
    {
        Kind kind = Kind::Insert;
        QList<QPair<QString, QVariant>> values; // column (upper case) -> value
        QVariantMap old; // column (upper case) -> old value
    };

    QStringList primaryKey(fb::Attachment &attachment, fb::Transaction &tr) const;
    QString whereClause(const QStringList &keys, const Change &change, QVariantList &params, int index) const;

    QString m_table;
    QStringList m_keys;
    QList<Change> m_changes;
};
