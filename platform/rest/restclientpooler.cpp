#include "restclientpooler.h"

#include "httpclient.h"

#include <QJsonDocument>
#include <QMutexLocker>

QString RestClientPooler::Host() const
{
    QMutexLocker lock(&m_mutex);
    return m_host;
}

void RestClientPooler::setHost(const QString &host)
{
    QMutexLocker lock(&m_mutex);
    m_host = host;
}

int RestClientPooler::Port() const
{
    QMutexLocker lock(&m_mutex);
    return m_port;
}

void RestClientPooler::setPort(int port)
{
    QMutexLocker lock(&m_mutex);
    m_port = port;
}

QString RestClientPooler::UserName() const
{
    QMutexLocker lock(&m_mutex);
    return m_user;
}

void RestClientPooler::setUserName(const QString &user)
{
    QMutexLocker lock(&m_mutex);
    m_user = user;
}

QString RestClientPooler::Password() const
{
    QMutexLocker lock(&m_mutex);
    return m_password;
}

void RestClientPooler::setPassword(const QString &password)
{
    QMutexLocker lock(&m_mutex);
    m_password = password;
}

int RestClientPooler::RequestTimeOut() const
{
    QMutexLocker lock(&m_mutex);
    return m_timeout;
}

void RestClientPooler::setRequestTimeOut(int milliseconds)
{
    QMutexLocker lock(&m_mutex);
    m_timeout = milliseconds;
}

bool RestClientPooler::DataCompression() const
{
    QMutexLocker lock(&m_mutex);
    return m_compression;
}

void RestClientPooler::setDataCompression(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_compression = on;
}

QString RestClientPooler::PoolerName() const
{
    QMutexLocker lock(&m_mutex);
    return m_poolerName;
}

void RestClientPooler::setPoolerName(const QString &name)
{
    QMutexLocker lock(&m_mutex);
    m_poolerName = name;
}

QJsonObject RestClientPooler::request(const QString &operation, QJsonObject body, QString &errorText)
{
    errorText.clear();
    HttpClient::Request request;
    {
        QMutexLocker lock(&m_mutex);
        body[QStringLiteral("pooler")] = m_poolerName;
        request.host = m_host;
        request.port = m_port;
        request.user = m_user;
        request.password = m_password;
        request.timeoutMs = m_timeout;
        request.compression = m_compression;
    }
    request.path = QLatin1Char('/') + operation;
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const HttpClient::Response response = HttpClient::post(request);

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
    const QJsonObject reply = doc.object();
    if (response.status == 200 && parseError.error == QJsonParseError::NoError
        && reply.value(QStringLiteral("ok")).toBool())
        return reply;
    if (reply.value(QStringLiteral("error")).isString())
        errorText = reply.value(QStringLiteral("error")).toString();
    if (errorText.isEmpty())
        errorText = QStringLiteral("HTTP %1: %2")
                        .arg(response.status)
                        .arg(QString::fromUtf8(response.body.left(500)).trimmed());
    return {};
}
