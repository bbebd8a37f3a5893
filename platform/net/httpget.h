#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class QIODevice;

// How one GET is made. Time-outs are in seconds.
struct HttpGetOptions
{
    QList<QByteArray> headers; // "Name: value"; replaces libcurl's own header of that name
    QString caFile; // a PEM file to trust instead of the system's store; empty keeps the store
    int connectTimeout = 10;
    int stallTimeout = 30; // no byte received for this long fails the transfer
    int totalTimeout = 0; // the whole transfer, redirects included, within this; 0: no limit
    bool followRedirects = true;
    qint64 maxMemoryBody = 16 * 1024 * 1024; // cap of a body read into memory
};

// One HTTP or HTTPS GET on a fresh libcurl handle. HTTPS means TLS 1.2 or later with the
// peer's certificate and host name checked; a redirect from HTTPS may only go to HTTPS.
// An HTTP status of 400 or more is a failure whose text is the status line.
class HttpGet
{
public:
    // received so far and the announced total (-1 when the server did not say); false cancels.
    using Progress = std::function<bool(qint64 received, qint64 total)>;

    explicit HttpGet(QByteArray url, HttpGetOptions options = {});

    bool toMemory(QByteArray &body);
    bool toDevice(QIODevice &out, const Progress &progress = {});

    QString errorText() const { return m_errorText; }
    long statusCode() const { return m_statusCode; }
    bool cancelled() const { return m_cancelled; }
    // The transfer ended at totalTimeout, not at a stall.
    bool overTime() const { return m_overTime; }
    // The Content-Type of the last answer ("text/html; charset=utf-8"), empty when it had none.
    QByteArray contentType() const { return m_contentType; }

private:
    bool run(const std::function<bool(const char *, qsizetype)> &sink, const Progress &progress);

    QByteArray m_url;
    HttpGetOptions m_options;
    QString m_errorText;
    QByteArray m_contentType;
    long m_statusCode = 0;
    bool m_cancelled = false;
    bool m_overTime = false;
};
