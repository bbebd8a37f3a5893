#pragma once

#include "db/fbclient/statement.h"
#include "db/fbclient/transaction.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace Firebird {
class IAttachment;
}

namespace fb {

// One connection to a database.
class Attachment
{
public:
    Attachment() = default;
    Attachment(Attachment &&other) noexcept;
    Attachment &operator=(Attachment &&other) noexcept;
    Attachment(const Attachment &) = delete;
    Attachment &operator=(const Attachment &) = delete;
    ~Attachment(); // detaches (errors ignored)

    // Opens `database` (a plain path: embedded; "host:path": through a server).
    static Attachment attach(const QString &database, const QString &user = QStringLiteral("SYSDBA"),
                             const QString &password = QStringLiteral("masterkey"));
    // Creates a new database: UTF8 default character set, dialect 3, forced writes off.
    static Attachment create(const QString &database, const QString &user = QStringLiteral("SYSDBA"),
                             const QString &password = QStringLiteral("masterkey"), int pageSize = 8192);

    bool isAttached() const { return m_att != nullptr; }
    QString database() const { return m_database; }
    void detach();
    void dropDatabase(); // deletes the file; the attachment ends

    Transaction begin(const TransactionOptions &options = {});
    Statement prepare(Transaction &tr, const QString &sql);

    // prepare + execute; returns the rows changed.
    qint64 execute(Transaction &tr, const QString &sql, const QVariantList &params = {});
    // prepare + open + fetch every row.
    QList<QVariantList> query(Transaction &tr, const QString &sql, const QVariantList &params = {});
    // The first column of the first row (a null QVariant when there is no row).
    QVariant scalar(Transaction &tr, const QString &sql, const QVariantList &params = {});

    // Runs an isql script (splitSqlScript) statement by statement, each in its own committed
    // read-write transaction. COMMIT, ROLLBACK, SET SQL DIALECT, SET NAMES and SET AUTODDL
    // statements are skipped. A failure names the statement that failed after Firebird's text.
    void executeScript(const QString &script);

    Firebird::IAttachment *handle() const { return m_att; }

private:
    Attachment(Firebird::IAttachment *att, QString database)
        : m_att(att)
        , m_database(std::move(database))
    { }

    Firebird::IAttachment *m_att = nullptr;
    QString m_database;
};

} // namespace fb
