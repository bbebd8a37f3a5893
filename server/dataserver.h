#pragma once

#include "requestprocessor.h"
#include "serverconfig.h"

#include <QHttpServer>
#include <QObject>
#include <QThreadPool>

#include <memory>

class ConnectionGuard;

// The data server: HTTP on Qt HttpServer, every request answered by a worker of its own pool
// (one Firebird attachment per worker thread), one log line per request on stderr.
class DataServer : public QObject
{
    Q_OBJECT

public:
    explicit DataServer(ServerConfig config, QObject *parent = nullptr);
    ~DataServer() override;

    // Starts listening; returns the port (useful with port 0), throws Exception on failure.
    quint16 listen();

    const ServerConfig &config() const { return m_config; }

private:
    // Encodes an answer; compressed when the client accepts deflate.
    QHttpServerResponse reply(int status, QByteArray body, bool deflate) const;
    enum class Encoding { Plain, Deflate, Deflated };
    // A whole HTTP answer; Deflate compresses the body, Deflated means it already is.
    QByteArray message(int status, const QByteArray &body, Encoding encoding) const;
    void answer(const QHttpServerRequest &request, QHttpServerResponder &&responder, int status,
                const QString &operation, const QString &text);

    ServerConfig m_config;
    RequestProcessor m_processor { m_config };
    QThreadPool m_pool;
    std::unique_ptr<QHttpServer> m_http;
    ConnectionGuard *m_guard = nullptr; // owned by m_http
};
