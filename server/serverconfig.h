#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QString>
#include <QStringList>

// The data server's settings, read from its INI file. Everything the client may not choose
// (database credentials, the databases to open, what may be written) lives here.
struct ServerConfig
{
    struct Login
    {
        QByteArray salt; // empty for a plain password
        QByteArray digest; // SHA-256 of salt + password
    };

    struct Version
    {
        QString versao;
        QString link;
        QString msg;
    };

    // Both throw Exception with a readable reason when the settings are unusable.
    static ServerConfig load(const QString &fileName);
    static ServerConfig parse(const QByteArray &text);

    // Constant-time check of a password against the configured logins.
    bool checkLogin(const QString &user, const QString &password) const;
    bool allowsDatabase(const QString &selector) const { return databases.contains(selector); }

    // The columns of a table that may be written (upper case, "*" for all of them); empty when
    // the table may not be written. Table names compare case-insensitively.
    QStringList writableColumns(const QString &table) const { return write.value(table.toUpper()); }
    // Whether a batch may delete rows of a table: only where [delete] grants it (none by default).
    bool allowsDelete(const QString &table) const { return deletable.contains(table.toUpper()); }
    Version version(const QString &modulo) const { return versions.value(modulo); }

    // A login value for the [logins] section: "sha256:<salt hex>:<digest hex>".
    static QString hashPassword(const QString &password, const QByteArray &salt = {});

    QHostAddress address = QHostAddress::Any;
    quint16 port = 8083;
    qint64 maxBody = 32 * 1024 * 1024;
    int workerThreads = 8;
    int idleTimeoutSeconds = 300;
    int headerTimeoutSeconds = 15; // a request's headers, and the wait for the next request
    int statementTimeoutSeconds = 60; // database work of one request; 0: none
    int loginRequests = 0; // database requests of one login at a time; 0: worker_threads
    int connectionsPerAddress = 64;
    int maxConnections = 1000;
    int deflateLevel = 1;
    int stopTimeoutSeconds = 60; // the stop's longest wait for running requests' answers
    QString firebirdUser = QStringLiteral("SYSDBA");
    QString firebirdPassword;

    QMap<QString, Login> logins;
    QStringList databases;
    QMap<QString, QStringList> write; // upper-case table -> upper-case columns, or "*"
    QStringList deletable; // upper-case tables whose rows may be deleted
    QMap<QString, Version> versions; // by "modulo"
};
