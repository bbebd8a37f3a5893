#pragma once

#include "httplayer.h"
#include "loginthrottle.h"
#include "requestprocessor.h"
#include "serverconfig.h"

#include <QThreadPool>

#include <deque>
#include <map>
#include <memory>
#include <mutex>

// The data server: HTTP on libmicrohttpd (HttpLayer); the connection check and the server event
// answered at once, database requests by a worker of its own pool (one Firebird attachment per
// worker thread), at most `login_requests` of one login at a time; one log line per request.
class DataServer
{
public:
    explicit DataServer(ServerConfig config);
    ~DataServer();

    // Starts listening; returns the port (useful with port 0), throws Exception on failure.
    quint16 listen();

    const ServerConfig &config() const { return m_config; }

    // Whole replies shorter than this go uncompressed.
    static constexpr qsizetype plainReplyBytes = 1024;
    // The process's exit status when requests still ran at the end of the stop's wait
    // (stop_timeout): the server ended without them.
    static constexpr int leftRunningExitStatus = 3;

private:
    std::optional<HttpReply> head(HttpExchange &exchange);
    void request(const std::shared_ptr<HttpExchange> &exchange);
    using PreparedRequest = std::shared_ptr<const RequestProcessor::Prepared>;
    // `prepared` null: the request is checked by the worker too (a large body).
    void work(const std::shared_ptr<HttpExchange> &exchange, const PreparedRequest &prepared);
    void startNext(const QString &login);
    // Logs the requests left running at the end of the stop and ends the process.
    [[noreturn]] void endWithout(int left);
    HttpReply reply(int status, const QByteArray &body, bool deflate) const;

    ServerConfig m_config;
    RequestProcessor m_processor { m_config };
    LoginThrottle m_throttle;
    QThreadPool m_pool;
    std::mutex m_queueMutex;
    std::map<QString, int> m_running; // database requests per login
    std::map<QString, std::deque<std::pair<std::shared_ptr<HttpExchange>, PreparedRequest>>> m_waiting;
    std::unique_ptr<HttpLayer> m_http;
};
