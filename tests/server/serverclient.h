#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <QTcpSocket>

#include <memory>

class TestServer;

// A plain HTTP client for the server's tests: posts JSON with the server's login and waits for
// the answer (no time-out of its own; ctest's bounds the test).
class ServerClient
{
public:
    explicit ServerClient(const TestServer &server)
        : m_server(server)
    { }

    struct Reply
    {
        int status = 0;
        QByteArray rawBody; // as received
        QByteArray body; // inflated when it came compressed
        QByteArray contentEncoding;
        QByteArray transferEncoding;
        QJsonObject json;
        QString error() const { return json.value(QStringLiteral("error")).toString(); }
        bool ok() const { return status == 200 && json.value(QStringLiteral("ok")).toBool(); }
    };

    struct Options
    {
        QByteArray method = "POST";
        bool login = true;
        QString user; // default: the server's
        QString password; // default: the server's
        bool deflate = false;
    };

    Reply post(const QString &path, const QByteArray &body, const Options &options);
    Reply post(const QString &path, const QJsonObject &body) { return post(path, toJson(body), Options()); }
    Reply post(const QString &path, const QByteArray &body) { return post(path, body, Options()); }

    // The request bodies of the wire, with the pooler and the server's database selector.
    QJsonObject request(const QJsonObject &fields = {}) const;
    Reply read(const QString &sql, const QJsonObject &params = {});
    Reply apply(const QString &table, const QStringList &keys, const QJsonArray &changes);
    // The body of a change batch that inserts QZ_MOVORC rows: movements 1 to `count` of order 1
    // of store 01.
    QJsonObject movementBatch(int count = 1) const;
    // Sends a request with the login on a plain connection of its own and leaves its answer
    // unread there, for a test that reads it (or finds none) across a stop of the server.
    std::unique_ptr<QTcpSocket> send(const QString &path, const QByteArray &body) const;
    // Everything that comes on the connection until the server closes it, or `ms` pass.
    static QByteArray readToEnd(QTcpSocket &socket, int ms = 30000);

    static QByteArray toJson(const QJsonObject &o);
    static QByteArray inflate(const QByteArray &data);

private:
    const TestServer &m_server;
    QNetworkAccessManager m_manager;
};

// Statements that make the commit of a batch that inserts into QZ_MOVORC run `ms` milliseconds
// inside the engine, where nothing cancels it; each such commit, as it begins, draws the
// generator COMMIT_BEGUN, which another attachment sees at once.
QStringList slowCommitStatements(int ms);

// Typed wire values.
QJsonObject typed(const QString &type, const QJsonValue &value);
inline QJsonObject str(const QString &s)
{
    return typed(QStringLiteral("string"), s);
}
inline QJsonObject integer(qint64 n)
{
    return typed(QStringLiteral("integer"), n);
}
