#include "httplayer.h"

#include "clientgroup.h"
#include "paralleldeflater.h"

#include "platform/rtl/exception.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

using Clock = std::chrono::steady_clock;

// What the layer knows of one TCP connection.
struct HttpExchange::Connection
{
    MHD_Connection *mhd = nullptr;
    int fd = -1;
    Clock::time_point since = Clock::now(); // start of the wait for the next request's headers
    QString address;
    QString group; // what the count per address counts it as (clientGroup())
    bool overAddressLimit = false;
    bool waitingHeaders = true;
    bool shutDown = false;
    std::shared_ptr<HttpExchange> current; // the request whose answer is being worked on
};

// libmicrohttpd's C callbacks, forwarded to the layer.
struct HttpCallbacks
{
    static MHD_Result accept(void *cls, const sockaddr *address, socklen_t)
    {
        return static_cast<HttpLayer *>(cls)->accepts(address) ? MHD_YES : MHD_NO;
    }
    static MHD_Result access(void *cls, MHD_Connection *connection, const char *url, const char *method,
                             const char *, const char *uploadData, size_t *uploadSize, void **context)
    {
        return MHD_Result(
            static_cast<HttpLayer *>(cls)->access(connection, url, method, uploadData, uploadSize, context));
    }
    static void completed(void *cls, MHD_Connection *connection, void **context,
                          MHD_RequestTerminationCode code)
    {
        static_cast<HttpLayer *>(cls)->completed(connection, context,
                                                 code == MHD_REQUEST_TERMINATED_COMPLETED_OK,
                                                 code == MHD_REQUEST_TERMINATED_DAEMON_SHUTDOWN);
    }
    static void connection(void *cls, MHD_Connection *connection, void **socketContext,
                           MHD_ConnectionNotificationCode code)
    {
        static_cast<HttpLayer *>(cls)->connectionEvent(connection, socketContext,
                                                       code == MHD_CONNECTION_NOTIFY_STARTED);
    }
    static MHD_Result header(void *cls, MHD_ValueKind, const char *key, const char *value)
    {
        auto exchange = static_cast<HttpExchange *>(cls);
        if (qstricmp(key, "Content-Length") == 0) {
            bool ok = false;
            const qint64 n = QByteArray(value).trimmed().toLongLong(&ok);
            if (!ok || n < 0 || (exchange->contentLength >= 0 && n != exchange->contentLength))
                exchange->lengthConflict = true;
            exchange->contentLength = qMax<qint64>(exchange->contentLength, n);
        } else if (qstricmp(key, "Transfer-Encoding") == 0) {
            exchange->transferEncoding = true;
        }
        return MHD_YES;
    }
};

namespace {

QString addressText(const sockaddr *address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (!address)
        return QStringLiteral("-");
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr, text, sizeof text);
    return QString::fromLatin1(text);
}

QByteArray header(MHD_Connection *connection, const char *name)
{
    return QByteArray(MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name));
}

} // namespace

void HttpExchange::finish(HttpReply reply)
{
    // Once resumed or closed, the connection may send the answer, serve its next request and
    // end before this call returns: let go of it first. A refused request held back is never
    // its connection's current one, so the connection's end could not reach it.
    if (m_layer) {
        std::lock_guard lock(m_layer->m_mutex);
        if (m_owner && m_owner->current.get() == this)
            m_owner->current.reset();
        m_owner = nullptr;
    }
    std::shared_ptr<HttpStream> stream;
    {
        std::lock_guard lock(m_mutex);
        stream = m_stream;
        if (stream)
            m_status = reply.status; // for the log: the status line went out long ago
    }
    if (stream) {
        stream->close(std::move(reply.body));
    } else {
        std::lock_guard lock(m_mutex);
        // The status decided, also for the log when the client is gone and it is never sent.
        m_status = reply.status;
        m_bytes = reply.body.size();
        m_reply = std::move(reply);
        if (m_suspended) {
            m_suspended = false;
            MHD_resume_connection(m_connection);
        }
    }
    // The request counts until its connection was resumed: the layer may stop the daemon only
    // once no worker calls into it any more.
    if (m_layer && m_counted) {
        std::lock_guard lock(m_layer->m_mutex);
        m_counted = false;
        --m_layer->m_running;
        // Only stop() waits for the count; woken at every answer, the watcher would poll every
        // connection once per request.
        if (m_layer->m_stopping)
            m_layer->m_wake.notify_all();
    }
}

std::shared_ptr<HttpStream> HttpExchange::startStream(const QByteArray &contentEncoding, int deflateLevel)
{
    std::lock_guard lock(m_mutex);
    m_stream = std::make_shared<HttpStream>(m_connection, deflateLevel);
    HttpReply reply;
    reply.contentEncoding = contentEncoding;
    reply.stream = m_stream;
    m_status = reply.status;
    m_reply = std::move(reply);
    if (m_suspended) {
        m_suspended = false;
        MHD_resume_connection(m_connection);
    }
    return m_stream;
}

std::optional<HttpReply> HttpExchange::takeReply(bool orWait)
{
    std::lock_guard lock(m_mutex);
    std::optional<HttpReply> reply = std::exchange(m_reply, std::nullopt);
    if (!reply && orWait) {
        m_suspended = true;
        MHD_suspend_connection(m_connection);
    }
    return reply;
}

HttpLayer::HttpLayer(Limits limits, HeadHandler onHead, RequestHandler onRequest, DoneHandler onDone)
    : m_limits(std::move(limits))
    , m_onHead(std::move(onHead))
    , m_onRequest(std::move(onRequest))
    , m_onDone(std::move(onDone))
{ }

HttpLayer::~HttpLayer()
{
    // The library's threads would go on calling into a layer that is gone.
    if (const int running = stop())
        qFatal("HttpLayer destroyed with %d requests still running", running);
}

quint16 HttpLayer::start()
{
    sockaddr_in v4 {};
    sockaddr_in6 v6 {};
    const sockaddr *address = nullptr;
    // A pool of threads polls with poll(): with epoll, the library's quiescing at the stop races
    // its pool threads over the listening socket and aborts the process ("Failed to remove listen
    // FD from epoll set").
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_ALLOW_SUSPEND_RESUME
        | (m_limits.threads > 1 ? MHD_USE_POLL : MHD_USE_AUTO);
    if (inet_pton(AF_INET, m_limits.address.constData(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(m_limits.port);
        address = reinterpret_cast<const sockaddr *>(&v4);
    } else if (inet_pton(AF_INET6, m_limits.address.constData(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(m_limits.port);
        address = reinterpret_cast<const sockaddr *>(&v6);
        flags |= MHD_USE_IPv6;
    } else {
        throw Exception(QStringLiteral("Cannot listen on %1: not an IP address")
                            .arg(QString::fromLatin1(m_limits.address)));
    }
    // The cap per address only stops a flood; below it, connections over the limit get the
    // refusal. A connection closed on one thread is counted until that thread cleans it up, while
    // another thread may already accept the client's next one: the margin keeps that one from
    // being dropped without an answer. The library's own cap counts whole addresses; accepts()
    // applies it to an IPv6 client's /64 too.
    const unsigned perAddressCap = unsigned(addressCap());
    m_daemon = MHD_start_daemon(
        flags, m_limits.port, &HttpCallbacks::accept, this, &HttpCallbacks::access, this,
        MHD_OPTION_SOCK_ADDR, address, MHD_OPTION_THREAD_POOL_SIZE,
        unsigned(m_limits.threads > 1 ? m_limits.threads : 0), MHD_OPTION_CONNECTION_TIMEOUT,
        unsigned(m_limits.idleTimeoutSeconds), MHD_OPTION_CONNECTION_LIMIT, unsigned(m_limits.connections),
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, perAddressCap, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        size_t(m_limits.headerBytes), MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024u, MHD_OPTION_STRICT_FOR_CLIENT, 1,
        MHD_OPTION_NOTIFY_COMPLETED, &HttpCallbacks::completed, this, MHD_OPTION_NOTIFY_CONNECTION,
        &HttpCallbacks::connection, this, MHD_OPTION_END);
    if (!m_daemon)
        throw Exception(QStringLiteral("Cannot listen on %1:%2: %3")
                            .arg(QString::fromLatin1(m_limits.address))
                            .arg(m_limits.port)
                            .arg(QString::fromLocal8Bit(std::strerror(errno))));
    const MHD_DaemonInfo *info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    m_watcher = std::thread([this] { watch(); });
    return info ? info->port : m_limits.port;
}

int HttpLayer::stop()
{
    if (!m_daemon)
        return 0;
    if (!m_quiesced) {
        // A client that connects from now on is refused at once, rather than left in the backlog
        // until the end and then reset. The socket is only shut down here, and closed once the
        // daemon has stopped: a thread of the library may still poll it meanwhile.
        m_quiesced = true;
        m_quiescedSocket = MHD_quiesce_daemon(m_daemon);
        if (m_quiescedSocket >= 0)
            ::shutdown(m_quiescedSocket, SHUT_RDWR);
    }
    std::vector<Held> held;
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        for (HttpExchange::Connection *c : m_connections) {
            if (c->current)
                c->current->cancel().cancel(CancelToken::Reason::ServerStopping);
        }
        held.swap(m_held);
    }
    for (Held &h : held)
        h.exchange->finish(std::move(h.reply));
    {
        // Suspended connections must be answered before the daemon may stop.
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, std::chrono::seconds(m_limits.stopWaitSeconds),
                        [this] { return m_running == 0; });
        // And sent: the daemon closes every connection at once, answers still queued or not. A
        // client that does not read its answer is not waited for long; what still runs has none.
        m_wake.wait_for(lock, std::chrono::seconds(5), [this] { return m_unsent <= m_running; });
        // Stopping the daemon now would end the process ("MHD_stop_daemon() called while we have
        // suspended connections").
        if (m_running > 0)
            return m_running;
        m_quit = true;
        m_wake.notify_all();
    }
    if (m_watcher.joinable())
        m_watcher.join();
    MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
    if (m_quiescedSocket >= 0)
        ::close(m_quiescedSocket);
    m_quiescedSocket = -1;
    return 0;
}

std::vector<std::shared_ptr<HttpExchange>> HttpLayer::running()
{
    std::vector<std::shared_ptr<HttpExchange>> list;
    std::lock_guard lock(m_mutex);
    for (HttpExchange::Connection *c : m_connections) {
        if (c->current && c->current->m_counted)
            list.push_back(c->current);
    }
    return list;
}

bool HttpLayer::accepts(const sockaddr *address)
{
    const QString group = clientGroup(addressText(address));
    std::lock_guard lock(m_mutex);
    // Counted when the connection starts, just after this: connections accepted on several
    // threads at once may pass the cap by a few, which a flood bound can bear.
    return m_perAddress.value(group) < addressCap();
}

void HttpLayer::connectionEvent(MHD_Connection *connection, void **socketContext, bool started)
{
    std::lock_guard lock(m_mutex);
    if (started) {
        auto c = new HttpExchange::Connection;
        c->mhd = connection;
        if (const MHD_ConnectionInfo *info
            = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
            c->fd = info->connect_fd;
        if (const MHD_ConnectionInfo *info
            = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
            c->address = addressText(info->client_addr);
        c->group = clientGroup(c->address);
        c->overAddressLimit = ++m_perAddress[c->group] > m_limits.connectionsPerAddress;
        *socketContext = c;
        m_connections.insert(c);
    } else if (auto c = static_cast<HttpExchange::Connection *>(*socketContext)) {
        // Called before the socket is closed: the watcher never touches a reused descriptor.
        // A worker may still be streaming to it; it must not reach back to this connection.
        if (c->current)
            c->current->m_owner = nullptr;
        if (const auto it = m_perAddress.find(c->group); it != m_perAddress.end() && --*it <= 0)
            m_perAddress.erase(it);
        m_connections.erase(c);
        delete c;
        *socketContext = nullptr;
    }
}

int HttpLayer::access(MHD_Connection *connection, const char *url, const char *method, const char *uploadData,
                      size_t *uploadSize, void **context)
{
    if (!*context) {
        // The headers are in, no body byte has been read yet.
        auto exchange = std::make_shared<HttpExchange>();
        exchange->m_layer = this;
        exchange->m_connection = connection;
        exchange->method = method;
        exchange->path = url;
        exchange->authorization = header(connection, "Authorization");
        exchange->acceptEncoding = header(connection, "Accept-Encoding");
        MHD_get_connection_values(connection, MHD_HEADER_KIND, &HttpCallbacks::header, exchange.get());
        if (const MHD_ConnectionInfo *info
            = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
            exchange->clientAddress = addressText(info->client_addr);
        if (const MHD_ConnectionInfo *info
            = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT)) {
            std::lock_guard lock(m_mutex);
            exchange->m_owner = static_cast<HttpExchange::Connection *>(info->socket_context);
            if (exchange->m_owner) {
                exchange->m_owner->waitingHeaders = false;
                exchange->overAddressLimit = exchange->m_owner->overAddressLimit;
            }
        }
        *context = new std::shared_ptr<HttpExchange>(exchange);
        std::optional<HttpReply> refusal = m_onHead(*exchange);
        if (!refusal)
            return MHD_YES; // go on with the body
        exchange->m_dispatched = true;
        exchange->m_refused = true;
        const bool waitsForLeave = header(connection, "Expect").toLower().contains("100-continue");
        if (refusal->afterBody && exchange->contentLength > 0 && !waitsForLeave
            && exchange->contentLength <= m_limits.drainBytes) {
            exchange->m_refusal = std::move(refusal);
            return MHD_YES;
        }
        exchange->m_early = exchange->contentLength != 0; // a body unread, or of unknown length
        return refuse(connection, exchange, std::move(*refusal));
    }

    const std::shared_ptr<HttpExchange> exchange = *static_cast<std::shared_ptr<HttpExchange> *>(*context);
    if (std::optional<HttpReply> reply = exchange->takeReply(false)) {
        *uploadSize = 0;
        return queue(connection, *exchange, std::move(*reply));
    }
    if (*uploadSize) {
        // The declared length was checked at the headers; the layer delivers no more than it.
        if (!exchange->m_dispatched)
            exchange->body.append(uploadData, qsizetype(*uploadSize));
        *uploadSize = 0;
        return MHD_YES;
    }
    if (exchange->m_refusal) {
        HttpReply refusal = std::move(*exchange->m_refusal);
        exchange->m_refusal.reset();
        return refuse(connection, exchange, std::move(refusal));
    }
    if (exchange->m_dispatched)
        return MHD_YES;

    // The whole body is in: hand it over and wait (suspended) for the answer.
    exchange->m_dispatched = true;
    if (!admit(exchange, true)) {
        // A kept connection may still bring a request once the stop has begun: it would run
        // unwatched, or past the daemon's end.
        HttpReply stopping;
        stopping.status = 503;
        stopping.body = m_limits.stoppingBody;
        stopping.close = true;
        return queue(connection, *exchange, std::move(stopping));
    }
    m_onRequest(exchange);
    if (std::optional<HttpReply> reply = exchange->takeReply(true))
        return queue(connection, *exchange, std::move(*reply));
    return MHD_YES;
}

int HttpLayer::refuse(MHD_Connection *connection, const std::shared_ptr<HttpExchange> &exchange,
                      HttpReply refusal)
{
    // Held back only while the layer runs: once stopping, nobody would send it in time.
    if (refusal.delayMs <= 0 || !admit(exchange, false))
        return queue(connection, *exchange, std::move(refusal));
    std::lock_guard lock(exchange->m_mutex);
    exchange->m_suspended = true;
    MHD_suspend_connection(connection);
    hold(exchange, std::move(refusal));
    return MHD_YES;
}

bool HttpLayer::admit(const std::shared_ptr<HttpExchange> &exchange, bool current)
{
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return false;
    ++m_running;
    ++m_unsent;
    exchange->m_counted = true;
    exchange->m_admitted = true;
    if (current && exchange->m_owner)
        exchange->m_owner->current = exchange;
    return true;
}

int HttpLayer::queue(MHD_Connection *connection, HttpExchange &exchange, HttpReply reply)
{
    MHD_Response *response = nullptr;
    qint64 bytes = 0;
    if (reply.stream) {
        // Chunked: the reader hands over what the worker has written so far.
        auto holder = new std::shared_ptr<HttpStream>(reply.stream);
        response = MHD_create_response_from_callback(
            MHD_SIZE_UNKNOWN, 32 * 1024,
            [](void *cls, uint64_t, char *buffer, size_t size) {
                return (*static_cast<std::shared_ptr<HttpStream> *>(cls))->read(buffer, size);
            },
            holder,
            [](void *cls) {
                auto stream = static_cast<std::shared_ptr<HttpStream> *>(cls);
                (*stream)->release();
                delete stream;
            });
    } else {
        if (reply.deflateLevel >= 0) {
            QByteArray packed = ParallelDeflater::deflate(reply.body, reply.deflateLevel);
            if (!packed.isEmpty()) { // else it goes plain, which HTTP allows whatever was accepted
                reply.body = std::move(packed);
                reply.contentEncoding = "deflate";
            }
        }
        auto body = new QByteArray(std::move(reply.body));
        bytes = body->size();
        response = MHD_create_response_from_buffer_with_free_callback_cls(
            size_t(body->size()), body->data(), [](void *cls) { delete static_cast<QByteArray *>(cls); },
            body);
    }
    MHD_add_response_header(response, "Content-Type", "application/json");
    if (!reply.contentEncoding.isEmpty())
        MHD_add_response_header(response, "Content-Encoding", reply.contentEncoding.constData());
    // A body left unread would be taken for the next request: the connection ends here.
    if (exchange.m_early || reply.close)
        MHD_add_response_header(response, "Connection", "close");
    if (!reply.stream) // a stream's status may already be the failure its worker logged
        exchange.m_status = reply.status;
    if (!exchange.m_admitted) {
        // A refusal, or the 503 of a request read during the stop: a stop waits for it to be
        // sent too, rather than closing its connection in the middle of it.
        std::lock_guard lock(m_mutex);
        ++m_unsent;
        exchange.m_admitted = true;
    }
    exchange.m_bytes = bytes;
    exchange.m_queued = true;
    const MHD_Result result = MHD_queue_response(connection, unsigned(reply.status), response);
    MHD_destroy_response(response);
    return result;
}

void HttpLayer::completed(MHD_Connection *connection, void **context, bool delivered, bool stopped)
{
    auto holder = static_cast<std::shared_ptr<HttpExchange> *>(*context);
    if (!holder)
        return;
    *context = nullptr;
    const std::shared_ptr<HttpExchange> exchange = *holder;
    delete holder;
    // Asked of the connection itself: a streamed reply's worker has let go of it by now.
    if (const MHD_ConnectionInfo *info
        = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT)) {
        std::lock_guard lock(m_mutex);
        if (auto c = static_cast<HttpExchange::Connection *>(info->socket_context)) {
            c->waitingHeaders = true;
            c->since = Clock::now();
        }
    }
    if (exchange->m_admitted) {
        std::lock_guard lock(m_mutex);
        --m_unsent;
        if (m_stopping)
            m_wake.notify_all();
    }
    if (!delivered)
        exchange->cancel().cancel(); // a body that never came in full, or an answer not taken
    int status = 0;
    qint64 bytes = 0;
    {
        std::lock_guard lock(exchange->m_mutex);
        status = exchange->m_status;
        bytes = exchange->m_bytes;
        if (exchange->m_stream) {
            bytes = exchange->m_stream->sentBytes();
            // The client has part of a body it cannot use: the server stopped, or the client
            // left unless the worker had already failed (the status logged is then that failure's).
            if (!delivered && stopped)
                status = 503;
            else if (!delivered && status == 200)
                status = 0;
        }
    }
    m_onDone(*exchange, status, bytes, delivered && exchange->m_queued);
}

void HttpLayer::hold(const std::shared_ptr<HttpExchange> &exchange, HttpReply reply)
{
    // Counted by admit(): a stop that began since still waits for it, and the watcher, which
    // runs until then, sends it.
    std::lock_guard lock(m_mutex);
    const int delay = reply.delayMs;
    m_held.push_back({ Clock::now() + std::chrono::milliseconds(delay), exchange, std::move(reply) });
    m_wake.notify_all();
}

void HttpLayer::watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        m_wake.wait_for(lock, std::chrono::milliseconds(100));
        const Clock::time_point now = Clock::now();
        std::vector<pollfd> fds;
        std::vector<HttpExchange *> watched;
        for (HttpExchange::Connection *c : m_connections) {
            if (c->waitingHeaders && !c->shutDown && !c->current
                && now - c->since > std::chrono::seconds(m_limits.headerTimeoutSeconds)) {
                // Headers that take too long (or a connection idle between requests): the layer
                // sees the end of the stream and closes the connection.
                ::shutdown(c->fd, SHUT_RDWR);
                c->shutDown = true;
            }
            if (c->current) {
                c->current->cancel().cancelIfOverdue(now);
                fds.push_back({ c->fd, POLLRDHUP, 0 });
                watched.push_back(c->current.get());
            }
        }
        // A suspended connection is not read by the layer: a client that left shows as a hang-up.
        if (!fds.empty() && ::poll(fds.data(), nfds_t(fds.size()), 0) > 0) {
            for (size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR))
                    watched[i]->cancel().cancel();
            }
        }
        std::vector<Held> due;
        for (auto it = m_held.begin(); it != m_held.end();) {
            if (it->due <= now || m_stopping) {
                due.push_back(std::move(*it));
                it = m_held.erase(it);
            } else {
                ++it;
            }
        }
        if (!due.empty()) {
            lock.unlock();
            for (Held &h : due)
                h.exchange->finish(std::move(h.reply));
            lock.lock();
        }
    }
}
