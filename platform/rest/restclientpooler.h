#pragma once

#include <QJsonObject>
#include <QMutex>
#include <QString>

// The HTTP client for server events: its own host, port, login and time-out (10,000 ms).
// Calls block the calling thread; a transport failure raises an Exception whose text is
// "Socket Error # " + the error number + "\r\n" + the reason.
class RestClientPooler
{
public:
    RestClientPooler() = default;

    QString Host() const;
    void setHost(const QString &host);
    int Port() const;
    void setPort(int port);
    QString UserName() const;
    void setUserName(const QString &user);
    QString Password() const;
    void setPassword(const QString &password);
    int RequestTimeOut() const;
    void setRequestTimeOut(int milliseconds);
    bool DataCompression() const;
    void setDataCompression(bool on);
    QString PoolerName() const;
    void setPoolerName(const QString &name);

    // POST of a JSON body to /<operation>; the reply object, or the server's error text.
    QJsonObject request(const QString &operation, QJsonObject body, QString &errorText);

private:
    mutable QMutex m_mutex;
    QString m_host;
    int m_port = 8083;
    QString m_user;
    QString m_password;
    int m_timeout = 10000;
    bool m_compression = true;
    QString m_poolerName = QStringLiteral("TServerMethodDM.RESTDWPoolerDB1");
};
