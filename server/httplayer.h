#pragma once

#include "canceltoken.h"
#include "httpstream.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

struct MHD_Connection;
struct MHD_Daemon;
struct sockaddr;

// One answer of the HTTP layer: a status and a whole JSON body, or a body streamed as it is
// written (see HttpExchange::startStream).
struct HttpReply
{
    int status = 200;
    QByteArray body;
    QByteArray contentEncoding; // "deflate" when body is compressed
    int delayMs = 0; // held back this long before it is sent (refused logins)
    // A refusal at the headers sent after the body was read and dropped (up to the layer's
    // drainBytes), so that a client that sends without waiting reads it instead of a reset.
    bool afterBody = false;
    bool close = false; // the connection ends after this answer
    int deflateLevel = -1; // 0 or more: compressed (deflate) by the layer as it is sent
    std::shared_ptr<HttpStream> stream; // the body comes through it (chunked)
};

// One request, from its headers to its answer. The handler answers it once, with finish(),
// from any thread; until then the connection waits (suspended) and its token is cancelled when
// the client goes away or the server stops.
class HttpExchange
{
public:
    QByteArray method;
    QByteArray path;
    QByteArray authorization;
    QByteArray acceptEncoding;
    QString clientAddress;
    qint64 contentLength = -1; // -1: no Content-Length
    bool lengthConflict = false; // two different Content-Length values
    bool transferEncoding = false;
    // Its connection is one more than Limits::connectionsPerAddress allows its address: it is
    // only told so (the head handler refuses it), then closed.
    bool overAddressLimit = false;
    QByteArray body;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    // Filled by the handler, for the log.
    QString login;
    QString operation;
    qint64 rows = 0;

    CancelToken &cancel() { return m_cancel; }
    void finish(HttpReply reply);
    // Sends the status (200) and headers now; the body follows through the stream's write().
    // finish() then ends the stream with its body as the last part; its status is only logged.
    std::shared_ptr<HttpStream> startStream(const QByteArray &contentEncoding, int deflateLevel);

private:
    friend class HttpLayer;
    struct Connection;

    // The answer when there is one; otherwise, with orWait, the connection waits for finish().
    std::optional<HttpReply> takeReply(bool orWait);

    std::mutex m_mutex;
    MHD_Connection *m_connection = nullptr;
    Connection *m_owner = nullptr;
    class HttpLayer *m_layer = nullptr;
    std::optional<HttpReply> m_reply;
    bool m_dispatched = false; // handed to the handler, or refused at the headers
    bool m_refused = false; // refused at its headers; its body is dropped as it comes
    bool m_early = false; // answered before its body was read: the connection then ends
    std::optional<HttpReply> m_refusal; // sent once the dropped body is in
    bool m_counted = false; // counted in HttpLayer::m_running until finished
    bool m_admitted = false; // counted in HttpLayer::m_unsent until the layer saw its end
    bool m_suspended = false;
    int m_status = 0; // as decided
    bool m_queued = false;
    qint64 m_bytes = 0;
    std::shared_ptr<HttpStream> m_stream;
    CancelToken m_cancel;
};

// The data server's HTTP/1.1 layer on libmicrohttpd: its parser, connection and memory limits,
// keep-alive and pipelining. On top of it: a time limit for a request's headers, cancellation of
// the work of a client that leaves while its request runs, answers held back for a while.
class HttpLayer
{
public:
    struct Limits
    {
        QByteArray address = "0.0.0.0";
        quint16 port = 0;
        int idleTimeoutSeconds = 300;
        int headerTimeoutSeconds = 15; // also the longest wait for the next request on a connection
        int connections = 1000;
        // Connections beyond it are accepted (up to twice as many and 8 more) only to answer
        // their first request with a refusal; beyond that they are dropped at once. An IPv6
        // client counts by its /64 (clientGroup()).
        int connectionsPerAddress = 64;
        int headerBytes = 64 * 1024;
        int threads = 1; // threads that serve the connections (each one its share of them)
        qint64 drainBytes = 0; // see HttpReply::afterBody
        QByteArray stoppingBody; // answered (503) to a request that comes while the layer stops
        // The stop's longest wait for the answers of running requests (a commit under way ignores
        // the cancel).
        int stopWaitSeconds = 60;
    };
    // Called at a request's headers: an answer refuses it before any body byte is read.
    using HeadHandler = std::function<std::optional<HttpReply>(HttpExchange &)>;
    // Called once the body is in; must lead to exchange->finish() exactly once.
    using RequestHandler = std::function<void(const std::shared_ptr<HttpExchange> &)>;
    // Called once per request when it ends: the status queued (0 when none was) and whether the
    // client received the whole answer.
    using DoneHandler = std::function<void(HttpExchange &, int status, qint64 bytes, bool delivered)>;

    HttpLayer(Limits limits, HeadHandler onHead, RequestHandler onRequest, DoneHandler onDone);
    ~HttpLayer();

    // Starts listening; returns the port. Throws Exception on failure.
    quint16 start();
    // Refuses new connections, cancels what runs and waits up to Limits::stopWaitSeconds for every
    // running request's answer. Returns how many still ran then (0: the layer has stopped): the
    // library cannot stop with a connection waiting for its answer, so the layer is left running
    // and its owner must end the process without destroying it, or call stop() again once those
    // requests are answered.
    int stop();
    // The requests running, as far as their connections tell (for the owner's log).
    std::vector<std::shared_ptr<HttpExchange>> running();

private:
    friend class HttpExchange;
    struct Held
    {
        std::chrono::steady_clock::time_point due;
        std::shared_ptr<HttpExchange> exchange;
        HttpReply reply;
    };

    friend struct HttpCallbacks;

    int access(MHD_Connection *connection, const char *url, const char *method, const char *uploadData,
               size_t *uploadSize, void **context);
    int queue(MHD_Connection *connection, HttpExchange &exchange, HttpReply reply);
    int refuse(MHD_Connection *connection, const std::shared_ptr<HttpExchange> &exchange, HttpReply refusal);
    void completed(MHD_Connection *connection, void **context, bool delivered, bool stopped);
    void connectionEvent(MHD_Connection *connection, void **socketContext, bool started);
    // Whether a new connection from the address is taken: false beyond the cap per address.
    bool accepts(const sockaddr *address);
    int addressCap() const { return 2 * m_limits.connectionsPerAddress + 8; }
    // Counts a request as running, so that stop() waits for its answer; false once stopping.
    // `current`: its connection's request being worked on (watched for a client that leaves).
    bool admit(const std::shared_ptr<HttpExchange> &exchange, bool current);
    void hold(const std::shared_ptr<HttpExchange> &exchange, HttpReply reply);
    void watch();

    Limits m_limits;
    HeadHandler m_onHead;
    RequestHandler m_onRequest;
    DoneHandler m_onDone;
    MHD_Daemon *m_daemon = nullptr;
    int m_quiescedSocket = -1; // the listening socket once the daemon stopped using it
    bool m_quiesced = false; // by the first stop()

    std::mutex m_mutex; // the fields below
    std::condition_variable m_wake;
    std::set<HttpExchange::Connection *> m_connections;
    QHash<QString, int> m_perAddress; // open connections by client address (clientGroup())
    std::vector<Held> m_held;
    int m_running = 0; // requests handed to the handler and not finished
    int m_unsent = 0; // requests admitted or answered, whose end (answer sent, or connection gone) is to come
    bool m_stopping = false;
    bool m_quit = false; // the watcher ends
    std::thread m_watcher;
};
