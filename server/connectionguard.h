#pragma once

#include <QHash>
#include <QPointer>
#include <QTcpServer>

#include <memory>

class CancelToken;
class QTcpSocket;
class QTimer;

// The listening socket of the data server. It watches the raw bytes of every connection before
// the HTTP layer buffers them, so that a body over the limit is refused at its headers (413)
// instead of being read into memory, and it closes connections that stay idle.
//
// It also writes the answers of requests that a worker finishes later: the HTTP layer of Qt 6.4
// keeps plain pointers to the socket for a deferred answer and crashes when the client has gone
// in between. Here the socket is tracked, answers go out in request order, and a client that
// goes away cancels its requests' database work.
class ConnectionGuard : public QTcpServer
{
    Q_OBJECT

public:
    explicit ConnectionGuard(qint64 maxBody, int idleTimeoutSeconds, QObject *parent = nullptr);
    ~ConnectionGuard() override;

    // Call after the HTTP layer has bound this server: its read handler must run between ours.
    void armAfterHttpLayer();

    struct Ticket
    {
        QPointer<QTcpSocket> socket;
        quint64 sequence = 0;
        std::shared_ptr<CancelToken> cancel;
        bool isValid() const { return socket != nullptr; }
    };

    // For a request handler called by the HTTP layer: the request now being dispatched. Invalid
    // when called from elsewhere.
    Ticket begin();
    // Sends a finished answer (a whole HTTP message) in its request's turn; dropped when the
    // client has gone.
    void respond(const Ticket &ticket, const QByteArray &message);
    // Cancels the database work of every request still running (at shutdown).
    void cancelAll();

protected:
    void incomingConnection(qintptr handle) override;

private:
    struct State;

    void watchAfterHttpLayer(QTcpSocket *socket);
    void beforeHttpRead(QTcpSocket *socket);
    void afterHttpRead(QTcpSocket *socket);
    void refuse(QTcpSocket *socket, int status, const QByteArray &reason);

    qint64 m_maxBody = 0;
    int m_idleMs = 0;
    QHash<QTcpSocket *, State *> m_states;
    QList<QTcpSocket *> m_fresh;
    QTcpSocket *m_dispatching = nullptr; // the socket the HTTP layer is reading right now
};
