#include "dataserver.h"

#include "attachmentcache.h"
#include "requesterror.h"
#include "requestlog.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

#include <latch>

namespace {

bool acceptsDeflate(const QByteArray &header)
{
    for (const QByteArray &part : header.split(',')) {
        if (part.split(';').first().trimmed().toLower() == "deflate")
            return true;
    }
    return false;
}

const QStringList operations { QStringLiteral("check"), QStringLiteral("read"), QStringLiteral("multiread"),
                               QStringLiteral("apply"), QStringLiteral("event") };

} // namespace

DataServer::DataServer(ServerConfig config)
    : m_config(std::move(config))
{
    m_pool.setMaxThreadCount(m_config.workerThreads);
    m_pool.setExpiryTimeout(-1); // workers keep their attachments
    HttpLayer::Limits limits;
    limits.address = m_config.address.toString().toLatin1();
    limits.port = m_config.port;
    limits.idleTimeoutSeconds = m_config.idleTimeoutSeconds;
    limits.headerTimeoutSeconds = m_config.headerTimeoutSeconds;
    limits.connections = m_config.maxConnections;
    limits.connectionsPerAddress = m_config.connectionsPerAddress;
    limits.drainBytes = 2 * m_config.maxBody;
    // The connections' threads also check each request and compress each answer, about half of
    // a small read's own work beside the database's: one for every two workers, and one more.
    limits.threads = qBound(1, m_config.workerThreads / 2 + 1, qMin(16, m_config.maxConnections));
    CancelToken stopping;
    stopping.cancel(CancelToken::Reason::ServerStopping);
    limits.stoppingBody = RequestProcessor::errorBody(stopping.reasonText());
    limits.stopWaitSeconds = m_config.stopTimeoutSeconds;
    m_http = std::make_unique<HttpLayer>(
        limits, [this](HttpExchange &e) { return head(e); },
        [this](const std::shared_ptr<HttpExchange> &e) { request(e); },
        [](HttpExchange &e, int status, qint64 bytes, bool delivered) {
            const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - e.started)
                                  .count();
            RequestLog::write({ e.clientAddress, e.login, e.operation, status ? status : 499, e.rows, bytes,
                                ms, delivered });
        });
}

DataServer::~DataServer()
{
    // Running statements are cancelled: nobody will read their answers.
    if (const int left = m_http->stop())
        endWithout(left);
    // Each worker thread detaches its own attachments while the pool still runs it: left to the
    // thread's exit they would be released after waitForDone() returned, racing the process's end.
    // A task per worker that waits for all the others holds every thread of the pool at once.
    std::latch everyWorker(m_config.workerThreads);
    for (int i = 0; i < m_config.workerThreads; ++i) {
        m_pool.start([&everyWorker] {
            AttachmentCache::clear();
            everyWorker.arrive_and_wait();
        });
    }
    m_pool.waitForDone();
}

void DataServer::endWithout(int left)
{
    // Requests that ignore the cancel (a commit under way) outlasted the stop's wait, with the ones
    // queued behind them for a worker. Neither the HTTP layer nor the workers can be taken down
    // while they run: the process ends without them, and the database keeps or drops each
    // transaction whole. Their clients get no answer.
    QString text = QStringLiteral("corvastela-server: the stop's wait of %1 s (stop_timeout) ran out with %2 "
                                  "request(s) unanswered:")
                       .arg(m_config.stopTimeoutSeconds)
                       .arg(left);
    for (const std::shared_ptr<HttpExchange> &e : m_http->running()) {
        text += QStringLiteral(" [addr=%1 login=%2 op=%3]")
                    .arg(RequestLog::escaped(e->clientAddress), RequestLog::escaped(e->login),
                         RequestLog::escaped(e->operation));
    }
    text += QStringLiteral("; ending with exit status %1\n").arg(leftRunningExitStatus);
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
    std::_Exit(leftRunningExitStatus);
}

quint16 DataServer::listen()
{
    return m_http->start();
}

HttpReply DataServer::reply(int status, const QByteArray &body, bool deflate) const
{
    HttpReply r;
    r.status = status;
    r.body = body;
    // A small body gains little and costs the deflate setup: it goes plain (HTTP lets a server
    // send an identity body whatever the client accepts). The connection's thread compresses it
    // as it sends it, so a worker that answers goes on with the next request.
    if (deflate && body.size() >= plainReplyBytes)
        r.deflateLevel = m_config.deflateLevel;
    return r;
}

std::optional<HttpReply> DataServer::head(HttpExchange &e)
{
    const bool deflate = acceptsDeflate(e.acceptEncoding);
    const QString path = QString::fromUtf8(e.path);
    e.operation = path.startsWith(u'/') ? path.mid(1).left(100) : path.left(100);
    const auto refuse = [&](int status, const QString &text) {
        return reply(status, RequestProcessor::errorBody(text), deflate);
    };
    if (e.overAddressLimit) {
        // Answered rather than dropped, so that a workstation can tell a full server from a
        // broken network.
        HttpReply r = refuse(503, QStringLiteral("O servidor de dados já atende o máximo de %1 conexões "
                                                 "deste endereço (connections_per_address); tente de "
                                                 "novo em instantes.")
                                      .arg(m_config.connectionsPerAddress));
        r.close = true;
        r.afterBody = true; // read and dropped first: a reset could lose the answer
        return r;
    }
    if (e.method != "POST")
        return refuse(405, QStringLiteral("only POST is accepted"));
    if (!operations.contains(e.operation))
        return refuse(404, QStringLiteral("unknown operation %1").arg(path.left(100)));
    if (e.transferEncoding || e.contentLength < 0)
        return refuse(411, QStringLiteral("a request body needs a Content-Length"));
    if (e.lengthConflict)
        return refuse(400, QStringLiteral("invalid Content-Length"));
    const auto [user, password] = RequestProcessor::basicLogin(e.authorization);
    e.login = user;
    if (m_throttle.isBlocked(e.clientAddress, user)) {
        HttpReply r = refuse(
            429,
            RequestError::refusal(QStringLiteral("muitas tentativas de login inválidas; aguarde um minuto")));
        r.delayMs = 1000;
        return r;
    }
    if (user.isEmpty() || !m_config.checkLogin(user, password)) {
        m_throttle.failed(e.clientAddress, user);
        return refuse(401, RequestError::refusal(QStringLiteral("usuário ou senha do servidor inválidos")));
    }
    // Only the client's login check clears the count: the reads of a workstation that shares its
    // address and login with a guesser must not keep the guesser going.
    if (e.operation == u"check")
        m_throttle.succeeded(e.clientAddress, user);
    if (e.contentLength > m_config.maxBody) {
        HttpReply r
            = refuse(413, QStringLiteral("request body over the limit of %1 bytes").arg(m_config.maxBody));
        r.afterBody = true; // a client with a login may send a body too big by mistake
        return r;
    }
    return std::nullopt;
}

void DataServer::request(const std::shared_ptr<HttpExchange> &e)
{
    // A small body is checked here, so that the workers do only what needs the database and a
    // refusal waits for none of them; a large one is parsed on a worker instead, away from the
    // connections' threads.
    PreparedRequest prepared;
    if (e->body.size() <= 64 * 1024) {
        auto checked = std::make_shared<RequestProcessor::Prepared>(
            m_processor.prepare(e->operation, e->authorization, e->body));
        if (checked->answered) {
            // Refused, or no database needed: answered here, even when every worker is busy.
            e->rows = checked->answer.rows;
            return e->finish(
                reply(checked->answer.status, checked->answer.body, acceptsDeflate(e->acceptEncoding)));
        }
        prepared = std::move(checked);
    }
    e->cancel().setTimeLimit(m_config.statementTimeoutSeconds);
    const int limit = m_config.loginRequests > 0 ? m_config.loginRequests : m_config.workerThreads;
    std::lock_guard lock(m_queueMutex);
    int &running = m_running[e->login];
    if (running >= limit) {
        m_waiting[e->login].push_back({ e, prepared });
        return;
    }
    ++running;
    m_pool.start([this, e, prepared] { work(e, prepared); });
}

void DataServer::startNext(const QString &login)
{
    std::lock_guard lock(m_queueMutex);
    auto waiting = m_waiting.find(login);
    if (waiting == m_waiting.end() || waiting->second.empty()) {
        if (waiting != m_waiting.end())
            m_waiting.erase(waiting);
        if (--m_running[login] == 0)
            m_running.erase(login);
        return;
    }
    auto [next, prepared] = std::move(waiting->second.front());
    waiting->second.pop_front();
    m_pool.start([this, next, prepared] { work(next, prepared); });
}

void DataServer::work(const std::shared_ptr<HttpExchange> &e, const PreparedRequest &prepared)
{
    const bool deflate = acceptsDeflate(e->acceptEncoding);
    std::shared_ptr<HttpStream> stream;
    const auto toStream = [&](QByteArray text) {
        if (!stream)
            stream = e->startStream(deflate ? "deflate" : "", deflate ? m_config.deflateLevel : -1);
        stream->write(std::move(text), e->cancel());
    };
    const RequestProcessor::Outcome outcome = prepared
        ? m_processor.run(*prepared, &e->cancel(), toStream)
        : m_processor.process(e->operation, e->authorization, e->body, &e->cancel(), toStream);
    e->rows = outcome.rows;
    const QString login = e->login;
    if (stream) {
        // The status went out with the first rows: a failure now ends the body with its error on
        // a line of its own (no raw line break occurs in the JSON before it).
        HttpReply last;
        last.status = outcome.status;
        last.body = outcome.status == 200 ? outcome.body : '\n' + outcome.body;
        e->finish(std::move(last));
    } else {
        e->finish(reply(outcome.status, outcome.body, deflate));
    }
    startNext(login);
}
