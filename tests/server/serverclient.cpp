#include "serverclient.h"

#include "support/testserver.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <zlib.h>

QJsonObject typed(const QString &type, const QJsonValue &value)
{
    return { { QStringLiteral("type"), type }, { QStringLiteral("value"), value } };
}

QByteArray ServerClient::toJson(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray ServerClient::inflate(const QByteArray &data)
{
    z_stream zs {};
    if (inflateInit(&zs) != Z_OK)
        return {};
    QByteArray out;
    char buf[65536];
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef *>(buf);
        zs.avail_out = sizeof buf;
        rc = ::inflate(&zs, Z_NO_FLUSH);
        out.append(buf, qsizetype(sizeof buf - zs.avail_out));
    }
    inflateEnd(&zs);
    return rc == Z_STREAM_END ? out : QByteArray();
}

ServerClient::Reply ServerClient::post(const QString &path, const QByteArray &body, const Options &options)
{
    QNetworkRequest request(QUrl(m_server.url(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Asking explicitly keeps the reply as it came, so the test sees the compressed bytes.
    request.setRawHeader("Accept-Encoding", options.deflate ? "deflate" : "identity");
    if (options.login) {
        const QString user = options.user.isNull() ? m_server.login() : options.user;
        const QString password = options.password.isNull() ? m_server.password() : options.password;
        request.setRawHeader("Authorization", "Basic " + (user + u':' + password).toUtf8().toBase64());
    }
    QNetworkReply *reply = m_manager.sendCustomRequest(request, options.method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();

    Reply r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.rawBody = reply->readAll();
    r.contentEncoding = reply->rawHeader("Content-Encoding");
    r.transferEncoding = reply->rawHeader("Transfer-Encoding");
    r.body = r.contentEncoding == "deflate" ? inflate(r.rawBody) : r.rawBody;
    r.json = QJsonDocument::fromJson(r.body).object();
    reply->deleteLater();
    return r;
}

QJsonObject ServerClient::request(const QJsonObject &fields) const
{
    QJsonObject o { { QStringLiteral("pooler"), QStringLiteral("TServerMethodDM.RESTDWPoolerDB1") },
                    { QStringLiteral("database"), m_server.selector() } };
    for (auto it = fields.begin(); it != fields.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

ServerClient::Reply ServerClient::read(const QString &sql, const QJsonObject &params)
{
    return post(QStringLiteral("/read"),
                request({ { QStringLiteral("sql"), sql }, { QStringLiteral("params"), params } }));
}

ServerClient::Reply ServerClient::apply(const QString &table, const QStringList &keys,
                                        const QJsonArray &changes)
{
    return post(QStringLiteral("/apply"),
                request({ { QStringLiteral("table"), table },
                          { QStringLiteral("keys"), QJsonArray::fromStringList(keys) },
                          { QStringLiteral("changes"), changes } }));
}

QJsonObject ServerClient::movementBatch(int count) const
{
    QJsonArray changes;
    for (int tipo = 1; tipo <= count; ++tipo) {
        const QJsonObject values { { QStringLiteral("LOJA"), str(QStringLiteral("01")) },
                                   { QStringLiteral("CODIGO_ORCAMENTO"), integer(1) },
                                   { QStringLiteral("TIPO"), integer(tipo) },
                                   { QStringLiteral("IDUSUARIO"), integer(1) } };
        changes.append(QJsonObject { { QStringLiteral("kind"), QStringLiteral("insert") },
                                     { QStringLiteral("values"), values } });
    }
    return request({ { QStringLiteral("table"), QStringLiteral("QZ_MOVORC") },
                     { QStringLiteral("keys"), QJsonArray() },
                     { QStringLiteral("changes"), changes } });
}

std::unique_ptr<QTcpSocket> ServerClient::send(const QString &path, const QByteArray &body) const
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(m_server.host(), m_server.port());
    if (!socket->waitForConnected(10000))
        return socket;
    socket->write("POST " + path.toUtf8()
                  + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "Authorization: Basic "
                  + (m_server.login() + u':' + m_server.password()).toUtf8().toBase64()
                  + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    socket->waitForBytesWritten(10000);
    return socket;
}

QByteArray ServerClient::readToEnd(QTcpSocket &socket, int ms)
{
    QByteArray received;
    QDeadlineTimer deadline(ms);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(100);
        received += socket.readAll();
    }
    return received + socket.readAll();
}

QStringList slowCommitStatements(int ms)
{
    return {
        QStringLiteral("create sequence commit_begun"),
        QStringLiteral("grant usage on sequence commit_begun to public"),
        QStringLiteral(
            "create trigger slow_commit on transaction commit as declare t timestamp; "
            "declare n bigint; begin if (rdb$get_context('USER_TRANSACTION', 'slow') = '1') then "
            "begin n = gen_id(commit_begun, 1); t = cast('now' as timestamp); "
            "while (datediff(millisecond from t to cast('now' as timestamp)) < %1) do t = t; end end")
            .arg(ms),
        QStringLiteral("create trigger qz_movorc_slow for qz_movorc after insert as begin "
                       "rdb$set_context('USER_TRANSACTION', 'slow', '1'); end"),
    };
}
