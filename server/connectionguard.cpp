#include "connectionguard.h"

#include "canceltoken.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

#include <map>

namespace {
constexpr qsizetype maxHeaderBytes = 64 * 1024;
}

struct ConnectionGuard::State
{
    enum class Phase { Header, Body, Refused };
    Phase phase = Phase::Header;
    QByteArray header; // header bytes of the current request seen so far
    qint64 bodyLeft = 0; // body bytes of the current request still to come
    qint64 leftover = 0; // bytes the HTTP layer left unread in the socket's buffer
    qint64 drained = 0; // bytes thrown away after a refusal
    QTimer *idle = nullptr;
    quint64 issued = 0; // requests handed to workers
    quint64 written = 0; // answers sent
    std::map<quint64, QByteArray> ready; // answers waiting for their turn
    std::map<quint64, std::shared_ptr<CancelToken>> running; // requests still being worked on
};

ConnectionGuard::ConnectionGuard(qint64 maxBody, int idleTimeoutSeconds, QObject *parent)
    : QTcpServer(parent)
    , m_maxBody(maxBody)
    , m_idleMs(idleTimeoutSeconds * 1000)
{ }

ConnectionGuard::~ConnectionGuard()
{
    qDeleteAll(m_states);
}

void ConnectionGuard::armAfterHttpLayer()
{
    // Connected after the HTTP layer's own newConnection handler, which takes the sockets and
    // connects its read handler: ours go behind it.
    connect(this, &QTcpServer::newConnection, this, [this] {
        for (QTcpSocket *socket : std::exchange(m_fresh, {}))
            watchAfterHttpLayer(socket);
    });
}

void ConnectionGuard::watchAfterHttpLayer(QTcpSocket *socket)
{
    if (m_states.contains(socket))
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { afterHttpRead(socket); });
}

void ConnectionGuard::incomingConnection(qintptr handle)
{
    auto socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    auto state = new State;
    state->idle = new QTimer(socket);
    state->idle->setSingleShot(true);
    state->idle->setInterval(m_idleMs);
    connect(state->idle, &QTimer::timeout, socket, [state, socket] {
        if (state->running.empty())
            socket->abort();
        else
            state->idle->start(); // a long request is not idleness
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (State *s = m_states.value(socket)) {
            for (auto &[sequence, token] : s->running)
                token->cancel();
        }
    });
    state->idle->start();
    m_states.insert(socket, state);

    // Connected before the HTTP layer's handler, so it sees every byte first.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { beforeHttpRead(socket); });
    connect(socket, &QTcpSocket::bytesWritten, state->idle, [state] { state->idle->start(); });
    connect(socket, &QObject::destroyed, this, [this, socket] {
        delete m_states.take(socket);
        if (m_dispatching == socket)
            m_dispatching = nullptr;
    });
    addPendingConnection(socket);
    if (hasPendingConnections())
        m_fresh.append(socket); // taken on newConnection, emitted after we return
    else
        watchAfterHttpLayer(socket); // already taken from within addPendingConnection
}

void ConnectionGuard::beforeHttpRead(QTcpSocket *socket)
{
    State *state = m_states.value(socket);
    if (!state)
        return;
    m_dispatching = socket;
    state->idle->start();
    if (state->phase == State::Phase::Refused) {
        // Read and drop what the client still sends, so that it can read our answer instead of
        // a reset; give up after a generous amount.
        state->drained += socket->readAll().size();
        if (state->drained > 4 * m_maxBody + 64 * 1024 * 1024)
            socket->abort();
        return;
    }
    const QByteArray all = socket->peek(socket->bytesAvailable());
    QByteArrayView fresh = QByteArrayView(all).sliced(qMin<qsizetype>(state->leftover, all.size()));
    while (!fresh.isEmpty()) {
        if (state->phase == State::Phase::Body) {
            const qint64 take = qMin<qint64>(state->bodyLeft, fresh.size());
            state->bodyLeft -= take;
            fresh = fresh.sliced(take);
            if (state->bodyLeft == 0)
                state->phase = State::Phase::Header;
            continue;
        }
        // Header phase: collect up to the blank line.
        const qsizetype before = state->header.size();
        state->header.append(fresh.data(), fresh.size());
        const qsizetype end = state->header.indexOf("\r\n\r\n");
        if (end < 0) {
            if (state->header.size() > maxHeaderBytes)
                return refuse(socket, 431, "Request headers too large");
            return;
        }
        const qsizetype used = end + 4 - before;
        qint64 length = 0;
        bool lengthSeen = false;
        bool expectsContinue = false;
        const QList<QByteArray> lines = state->header.left(end).split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                bool ok = false;
                const qint64 n = value.toLongLong(&ok);
                // Two different lengths would let us and the HTTP layer disagree on where the
                // next request starts.
                if (!ok || n < 0 || (lengthSeen && n != length))
                    return refuse(socket, 400, "Invalid Content-Length");
                length = n;
                lengthSeen = true;
            } else if (name == "transfer-encoding") {
                return refuse(socket, 411, "A request body needs a Content-Length");
            } else if (name == "expect") {
                expectsContinue = value.toLower() == "100-continue";
            }
        }
        if (length > m_maxBody)
            return refuse(socket, 413,
                          "Request body over the limit of " + QByteArray::number(m_maxBody) + " bytes");
        // A client that waits for leave to send its body (curl does above 1 MB) gets it at once.
        if (expectsContinue && length > 0)
            socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        state->header.clear();
        state->bodyLeft = length;
        state->phase = length > 0 ? State::Phase::Body : State::Phase::Header;
        fresh = fresh.sliced(qMin<qsizetype>(used, fresh.size()));
    }
}

void ConnectionGuard::afterHttpRead(QTcpSocket *socket)
{
    m_dispatching = nullptr;
    if (State *state = m_states.value(socket); state && state->phase != State::Phase::Refused)
        state->leftover = socket->bytesAvailable();
}

void ConnectionGuard::refuse(QTcpSocket *socket, int status, const QByteArray &reason)
{
    State *state = m_states.value(socket);
    state->phase = State::Phase::Refused;
    m_dispatching = nullptr;
    // Take the socket away from the HTTP layer: only our drain handler reads it from now on.
    disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { beforeHttpRead(socket); });
    socket->readAll();

    const QByteArray body
        = QJsonDocument(QJsonObject { { QStringLiteral("ok"), false },
                                      { QStringLiteral("error"), QString::fromUtf8(reason) } })
              .toJson(QJsonDocument::Compact);
    QByteArray text;
    switch (status) {
    case 400:
        text = "Bad Request";
        break;
    case 411:
        text = "Length Required";
        break;
    case 413:
        text = "Payload Too Large";
        break;
    default:
        text = "Request Header Fields Too Large";
        break;
    }
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + text
                  + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // The socket stays open for a short while: the client's remaining bytes are read and
    // dropped, so that it reads our answer instead of a reset.
    state->idle->setInterval(10000);
    state->idle->start();
}

ConnectionGuard::Ticket ConnectionGuard::begin()
{
    State *state = m_states.value(m_dispatching);
    if (!state)
        return {};
    Ticket ticket { m_dispatching, state->issued++, std::make_shared<CancelToken>() };
    state->running.emplace(ticket.sequence, ticket.cancel);
    return ticket;
}

void ConnectionGuard::respond(const Ticket &ticket, const QByteArray &message)
{
    QTcpSocket *socket = ticket.socket;
    State *state = socket ? m_states.value(socket) : nullptr;
    if (!state)
        return;
    state->running.erase(ticket.sequence);
    state->ready.emplace(ticket.sequence, message);
    while (!state->ready.empty() && state->ready.begin()->first == state->written) {
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->write(state->ready.begin()->second);
        state->ready.erase(state->ready.begin());
        ++state->written;
    }
    state->idle->start();
}

void ConnectionGuard::cancelAll()
{
    for (State *state : std::as_const(m_states)) {
        for (auto &[sequence, token] : state->running)
            token->cancel();
    }
}
