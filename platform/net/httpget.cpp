#include "httpget.h"

#include "curlsession.h"

#include <QIODevice>

#include <curl/curl.h>

#include <memory>

namespace {

struct Transfer
{
    const std::function<bool(const char *, qsizetype)> *sink = nullptr;
    const HttpGet::Progress *progress = nullptr;
    CURL *handle = nullptr;
    QByteArray statusLine;
    bool sinkFailed = false;
    bool cancelled = false;
};

size_t onBody(char *data, size_t size, size_t count, void *userData)
{
    auto *t = static_cast<Transfer *>(userData);
    const size_t n = size * count;
    if (!(*t->sink)(data, qsizetype(n))) {
        t->sinkFailed = true;
        return 0;
    }
    return n;
}

size_t onHeader(char *data, size_t size, size_t count, void *userData)
{
    auto *t = static_cast<Transfer *>(userData);
    const size_t n = size * count;
    const QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
    // Each response of a redirect chain starts with its own status line.
    if (line.startsWith("HTTP/"))
        t->statusLine = line;
    return n;
}

int onProgress(void *userData, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
{
    auto *t = static_cast<Transfer *>(userData);
    if (!t->progress || !*t->progress)
        return 0;
    curl_off_t total = -1;
    curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    if (!(*t->progress)(qint64(received), total < 0 ? -1 : qint64(total))) {
        t->cancelled = true;
        return 1;
    }
    return 0;
}

struct SlistDeleter
{
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

} // namespace

HttpGet::HttpGet(QByteArray url, HttpGetOptions options)
    : m_url(std::move(url))
    , m_options(std::move(options))
{ }

bool HttpGet::toMemory(QByteArray &body)
{
    body.clear();
    const qint64 cap = m_options.maxMemoryBody;
    bool tooBig = false;
    const std::function<bool(const char *, qsizetype)> sink = [&](const char *d, qsizetype n) {
        if (body.size() + n > cap) {
            tooBig = true;
            return false;
        }
        body.append(d, n);
        return true;
    };
    const bool ok = run(sink, {});
    if (!ok)
        body.clear();
    // The answer itself was past the cap; no write failed.
    if (tooBig)
        m_errorText
            = QStringLiteral("a resposta do servidor passou do limite de %1 e foi recusada")
                  .arg(cap >= 1024 * 1024 ? QString::number(cap / (1024 * 1024)) + QStringLiteral(" MB")
                                          : QString::number(cap) + QStringLiteral(" bytes"));
    return ok;
}

bool HttpGet::toDevice(QIODevice &out, const Progress &progress)
{
    const std::function<bool(const char *, qsizetype)> sink = [&out](const char *d, qsizetype n) {
        return out.write(d, n) == n;
    };
    return run(sink, progress);
}

bool HttpGet::run(const std::function<bool(const char *, qsizetype)> &sink, const Progress &progress)
{
    m_errorText.clear();
    m_contentType.clear();
    m_statusCode = 0;
    m_cancelled = false;
    m_overTime = false;

    CurlSession session;
    session.setCaFile(m_options.caFile);
    session.setConnectTimeout(m_options.connectTimeout);
    CURL *h = session.handle();

    Transfer t;
    t.sink = &sink;
    t.progress = &progress;
    t.handle = h;

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const QByteArray &header : m_options.headers) {
        curl_slist *grown = curl_slist_append(headers.get(), header.constData());
        if (!grown) {
            m_errorText = QStringLiteral("Memória insuficiente");
            return false;
        }
        (void)headers.release();
        headers.reset(grown);
    }

    const bool https = m_url.startsWith("https://");
    curl_easy_setopt(h, CURLOPT_URL, m_url.constData());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, m_options.followRedirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(qMax(1, m_options.stallTimeout)));
    // A peer that trickles a byte now and then never stalls: only an overall limit ends it.
    if (m_options.totalTimeout > 0)
        curl_easy_setopt(h, CURLOPT_TIMEOUT, long(m_options.totalTimeout));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    // An error status ends the transfer before its body is handed to the sink.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);

    const bool ok = session.perform();
    m_statusCode = session.responseCode();
    m_cancelled = t.cancelled;
    const char *contentType = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        m_contentType = QByteArray(contentType);
    if (ok)
        return true;
    // libcurl says "timed out" for a stall and for the overall limit alike; the time tells them
    // apart (its own clock and the one it reports differ by a hair).
    curl_off_t elapsed = 0;
    curl_easy_getinfo(h, CURLINFO_TOTAL_TIME_T, &elapsed);
    m_overTime = session.resultCode() == CURLE_OPERATION_TIMEDOUT && m_options.totalTimeout > 0
        && elapsed + 250000 >= curl_off_t(m_options.totalTimeout) * 1000000;
    if (m_statusCode >= 400)
        m_errorText = t.statusLine.isEmpty() ? QStringLiteral("HTTP %1").arg(m_statusCode)
                                             : QString::fromLatin1(t.statusLine);
    else if (t.sinkFailed)
        m_errorText = QStringLiteral("Falha ao gravar os dados recebidos");
    else if (m_overTime)
        m_errorText = QStringLiteral("a transferência passou do tempo limite de %1 s (%2)")
                          .arg(m_options.totalTimeout)
                          .arg(session.curlText());
    else
        m_errorText = session.errorText();
    return false;
}
