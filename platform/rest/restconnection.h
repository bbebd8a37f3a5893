#pragma once

#include "httpclient.h"
#include "platform/dataset/resultset.h"

#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class Params;
class RestQuery;

// The states an HTTP request passes through, as reported to OnStatus.
enum class ConnectionStatus { Connecting, Connected, Disconnecting, Disconnected };

// The connection to the data server: where it is, the login, the database selector, and the
// requests that queries make. Every call blocks the calling thread until the server answers;
// calls may come from any thread. A transport failure raises an Exception whose text is
// "Socket Error # " + the error number + "\r\n" + the reason.
class RestConnection
{
public:
    using StatusEvent
        = std::function<void(RestConnection &sender, ConnectionStatus status, const QString &text)>;

    RestConnection();
    ~RestConnection();
    RestConnection(const RestConnection &) = delete;
    RestConnection &operator=(const RestConnection &) = delete;

    QString PoolerService() const; // server host
    void setPoolerService(const QString &host);
    int PoolerPort() const; // 8083
    void setPoolerPort(int port);
    QString PoolerName() const; // "TServerMethodDM.RESTDWPoolerDB1"
    void setPoolerName(const QString &name);
    QString Login() const;
    void setLogin(const QString &login);
    QString Password() const;
    void setPassword(const QString &password);
    QString WelcomeMessage() const; // database selector "host|path"
    void setWelcomeMessage(const QString &selector);
    int RequestTimeOut() const; // milliseconds, 999999
    void setRequestTimeOut(int milliseconds);
    bool Compression() const; // deflate replies, on
    void setCompression(bool on);
    // The largest read reply taken (HttpClient::defaultMaxReplyBytes): its text as inflated,
    // and the memory its rows take once stored; the replies of the other operations are small
    // and held to HttpClient::maxWholeReply.
    qint64 MaxReplyBytes() const;
    void setMaxReplyBytes(qint64 bytes);

    // Called on the requesting thread at each step of each request, with the texts
    // "Connecting to <host>.", "Connected.", "Disconnecting.", "Disconnected.".
    StatusEvent OnStatus;

    // Active once the server accepted the login (checked before the first request);
    // setActive(false) makes the next request check again.
    bool Active() const { return m_active; }
    void setActive(bool active);

    // The largest request body the server accepts, in bytes, as its login check told; 0 while
    // no check has answered (or the server did not say).
    qint64 MaxBody() const { return m_maxBody; }
    // The bytes a blob adds to a request body (base64 text).
    static qint64 blobWireSize(qint64 bytes) { return (bytes + 2) / 3 * 4; }

    // Opens several queries with one request. Failures, transport ones included, come back
    // in error/errorText; the queries are then left closed.
    void OpenDatasets(const QList<RestQuery *> &queries, bool &error, QString &errorText);

    // The requests behind the queries. read/multiread raise an Exception with the server's
    // text, or for a reply that is not the server's, in Portuguese with the detail after it;
    // apply returns the server's error text (empty on success) and raises only for a
    // transport failure.
    ResultSet read(const QString &sql, const Params &params);
    QList<ResultSet> multiread(const QList<QPair<QString, const Params *>> &statements);
    QString apply(const QString &table, const QStringList &keys, const QList<RowChange> &changes);

    // One request: POST of a JSON body to /<operation>; the reply object, or the server's
    // error text in errorText (then the result is empty). Raises for a transport failure.
    QJsonObject request(const QString &operation, QJsonObject body, QString &errorText);

private:
    struct Settings
    {
        QString host;
        int port = 8083;
        QString poolerName = QStringLiteral("TServerMethodDM.RESTDWPoolerDB1");
        QString login;
        QString password;
        QString selector;
        int timeout = 999999;
        bool compression = true;
        qint64 maxReply = HttpClient::defaultMaxReplyBytes;
    };
    Settings settings() const;
    HttpClient::Response send(const Settings &s, const QString &operation, const QJsonObject &body,
                              std::function<void(const char *, size_t)> onBody = {});
    QJsonObject post(const Settings &s, const QString &operation, const QJsonObject &body,
                     QString &errorText);
    static QJsonObject replyObject(const HttpClient::Response &response, QString &errorText);
    bool checkLogin(const Settings &s, QString &errorText);
    void accept(const QJsonObject &check); // the login check's answer
    QList<ResultSet> results(const QString &operation, const QJsonObject &body);

    mutable QMutex m_mutex;
    Settings m_settings;
    std::atomic<bool> m_active = false;
    std::atomic<qint64> m_maxBody = 0;
};
