#include "curlsession.h"
#include "transferfailure.h"

#include "platform/rtl/exception.h"

#include <curl/curl.h>

#include <mutex>

namespace {

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

void CurlSession::Deleter::operator()(CURL *h) const
{
    curl_easy_cleanup(h);
}

CurlSession::CurlSession()
{
    globalInit();
    m_handle.reset(curl_easy_init());
    if (!m_handle)
        throw Exception(QStringLiteral("Falha ao iniciar a biblioteca de rede"));
    applyDefaults();
}

CurlSession::~CurlSession() = default;

void CurlSession::applyDefaults()
{
    CURL *h = m_handle.get();
    m_errorBuffer[0] = '\0';
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, long(m_connectTimeout));
    // A stalled peer must not hold the window for ever.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    if (!m_caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, m_caFile.toLocal8Bit().constData());
}

void CurlSession::setCaFile(const QString &caFile)
{
    m_caFile = caFile;
    if (!caFile.isEmpty())
        curl_easy_setopt(m_handle.get(), CURLOPT_CAINFO, caFile.toLocal8Bit().constData());
}

void CurlSession::setConnectTimeout(int seconds)
{
    m_connectTimeout = seconds;
    curl_easy_setopt(m_handle.get(), CURLOPT_CONNECTTIMEOUT, long(seconds));
}

void CurlSession::reset()
{
    curl_easy_reset(m_handle.get());
    applyDefaults();
}

bool CurlSession::perform()
{
    m_errorBuffer[0] = '\0';
    m_errorText.clear();
    m_curlText.clear();
    const CURLcode rc = curl_easy_perform(m_handle.get());
    m_resultCode = int(rc);
    if (rc == CURLE_OK)
        return true;
    const QString detail = QString::fromLocal8Bit(m_errorBuffer).trimmed();
    m_curlText = QString::fromLatin1(curl_easy_strerror(rc));
    if (!detail.isEmpty() && detail != m_curlText)
        m_curlText += QStringLiteral(": ") + detail;
    m_errorText = TransferFailure::describe(rc, m_curlText);
    return false;
}

long CurlSession::responseCode() const
{
    long code = 0;
    curl_easy_getinfo(m_handle.get(), CURLINFO_RESPONSE_CODE, &code);
    return code;
}
