#include "dataserver.h"

#include "attachmentcache.h"
#include "connectionguard.h"
#include "paralleldeflater.h"
#include "platform/rtl/exception.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>
#include <mutex>

namespace {

bool acceptsDeflate(const QHttpServerRequest &request)
{
    for (const QByteArray &part : request.value("Accept-Encoding").split(',')) {
        if (part.split(';').first().trimmed().toLower() == "deflate")
            return true;
    }
    return false;
}

void logLine(const QString &login, const QString &operation, int status, qint64 rows, qint64 ms, qint64 bytes)
{
    static std::mutex mutex;
    const QByteArray line = QStringLiteral("%1 login=%2 op=%3 status=%4 rows=%5 bytes=%6 ms=%7\n")
                                .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs),
                                     login.isEmpty() ? QStringLiteral("-") : login, operation)
                                .arg(status)
                                .arg(rows)
                                .arg(bytes)
                                .arg(ms)
                                .toUtf8();
    std::lock_guard lock(mutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 499:
        return "Client Closed Request";
    default:
        return "Internal Server Error";
    }
}

const QStringList operations { QStringLiteral("check"), QStringLiteral("read"), QStringLiteral("multiread"),
                               QStringLiteral("apply"), QStringLiteral("event") };

} // namespace

DataServer::DataServer(ServerConfig config, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_http(std::make_unique<QHttpServer>())
{
    m_pool.setMaxThreadCount(m_config.workerThreads);
    m_pool.setExpiryTimeout(-1); // workers keep their attachments

    for (const QString &operation : operations) {
        m_http->route(
            u'/' + operation,
            [this, operation](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                if (request.method() != QHttpServerRequest::Method::Post)
                    return answer(request, std::move(responder), 405, operation,
                                  QStringLiteral("only POST is accepted"));
                const bool deflate = acceptsDeflate(request);
                const QByteArray authorization = request.value("Authorization");
                const QByteArray body = request.body();
                const ConnectionGuard::Ticket ticket = m_guard ? m_guard->begin() : ConnectionGuard::Ticket();
                if (!ticket.isValid()) {
                    // Not dispatched from a tracked socket: answer here and now.
                    const RequestProcessor::Outcome outcome
                        = m_processor.process(operation, authorization, body);
                    logLine(outcome.login, operation, outcome.status, outcome.rows, 0, outcome.body.size());
                    return reply(outcome.status, outcome.body, deflate).write(std::move(responder));
                }
                // The worker builds the whole HTTP message; the guard sends it in the socket's turn.
                QtConcurrent::run(
                    &m_pool,
                    [this, operation, authorization, body, deflate, cancel = ticket.cancel] {
                        QElapsedTimer timer;
                        timer.start();
                        ParallelDeflater deflater(m_config.deflateLevel);
                        const RequestProcessor::Outcome outcome = m_processor.process(
                            operation, authorization, body, cancel.get(), deflate ? &deflater : nullptr);
                        QByteArray http;
                        if (deflater.isUsed()) {
                            // Part of a large reply is compressed already; an error replaces it whole.
                            QByteArray packed;
                            if (outcome.status == 200) {
                                deflater.feed(outcome.body);
                                packed = deflater.finish();
                            }
                            if (!packed.isEmpty())
                                http = message(200, packed, Encoding::Deflated);
                            else if (outcome.status != 200)
                                http = message(outcome.status, outcome.body, Encoding::Deflate);
                            else
                                http = message(
                                    500, RequestProcessor::errorBody(QStringLiteral("compression failed")),
                                    Encoding::Plain);
                        } else {
                            http = message(outcome.status, outcome.body,
                                           deflate ? Encoding::Deflate : Encoding::Plain);
                        }
                        logLine(outcome.login, operation, outcome.status, outcome.rows, timer.elapsed(),
                                http.size());
                        return http;
                    })
                    .then(this, [this, ticket](const QByteArray &http) { m_guard->respond(ticket, http); });
            });
    }
    m_http->setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        const bool post = request.method() == QHttpServerRequest::Method::Post;
        answer(request, std::move(responder), post ? 404 : 405, request.url().path().left(100),
               post ? QStringLiteral("unknown operation %1").arg(request.url().path().left(100))
                    : QStringLiteral("only POST is accepted"));
    });
}

void DataServer::answer(const QHttpServerRequest &request, QHttpServerResponder &&responder, int status,
                        const QString &operation, const QString &text)
{
    const bool deflate = acceptsDeflate(request);
    const QByteArray body = RequestProcessor::errorBody(text);
    logLine({}, operation, status, 0, 0, body.size());
    const ConnectionGuard::Ticket ticket = m_guard ? m_guard->begin() : ConnectionGuard::Ticket();
    if (ticket.isValid())
        m_guard->respond(ticket,
                         message(status, body, deflate ? Encoding::Deflate : Encoding::Plain)); // in order
    else
        reply(status, body, deflate).write(std::move(responder));
}

DataServer::~DataServer()
{
    // Running statements would hold the shutdown up: nobody will read their answers.
    if (m_guard)
        m_guard->cancelAll();
    m_pool.waitForDone();
    m_http.reset();
    // Workers detach their attachments when their threads end with the pool.
    for (int i = 0; i < m_config.workerThreads; ++i)
        m_pool.start([] { AttachmentCache::clear(); });
    m_pool.waitForDone();
}

quint16 DataServer::listen()
{
    m_guard = new ConnectionGuard(m_config.maxBody, m_config.idleTimeoutSeconds, m_http.get());
    if (!m_guard->listen(m_config.address, m_config.port))
        throw Exception(QStringLiteral("Cannot listen on %1:%2: %3")
                            .arg(m_config.address.toString())
                            .arg(m_config.port)
                            .arg(m_guard->errorString()));
    m_http->bind(m_guard);
    m_guard->armAfterHttpLayer();
    return m_guard->serverPort();
}

QByteArray DataServer::message(int status, const QByteArray &body, Encoding encoding) const
{
    QByteArray encoded;
    if (encoding == Encoding::Deflate)
        encoded = ParallelDeflater::deflate(body, m_config.deflateLevel);
    else if (encoding == Encoding::Deflated)
        encoded = body;
    const QByteArray &payload = encoded.isEmpty() ? body : encoded;
    QByteArray out;
    out.reserve(payload.size() + 200);
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status)
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(payload.size())
        + "\r\n";
    if (!encoded.isEmpty())
        out += "Content-Encoding: deflate\r\n";
    out += "\r\n";
    out += payload;
    return out;
}

QHttpServerResponse DataServer::reply(int status, QByteArray body, bool deflate) const
{
    QByteArray encoded;
    if (deflate)
        encoded = ParallelDeflater::deflate(body, m_config.deflateLevel);
    QHttpServerResponse response(QByteArrayLiteral("application/json"), encoded.isEmpty() ? body : encoded,
                                 QHttpServerResponse::StatusCode(status));
    if (!encoded.isEmpty())
        response.addHeader("Content-Encoding", "deflate");
    return response;
}
