#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// A blocking HTTP POST through libcurl. A transport failure raises an Exception with the text
// "Socket Error # " + the error number + "\r\n" + the reason (in Portuguese, then libcurl's own
// text in parentheses); a compressed body that does not inflate is no transport failure and is
// refused as an unreadable reply. Memory stays bounded whatever the peer sends: a reply (as inflated) over
// Request::maxReplyBytes is refused, and an error reply is kept only up to maxErrorBody bytes.
class HttpClient
{
public:
    static constexpr qint64 maxErrorBody = 64 * 1024; // plenty for an error's text
    static constexpr qint64 defaultMaxReplyBytes = qint64(512) * 1024 * 1024;
    // A body kept whole (no onBody) is parsed whole afterwards: never a result set, so small.
    static constexpr qint64 maxWholeReply = 16 * 1024 * 1024;

    struct Request
    {
        QString host;
        int port = 8083;
        QString path;
        QString user;
        QString password;
        int timeoutMs = 0;
        bool compression = true;
        QByteArray body;
        // Takes the body of a 200 reply piece by piece as it arrives (then not kept in
        // Response::body); a reply with another status is collected as usual.
        std::function<void(const char *data, size_t size)> onBody;
        // The largest body of a 200 reply, after inflating (at most maxWholeReply without
        // onBody): beyond it the transfer stops and post() raises an Exception that says so.
        qint64 maxReplyBytes = defaultMaxReplyBytes;
    };
    struct Response
    {
        long status = 0;
        QByteArray body;
    };
    enum class Step { Connecting, Connected, Disconnecting, Disconnected };
    using StepCallback = std::function<void(Step)>;

    static Response post(const Request &request, const StepCallback &onStep = {});
    // The socket error text used for transport failures.
    static QString socketErrorText(int number, const QString &reason);
    // The refusal of a reply over its limit; setting: the limit is the read limit of Param.cfg.
    static QString tooLargeText(qint64 limit, bool setting);
};
