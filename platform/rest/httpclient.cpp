#include "httpclient.h"

#include "platform/net/transferfailure.h"
#include "platform/rtl/exception.h"
#include "resultreader.h"

#include <curl/curl.h>

#include <exception>
#include <mutex>

namespace {

void globalInit()
{
    // curl_global_init is not thread-safe itself: once per process, before any handle.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct BodyContext
{
    CURL *curl = nullptr;
    QByteArray *body = nullptr;
    const std::function<void(const char *, size_t)> *onBody = nullptr;
    qint64 maxReply = 0;
    qint64 received = 0; // body bytes as inflated
    bool errorBodyKept = false; // an error reply's text is in; the rest is not read
    std::exception_ptr error; // from onBody: no exception may cross libcurl
};

size_t collect(char *data, size_t size, size_t count, void *target)
{
    auto *ctx = static_cast<BodyContext *>(target);
    const size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(ctx->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        // Only the start of an error reply is of use: its text.
        const qint64 room = HttpClient::maxErrorBody - ctx->body->size();
        ctx->body->append(data, qsizetype(qMin<qint64>(room, qint64(n))));
        if (qint64(n) < room)
            return n;
        ctx->errorBodyKept = true;
        return 0; // ends the transfer
    }
    ctx->received += qint64(n);
    if (ctx->received > ctx->maxReply) {
        // A deflate bomb stops here, a piece after the limit, before it is inflated further.
        ctx->error
            = std::make_exception_ptr(Exception(HttpClient::tooLargeText(ctx->maxReply, bool(*ctx->onBody))));
        return 0;
    }
    if (!*ctx->onBody) {
        ctx->body->append(data, qsizetype(n));
        return n;
    }
    try {
        (*ctx->onBody)(data, n);
    } catch (...) {
        ctx->error = std::current_exception();
        return 0; // ends the transfer
    }
    return n;
}

struct StepContext
{
    const HttpClient::StepCallback *onStep = nullptr;
    bool connected = false;
};

int prerequest(void *clientp, char *, char *, int, int)
{
    auto *ctx = static_cast<StepContext *>(clientp);
    if (!ctx->connected) {
        ctx->connected = true;
        if (ctx->onStep && *ctx->onStep)
            (*ctx->onStep)(HttpClient::Step::Connected);
    }
    return CURL_PREREQFUNC_OK;
}

} // namespace

QString HttpClient::socketErrorText(int number, const QString &reason)
{
    return QStringLiteral("Socket Error # %1\r\n%2").arg(number).arg(reason);
}

QString HttpClient::tooLargeText(qint64 limit, bool setting)
{
    QString text = QStringLiteral("A resposta do servidor passou do limite de %1 MB e foi recusada.")
                       .arg(limit / (1024 * 1024));
    if (setting)
        text += QStringLiteral(" O limite é a chave RESPOSTAMB da seção [LIMITES] do Param.cfg.");
    return text;
}

HttpClient::Response HttpClient::post(const Request &request, const StepCallback &onStep)
{
    globalInit();
    CURL *curl = curl_easy_init();
    if (!curl)
        throw Exception(socketErrorText(CURLE_FAILED_INIT, QStringLiteral("Cannot create the HTTP client")));
    struct Cleanup
    {
        CURL *c;
        curl_slist *h = nullptr;
        ~Cleanup()
        {
            curl_slist_free_all(h);
            curl_easy_cleanup(c);
        }
    } cleanup { curl };

    QString host = request.host.trimmed();
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']'); // IPv6 literal
    const QByteArray url
        = QStringLiteral("http://%1:%2%3").arg(host).arg(request.port).arg(request.path).toUtf8();
    Response response;
    char errorBuffer[CURL_ERROR_SIZE] = { 0 };
    StepContext ctx { &onStep };
    BodyContext bodyCtx;
    bodyCtx.curl = curl;
    bodyCtx.body = &response.body;
    bodyCtx.onBody = &request.onBody;
    bodyCtx.maxReply = request.onBody ? request.maxReplyBytes : qMin(request.maxReplyBytes, maxWholeReply);

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L); // safe on any thread
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    cleanup.h = curl_slist_append(cleanup.h, "Content-Type: application/json; charset=utf-8");
    cleanup.h = curl_slist_append(cleanup.h, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, cleanup.h);
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    const QByteArray user = request.user.toUtf8();
    const QByteArray password = request.password.toUtf8();
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    if (request.compression)
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "deflate");
    if (request.timeoutMs > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(request.timeoutMs));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bodyCtx);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, prerequest);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &ctx);

    if (onStep)
        onStep(Step::Connecting);
    const CURLcode rc = curl_easy_perform(curl);
    if (bodyCtx.error) {
        if (onStep)
            onStep(Step::Disconnected);
        std::rethrow_exception(bodyCtx.error);
    }
    if (rc != CURLE_OK && !bodyCtx.errorBodyKept) {
        long osErrno = 0;
        curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
        QString detail = QString::fromLocal8Bit(errorBuffer).trimmed();
        if (detail.isEmpty())
            detail = QString::fromUtf8(curl_easy_strerror(rc));
        // Also after a failed connect: the status line must not stay at "Connecting".
        if (onStep)
            onStep(Step::Disconnected);
        // A body that does not inflate was carried as it was sent: the reply is at fault, not the
        // network, so it does not take the transport failure's marker.
        if (rc == CURLE_BAD_CONTENT_ENCODING)
            throw Exception(ResultReader::unreadableText(TransferFailure::reason(rc), detail));
        // A peer that answers without HTTP (libcurl then speaks of HTTP/0.9) was reached: its reply,
        // not the address, is at fault.
        const CURLcode cause
            = rc == CURLE_UNSUPPORTED_PROTOCOL && ctx.connected ? CURLE_WEIRD_SERVER_REPLY : rc;
        throw Exception(
            socketErrorText(osErrno != 0 ? int(osErrno) : int(rc), TransferFailure::describe(cause, detail)));
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    if (onStep) {
        onStep(Step::Disconnecting);
        onStep(Step::Disconnected);
    }
    return response;
}
