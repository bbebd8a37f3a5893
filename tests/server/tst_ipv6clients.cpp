// The data server listening on IPv6, against a client that takes a new address of its /64 for
// every connection: the login throttle and the count of connections per address must still see
// one client. The test runs in a network namespace of its own, where it can put such addresses
// on the loopback; where it may not make one (not root), it skips.

#include "support/testdatabase.h"
#include "support/testserver.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The /64 of the client under test, and a neighbouring one.
const QString site = QStringLiteral("2001:db8:1:2::");
const QString neighbour = QStringLiteral("2001:db8:1:3::");
constexpr int addressesPerSite = 24;

QString address(const QString &prefix, int n)
{
    return prefix + QString::number(n, 16);
}

// As the kernel's <linux/ipv6.h> has it (that header clashes with <netinet/in.h>).
struct In6Ifreq
{
    in6_addr addr;
    quint32 prefixLength;
    int index;
};

// Moves this process into a network namespace of its own, with the loopback up and the test's
// addresses on it. Called before any thread starts: a namespace is the calling thread's, and the
// threads and processes started afterwards inherit it. Returns why it could not, or nothing.
QString enterPrivateNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return QStringLiteral("no network namespace of its own (unshare: %1)").arg(std::strerror(errno));
    const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QStringLiteral("no IPv6 (socket: %1)").arg(std::strerror(errno));
    const auto failed = [fd](const char *what) {
        const QString text = QStringLiteral("%1: %2").arg(QLatin1String(what), std::strerror(errno));
        ::close(fd);
        return text;
    };
    ifreq lo {};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(fd, SIOCGIFFLAGS, &lo) != 0)
        return failed("SIOCGIFFLAGS");
    lo.ifr_flags |= IFF_UP;
    if (::ioctl(fd, SIOCSIFFLAGS, &lo) != 0)
        return failed("SIOCSIFFLAGS");
    if (::ioctl(fd, SIOCGIFINDEX, &lo) != 0)
        return failed("SIOCGIFINDEX");
    for (const QString &prefix : { site, neighbour }) {
        for (int n = 1; n <= addressesPerSite; ++n) {
            In6Ifreq request {};
            inet_pton(AF_INET6, address(prefix, n).toLatin1().constData(), &request.addr);
            request.prefixLength = 128;
            request.index = lo.ifr_ifindex;
            if (::ioctl(fd, SIOCSIFADDR, &request) != 0)
                return failed("SIOCSIFADDR");
        }
    }
    ::close(fd);
    return {};
}

QString noPrivateNetwork;

QByteArray request(const QByteArray &path, const QString &user, const QString &password)
{
    const QByteArray body = "{\"pooler\":\"TServerMethodDM.RESTDWPoolerDB1\"}";
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nAuthorization: Basic "
        + (user + u':' + password).toUtf8().toBase64()
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A connection to the server on ::1 from one of the test's addresses.
struct Client
{
    Client(const QString &from, quint16 port)
    {
        connected = socket.bind(QHostAddress(from))
            && (socket.connectToHost(QHostAddress::LocalHostIPv6, port), socket.waitForConnected(10000));
    }

    // The status of the answer to `bytes` (0: none came), its whole text left in `received`.
    int ask(const QByteArray &bytes)
    {
        received.clear();
        socket.write(bytes);
        socket.waitForBytesWritten(10000);
        static const QRegularExpression length(QStringLiteral("\r\ncontent-length: *(\\d+)\r\n"),
                                               QRegularExpression::CaseInsensitiveOption);
        QDeadlineTimer deadline(20000);
        for (;;) {
            received += socket.readAll();
            const qsizetype headEnd = received.indexOf("\r\n\r\n");
            if (headEnd > 0) {
                const QString head = QString::fromLatin1(received.left(headEnd + 2));
                const QRegularExpressionMatch m = length.match(head);
                if (m.hasMatch() && received.size() >= headEnd + 4 + m.captured(1).toInt())
                    return received.mid(9, 3).toInt();
            }
            if (deadline.hasExpired()
                || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                return 0;
        }
    }

    // Whether the server has closed the connection, with nothing sent.
    bool dropped()
    {
        if (socket.state() == QAbstractSocket::ConnectedState)
            socket.waitForReadyRead(10);
        received += socket.readAll();
        return socket.state() != QAbstractSocket::ConnectedState && received.isEmpty();
    }

    QTcpSocket socket;
    QByteArray received;
    bool connected = false;
};

} // namespace

class TestIpv6Clients : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void guessesFromAcrossOneSlash64AreThrottled();
    void connectionsFromAcrossOneSlash64CountTogether();
};

void TestIpv6Clients::init()
{
    if (!noPrivateNetwork.isEmpty())
        QSKIP(qPrintable(noPrivateNetwork));
}

// Each guess from a new address of the /64: the login is locked for the whole /64, also for the
// right password from an address not used yet, and only there.
void TestIpv6Clients::guessesFromAcrossOneSlash64AreThrottled()
{
    TestDatabase db(TestDatabase::Options { false, 1, 0, QDate::currentDate() });
    TestServer server(QStringList { db.selector() }, {}, QStringLiteral("address = ::\n"));
    server.start();
    for (int n = 1; n <= 5; ++n) {
        Client guess(address(site, n), server.port());
        QVERIFY(guess.connected);
        QCOMPARE(guess.ask(request("/check", server.login(), QStringLiteral("chute"))), 401);
    }
    Client fresh(address(site, 6), server.port());
    QVERIFY(fresh.connected);
    QCOMPARE(fresh.ask(request("/check", server.login(), server.password())), 429);
    Client other(address(neighbour, 1), server.port());
    QVERIFY(other.connected);
    QCOMPARE(other.ask(request("/check", server.login(), server.password())), 200);
    // The log still names each address in full.
    QVERIFY2(server.log().contains(QStringLiteral("addr=%1 ").arg(address(site, 6))),
             qPrintable(server.log()));
}

// Connections from ever new addresses of one /64 count as one client's: beyond twice the limit
// and eight more they are dropped at once, and the ones over the limit that are taken are
// answered 503; the neighbouring /64 is served all the while.
void TestIpv6Clients::connectionsFromAcrossOneSlash64CountTogether()
{
    constexpr int limit = 2;
    constexpr int cap = 2 * limit + 8;
    TestDatabase db(TestDatabase::Options { false, 1, 0, QDate::currentDate() });
    // One thread takes the connections up, one at a time: the cap is then exact.
    TestServer server(QStringList { db.selector() }, {},
                      QStringLiteral("address = ::\nworker_threads = 1\nconnections_per_address = %1\n"
                                     "header_timeout = 120\n")
                          .arg(limit));
    server.start();
    const QByteArray check = request("/check", server.login(), server.password());
    std::vector<std::unique_ptr<Client>> held;
    for (int n = 1; n <= limit; ++n) {
        held.push_back(std::make_unique<Client>(address(site, n), server.port()));
        QVERIFY(held.back()->connected);
        QCOMPARE(held.back()->ask(check), 200);
    }
    // Idle: nothing sent, so that nothing the server answers frees a place meanwhile.
    std::vector<std::unique_ptr<Client>> idle;
    for (int n = limit + 1; n <= cap + 2; ++n) {
        idle.push_back(std::make_unique<Client>(address(site, n), server.port()));
        QVERIFY(idle.back()->connected);
    }
    const auto dropped = [&idle] {
        int count = 0;
        for (auto &c : idle)
            count += c->dropped();
        return count;
    };
    QTRY_COMPARE_WITH_TIMEOUT(dropped(), 2, 10000);
    QTest::qWait(500);
    QCOMPARE(dropped(), 2);
    Client neighbourClient(address(neighbour, 1), server.port());
    QVERIFY(neighbourClient.connected);
    QCOMPARE(neighbourClient.ask(check), 200);

    int answered = 0;
    for (auto &c : idle) {
        if (c->socket.state() != QAbstractSocket::ConnectedState)
            continue;
        QCOMPARE(c->ask(check), 503);
        const QJsonObject body
            = QJsonDocument::fromJson(c->received.mid(c->received.indexOf("\r\n\r\n") + 4)).object();
        QVERIFY2(body.value("error").toString().contains(u"máximo de 2 conexões deste endereço"),
                 c->received.constData());
        ++answered;
    }
    QCOMPARE(answered, cap - limit);
    for (auto &c : held)
        QCOMPARE(c->ask(check), 200);
}

int main(int argc, char *argv[])
{
    noPrivateNetwork = enterPrivateNetwork();
    QCoreApplication app(argc, argv);
    TestIpv6Clients test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ipv6clients.moc"
