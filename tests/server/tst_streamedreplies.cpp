// Large read replies go out while the rows are still being fetched: whole and in order when all
// goes well, held back by a slow client, stopped by a client that leaves, and ended by an error
// line that no client can take for a shorter result when the database fails on the way.

#include "serverclient.h"

#include "server/canceltoken.h"
#include "server/httpstream.h"
#include "server/requesterror.h"

#include "support/procmemory.h"
#include "support/testdatabase.h"
#include "support/testserver.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QtTest>

#include <microhttpd.h>

#include <memory>
#include <thread>

namespace {

// N rows of some 70 bytes each on the wire; the row numbered failAt divides by zero.
const QString procedure = QStringLiteral(
    "create procedure rows_of (n integer, fail_at integer) returns (i integer, pad varchar(50)) as "
    "begin i = 0; pad = 'abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN'; "
    "while (i < n) do begin i = i + 1; if (i = fail_at) then i = i / 0; suspend; end end");

QString rowsOf(int n, int failAt = 0)
{
    return QStringLiteral("select i, pad from rows_of(%1, %2)").arg(n).arg(failAt);
}

struct Fixture
{
    explicit Fixture(const QString &serverSection = {})
        : db(TestDatabase::Options { false, 1, 0, QDate::currentDate() })
    {
        db.execute(procedure);
        db.execute(QStringLiteral("grant execute on procedure rows_of to user CORV_SERVIDOR"));
        db.detach();
        server = std::make_unique<TestServer>(QStringList { db.selector() }, QString(), serverSection);
        server->start();
        client = std::make_unique<ServerClient>(*server);
    }

    QByteArray request(const QString &sql, bool deflate = false) const
    {
        return post("/read", ServerClient::toJson(client->request({ { "sql", sql } })), deflate);
    }

    QByteArray check() const
    {
        const QJsonObject body { { "pooler", client->request().value(u"pooler") } };
        return post("/check", ServerClient::toJson(body));
    }

    QByteArray post(const QByteArray &path, const QByteArray &body, bool deflate = false) const
    {
        return "POST " + path
            + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nAuthorization: Basic "
            + (server->login() + u':' + server->password()).toUtf8().toBase64() + "\r\n"
            + (deflate ? "Accept-Encoding: deflate\r\n" : "")
            + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

    TestDatabase db;
    std::unique_ptr<TestServer> server;
    std::unique_ptr<ServerClient> client;
};

// One chunked HTTP answer read from a socket: its head and its body joined from the chunks.
struct ChunkedAnswer
{
    QByteArray head;
    QByteArray body;
    bool ended = false; // the last (empty) chunk came

    // Reads until the answer has ended, the server closed or `ms` passed.
    void read(QTcpSocket &socket, int ms = 60000)
    {
        QByteArray buffer;
        QDeadlineTimer deadline(ms);
        qsizetype at = -1;
        while (!ended && !deadline.hasExpired()) {
            if (at < 0 && (at = buffer.indexOf("\r\n\r\n")) >= 0) {
                head = buffer.left(at);
                buffer.remove(0, at + 4);
            }
            while (at >= 0 && !ended) {
                const qsizetype line = buffer.indexOf("\r\n");
                if (line < 0)
                    break;
                const qsizetype size = buffer.left(line).toLongLong(nullptr, 16);
                if (buffer.size() < line + 2 + size + 2)
                    break;
                body.append(buffer.constData() + line + 2, size);
                buffer.remove(0, line + 2 + size + 2);
                ended = size == 0;
            }
            if (ended || (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0))
                break;
            socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            buffer += socket.readAll();
        }
    }
};

// Sends a request from a client that takes nothing until its read buffer is unlimited again:
// the kernel's receive buffer stays small too, so the server's side fills at once.
bool stall(QTcpSocket &socket, const Fixture &f, const QString &sql)
{
    socket.setReadBufferSize(64 * 1024);
    socket.connectToHost(f.server->host(), f.server->port());
    if (!socket.waitForConnected(10000))
        return false;
    socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
    socket.write(f.request(sql));
    return socket.waitForBytesWritten(10000);
}

void plainAndDeflated()
{
    QTest::addColumn<bool>("deflate");
    QTest::newRow("plain") << false;
    QTest::newRow("deflated") << true;
}

} // namespace

class TestStreamedReplies : public QObject
{
    Q_OBJECT

private slots:
    void largeReplyArrivesWholeAndChunked_data();
    void largeReplyArrivesWholeAndChunked();
    void blobsAndNullsArriveInTheirPlaces();
    void failureOnTheWayEndsTheBodyWithTheError_data();
    void failureOnTheWayEndsTheBodyWithTheError();
    void slowClientHoldsBackTheFetch();
    void clientThatLeavesMidStreamIsCancelled();
    void timeLimitLeavesAStalledClientAlone();
    void idleTimeoutEndsAStalledStream();
    void keepAliveConnectionGoesOnAfterAStream();
    void stopIsNotTakenForAClientThatLeft();
    void failedCompressionEndsTheWrite();
    void manyClientsLeavingMidStreamLeaveTheServerWhole();
};

void TestStreamedReplies::largeReplyArrivesWholeAndChunked_data()
{
    plainAndDeflated();
}

void TestStreamedReplies::largeReplyArrivesWholeAndChunked()
{
    // Some 10 MB of text: more than the server's buffer between its worker and the connection.
    QFETCH(bool, deflate);
    Fixture f;
    const int n = 150000;
    ServerClient::Options o;
    o.deflate = deflate;
    const auto r = f.client->post(QStringLiteral("/read"),
                                  ServerClient::toJson(f.client->request({ { "sql", rowsOf(n) } })), o);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.transferEncoding, QByteArray("chunked"));
    QCOMPARE(r.contentEncoding, deflate ? QByteArray("deflate") : QByteArray());
    QVERIFY(r.body.size() > 8 * 1024 * 1024);
    QVERIFY2(r.ok(), r.body.right(300).constData());
    QCOMPARE(r.json.value(u"complete").toBool(), true);
    const QJsonArray rows = r.json.value(u"result").toObject().value(u"rows").toArray();
    QCOMPARE(rows.size(), n);
    for (int i : { 0, 4095, 77777, n - 1 })
        QCOMPARE(rows.at(i).toArray().at(0).toInt(), i + 1);
    QTRY_VERIFY(f.server->log().contains(QStringLiteral("op=read status=200 rows=%1 ").arg(n)));
}

void TestStreamedReplies::blobsAndNullsArriveInTheirPlaces()
{
    // Past its first part a large reply is fetched on one thread and written on another, the
    // blobs read beside each row: every value must still land in its own row and column.
    Fixture f;
    const int n = 30000;
    const QString sql = QStringLiteral(
        "select case when mod(i, 3) = 0 then null else cast('memo a ' || i as blob sub_type text) end, i, "
        "cast('memo b ' || i || ' ' || pad as blob sub_type text), "
        "case when mod(i, 5) = 0 then null else cast('bin ' || i as blob sub_type binary) end, "
        "case when mod(i, 7) = 0 then null else pad end "
        "from rows_of(%1, 0)")
                            .arg(n);
    const auto r = f.client->post(QStringLiteral("/read"), ServerClient::toJson(f.client->request({ { "sql", sql } })));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.transferEncoding, QByteArray("chunked"));
    QVERIFY2(r.ok(), r.body.right(300).constData());
    const QJsonArray rows = r.json.value(u"result").toObject().value(u"rows").toArray();
    QCOMPARE(rows.size(), n);
    const QString pad = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN");
    for (int k = 0; k < n; ++k) {
        const QJsonArray row = rows.at(k).toArray();
        const int i = k + 1;
        QCOMPARE(row.at(1).toInt(), i);
        QCOMPARE(row.at(0), i % 3 == 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(QStringLiteral("memo a %1").arg(i)));
        QCOMPARE(row.at(2).toString(), QStringLiteral("memo b %1 %2").arg(i).arg(pad));
        QCOMPARE(row.at(3), i % 5 == 0 ? QJsonValue(QJsonValue::Null)
                                       : QJsonValue(QString::fromLatin1(("bin " + QByteArray::number(i)).toBase64())));
        QCOMPARE(row.at(4), i % 7 == 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(pad));
    }
}

void TestStreamedReplies::failureOnTheWayEndsTheBodyWithTheError_data()
{
    plainAndDeflated();
}

void TestStreamedReplies::failureOnTheWayEndsTheBodyWithTheError()
{
    // The status went out with the first rows; the division by zero comes some 5 MB later.
    QFETCH(bool, deflate);
    Fixture f;
    ServerClient::Options o;
    o.deflate = deflate;
    const auto r
        = f.client->post(QStringLiteral("/read"),
                         ServerClient::toJson(f.client->request({ { "sql", rowsOf(150000, 80000) } })), o);
    QCOMPARE(r.status, 200);
    QVERIFY(r.body.size() > 1024 * 1024);
    QVERIFY(!r.body.endsWith("\"complete\":true}"));
    QVERIFY(r.json.isEmpty()); // no JSON document: nothing to take for a shorter result
    // The ending: the database's error on a line of its own, after the last line break.
    QCOMPARE(r.body.count('\n'), 1);
    const QJsonObject ending = QJsonDocument::fromJson(r.body.mid(r.body.lastIndexOf('\n') + 1)).object();
    QCOMPARE(ending.value(u"ok").toBool(true), false);
    const QString error = ending.value(u"error").toString();
    QVERIFY2(error.startsWith(u"[FireDAC][Phys][FB] "), qPrintable(error));
    QVERIFY2(error.contains(u"divide by zero", Qt::CaseInsensitive), qPrintable(error));
    QTRY_VERIFY2(f.server->log().contains(u"op=read status=500"), qPrintable(f.server->log()));
}

void TestStreamedReplies::slowClientHoldsBackTheFetch()
{
    // A client that reads nothing for a while and then slowly: the server does not build the
    // reply (some 40 MB) in memory meanwhile, and the client still gets all of it.
    Fixture f;
    QCOMPARE(f.client->read(QStringLiteral("select count(*) from rdb$database")).status, 200);
    const qint64 before = ProcMemory::kib(f.server->pid(), "VmHWM");
    const int n = 600000;
    QTcpSocket socket;
    socket.setReadBufferSize(64 * 1024); // the kernel's buffers fill, then the server's
    socket.connectToHost(f.server->host(), f.server->port());
    QVERIFY(socket.waitForConnected(10000));
    socket.write(f.request(rowsOf(n)));
    QVERIFY(socket.waitForBytesWritten(10000));
    QTest::qWait(1500);
    // Still running: the worker waits for room.
    QCOMPARE(f.server->log().count(u"op=read"), 1);
    socket.setReadBufferSize(0);
    ChunkedAnswer answer;
    answer.read(socket);
    QVERIFY(answer.ended);
    QVERIFY(answer.head.startsWith("HTTP/1.1 200"));
    QVERIFY(answer.body.size() > 35 * 1024 * 1024);
    QVERIFY(answer.body.endsWith("\"complete\":true}"));
    QVERIFY(answer.body.contains(QStringLiteral("[%1,\"").arg(n).toLatin1()));
    const qint64 growth = ProcMemory::kib(f.server->pid(), "VmHWM") - before;
    if (ProcMemory::underSanitizer)
        QSKIP(ProcMemory::sanitizerReason);
    QVERIFY2(growth < answer.body.size() / 1024 / 4,
             qPrintable(QStringLiteral("the server grew %1 KiB for a reply of %2 KiB")
                            .arg(growth)
                            .arg(answer.body.size() / 1024)));
}

void TestStreamedReplies::clientThatLeavesMidStreamIsCancelled()
{
    // One worker: the next read is answered only once the abandoned stream has stopped.
    Fixture f(QStringLiteral("worker_threads = 1\nstatement_timeout = 600\n"));
    {
        QTcpSocket socket;
        socket.connectToHost(f.server->host(), f.server->port());
        QVERIFY(socket.waitForConnected(10000));
        socket.write(f.request(rowsOf(50000000)));
        QVERIFY(socket.waitForBytesWritten(10000));
        QByteArray received;
        QDeadlineTimer deadline(30000);
        while (received.size() < 1024 * 1024 && !deadline.hasExpired() && socket.waitForReadyRead(5000))
            received += socket.readAll();
        QVERIFY(received.startsWith("HTTP/1.1 200"));
        QVERIFY(received.size() >= 1024 * 1024);
        socket.abort();
    }
    QTRY_VERIFY_WITH_TIMEOUT(f.server->log().contains(u"op=read status=499"), 20000);
    const auto r = f.client->read(QStringLiteral("select count(*) from rdb$database"));
    QCOMPARE(r.status, 200);
}

void TestStreamedReplies::timeLimitLeavesAStalledClientAlone()
{
    // The client stops reading for longer than the statement's time limit: the worker waits for
    // room meanwhile, which is not database work, and the reply still arrives whole.
    Fixture f(QStringLiteral("statement_timeout = 3\n"));
    const int n = 250000; // some 15 MB: more than the buffers on the way hold
    QTcpSocket socket;
    QVERIFY(stall(socket, f, rowsOf(n)));
    QTest::qWait(6000);
    QVERIFY2(!f.server->log().contains(u"op=read"), qPrintable(f.server->log()));
    socket.setReadBufferSize(0);
    ChunkedAnswer answer;
    answer.read(socket);
    QVERIFY(answer.ended);
    QVERIFY(answer.head.startsWith("HTTP/1.1 200"));
    QVERIFY2(answer.body.endsWith("\"complete\":true}"), answer.body.right(300).constData());
    QVERIFY(answer.body.contains(QStringLiteral("[%1,\"").arg(n).toLatin1()));
    QTRY_VERIFY(f.server->log().contains(QStringLiteral("op=read status=200 rows=%1 ").arg(n)));
}

void TestStreamedReplies::idleTimeoutEndsAStalledStream()
{
    // A client that takes nothing at all is bounded by the connection's idle timeout: the
    // connection ends without its last chunk and the only worker is free again.
    Fixture f(QStringLiteral("worker_threads = 1\nstatement_timeout = 600\nidle_timeout = 2\n"));
    QTcpSocket socket;
    QVERIFY(stall(socket, f, rowsOf(5000000)));
    QTRY_VERIFY_WITH_TIMEOUT(f.server->log().contains(u"op=read status=499"), 20000);
    QVERIFY(f.server->log().contains(u"sent=no"));
    socket.setReadBufferSize(0);
    ChunkedAnswer answer;
    answer.read(socket, 20000);
    QVERIFY(answer.head.startsWith("HTTP/1.1 200"));
    QVERIFY(!answer.ended);
    QCOMPARE(f.client->read(QStringLiteral("select count(*) from rdb$database")).status, 200);
}

void TestStreamedReplies::keepAliveConnectionGoesOnAfterAStream()
{
    // The next request on the same connection is served once the stream has ended, and the wait
    // for a request after a stream is bounded as on any connection.
    Fixture f(QStringLiteral("header_timeout = 1\n"));
    QTcpSocket socket;
    socket.connectToHost(f.server->host(), f.server->port());
    QVERIFY(socket.waitForConnected(10000));
    for (int round = 0; round < 3; ++round) {
        if (round > 0) {
            socket.write(f.check());
            QByteArray checked;
            QDeadlineTimer deadline(10000);
            while (!checked.contains("corvastela-server") && !deadline.hasExpired()
                   && socket.waitForReadyRead(5000))
                checked += socket.readAll();
            QVERIFY2(checked.startsWith("HTTP/1.1 200"), checked.constData());
        }
        socket.write(f.request(rowsOf(20000), round == 1));
        ChunkedAnswer answer;
        answer.read(socket);
        QVERIFY(answer.ended);
        QVERIFY(answer.head.contains("chunked"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(f.server->log().count(u"op=read status=200"), 3, 5000);
    QCOMPARE(f.server->log().count(u"op=check status=200"), 2);
    // Idle after a stream: the server closes the connection.
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 10000);
}

void TestStreamedReplies::stopIsNotTakenForAClientThatLeft()
{
    // The server stops while a worker waits for a client that reads nothing: the log says so
    // (503) rather than that the client left.
    Fixture f(QStringLiteral("statement_timeout = 600\n"));
    QTcpSocket socket;
    QVERIFY(stall(socket, f, rowsOf(5000000)));
    QTest::qWait(1500);
    f.server->stop();
    const QString log = f.server->log();
    QVERIFY2(log.contains(u"op=read status=503"), qPrintable(log));
    QVERIFY2(!log.contains(u"status=499"), qPrintable(log));
}

void TestStreamedReplies::failedCompressionEndsTheWrite()
{
    // zlib refuses the level: the deflater's thread stops, and a writer that waits for room must
    // learn it instead of waiting for a reader that never gets anything.
    HttpStream stream(nullptr, 42, 1024);
    CancelToken token;
    std::thread bound([&token] {
        // Only a writer that never learns it ends here, as if its client had left.
        for (int i = 0; i < 200 && !token.isCancelled(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        token.cancel();
    });
    int status = 0;
    try {
        for (int i = 0; i < 10; ++i)
            stream.write(QByteArray(2048, 'x'), token);
    } catch (const RequestError &e) {
        status = e.status();
    }
    if (!token.isCancelled())
        token.cancel(CancelToken::Reason::TimeLimit); // ends the bound thread now
    bound.join();
    QCOMPARE(status, 500);
    stream.close("\n{}");
    char buffer[64];
    QCOMPARE(stream.read(buffer, sizeof buffer), ssize_t(MHD_CONTENT_READER_END_WITH_ERROR));
}

void TestStreamedReplies::manyClientsLeavingMidStreamLeaveTheServerWhole()
{
    // Connections that end while their workers still write: the server forgets them safely.
    Fixture f;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int i = 0; i < 12; ++i) {
            clients.push_back(std::make_unique<QTcpSocket>());
            clients.back()->connectToHost(f.server->host(), f.server->port());
            QVERIFY(clients.back()->waitForConnected(10000));
            clients.back()->write(f.request(rowsOf(2000000), i % 2 == 1));
            QVERIFY(clients.back()->waitForBytesWritten(10000));
        }
        for (auto &c : clients) {
            c->waitForReadyRead(5000);
            c->abort();
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(f.server->log().count(u"op=read status=499") >= 30, 30000);
    QVERIFY(f.server->isRunning());
    const auto r = f.client->read(rowsOf(100000));
    QVERIFY(r.ok());
    QCOMPARE(r.json.value(u"result").toObject().value(u"rows").toArray().size(), 100000);
}

QTEST_GUILESS_MAIN(TestStreamedReplies)
#include "tst_streamedreplies.moc"
