#pragma once

#include <QString>

#include <memory>

typedef void CURL;

// One libcurl easy handle with the settings every transfer of ours shares: certificate check
// on (with an optional CA file), connect timeout, readable error text. HTTPS and SMTP build on it.
class CurlSession
{
public:
    CurlSession();
    ~CurlSession();
    CurlSession(const CurlSession &) = delete;
    CurlSession &operator=(const CurlSession &) = delete;

    CURL *handle() const { return m_handle.get(); }

    // A CA bundle or certificate to trust instead of the system's; empty keeps the system's.
    void setCaFile(const QString &caFile);
    void setConnectTimeout(int seconds);

    // Runs the transfer; on failure returns false and fills errorText().
    bool perform();
    QString errorText() const { return m_errorText; }
    int resultCode() const { return m_resultCode; } // the CURLcode of the last perform()
    QString curlText() const { return m_curlText; } // libcurl's own words for the failure
    long responseCode() const;

    // Resets the handle to our defaults (between attempts or requests).
    void reset();

private:
    struct Deleter
    {
        void operator()(CURL *h) const;
    };
    std::unique_ptr<CURL, Deleter> m_handle;
    QString m_errorText;
    int m_resultCode = 0;
    QString m_curlText;
    QString m_caFile;
    int m_connectTimeout = 30;
    char m_errorBuffer[256] = {};

    void applyDefaults();
};
