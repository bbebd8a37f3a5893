#pragma once

#include "db/fbclient/fbclient.h"

#include <QDate>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// A fresh Firebird database file for one test fixture.
//
// The constructor calls useSharedFirebirdConfig() (so that the data server, started as a child
// process, can open the same file at the same time), creates `<temporary folder>/corvastela.fdb`
// from db/host-tables.sql and db/schema.sql, and fills it with the demo data when asked. The
// destructor detaches and deletes the file with its folder. Throws Exception / fb::Error when
// the database cannot be made.
class TestDatabase
{
public:
    struct Options
    {
        bool demoData = true; // false: the schema only (host tables included), no rows
        quint32 seed = 1; // seed of the demo data
        int orders = 60; // orders of the demo data (the fixed ones are always there)
        QDate today = QDate::currentDate(); // the demo's "today"
        QTime timeNow = QTime::currentTime(); // the demo's "now" on that day
    };

    TestDatabase(); // demo data, default options
    explicit TestDatabase(const Options &options);
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    const Options &options() const { return m_options; }
    QString path() const { return m_path; } // absolute path of the .fdb file
    QString selector() const { return QStringLiteral("|") + m_path; } // "host|path" with an empty host
    QString folder() const { return m_dir.path(); } // the temporary folder holding the file

    // An attachment of this process for direct checks, opened on first use and kept open.
    fb::Attachment &attachment();
    // Detaches the attachment above (it reopens on the next use).
    void detach();

    // Shorthands on attachment(), each in its own transaction (committed for execute).
    QList<QVariantList> query(const QString &sql, const QVariantList &params = {});
    QVariant scalar(const QString &sql, const QVariantList &params = {});
    qint64 execute(const QString &sql, const QVariantList &params = {});

private:
    Options m_options;
    QTemporaryDir m_dir;
    QString m_path;
    std::optional<fb::Attachment> m_att;
};
