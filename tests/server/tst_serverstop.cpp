// The data server stopped with SIGTERM while every worker is busy: it must end cleanly each time,
// having detached from the databases it had open, and the work it cannot cancel still answered.

#include "serverclient.h"

#include "support/testdatabase.h"
#include "support/testserver.h"

#include "platform/rtl/exception.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>
#include <memory>
#include <vector>

namespace {

// Runs inside the engine for far longer than the test: it is running when the server stops.
const QString endless
    = QStringLiteral("select count(*) from rdb$fields a, rdb$fields b, rdb$fields c, rdb$types d");

// Sends a change batch whose commit runs long (slowCommitStatements()), stops the server with
// SIGTERM once the commit has begun and waits for its end: what the client received until the
// server closed the connection, and the time from the stop to then.
void stopDuringCommit(TestDatabase &db, TestServer &server, const QJsonObject &batch, QByteArray *answer,
                      qint64 *ms)
{
    const std::unique_ptr<QTcpSocket> socket
        = ServerClient(server).send(QStringLiteral("/apply"), ServerClient::toJson(batch));
    QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
    QTRY_COMPARE_WITH_TIMEOUT(
        db.scalar(QStringLiteral("select gen_id(commit_begun, 0) from rdb$database")).toInt(), 1, 30000);
    db.detach();

    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(server.pid()), SIGTERM);
    *answer = ServerClient::readToEnd(*socket);
    *ms = clock.elapsed();
    QVERIFY2(socket->state() != QAbstractSocket::ConnectedState, "the connection outlived the server");
    try {
        server.stop();
    } catch (const Exception &e) {
        QFAIL(qPrintable(e.message()));
    }
}

} // namespace

class TestServerStop : public QObject
{
    Q_OBJECT

private slots:
    void stopsCleanlyUnderLoad();
    void stopWaitsForACommitThatIgnoresTheCancel();
    void stopEndsWithoutACommitThatOutlastsItsWait();
};

void TestServerStop::stopsCleanlyUnderLoad()
{
    TestDatabase db(TestDatabase::Options { false, 1, 0, QDate::currentDate() });
    constexpr int workers = 4;
    constexpr int rounds = 100; // a crash at the stop came in about one of thirty
    int failed = 0;
    QString firstFailure;
    for (int round = 0; round < rounds; ++round) {
        TestServer server(QStringList { db.selector() }, {},
                          QStringLiteral("worker_threads = %1\nstatement_timeout = 600\n").arg(workers));
        server.start();
        ServerClient client(server);
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        const auto send = [&](const QString &sql) {
            const QByteArray body = ServerClient::toJson(client.request({ { "sql", sql } }));
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(server.host(), server.port());
            QVERIFY(socket->waitForConnected(10000));
            socket->write("POST /read HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                          "Authorization: Basic "
                          + (server.login() + u':' + server.password()).toUtf8().toBase64()
                          + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            QVERIFY(socket->waitForBytesWritten(10000));
            sockets.push_back(std::move(socket));
        };
        // One endless read per worker, so that every worker holds an attachment with a statement
        // inside the engine when the stop comes, and as many quick reads queued behind them.
        for (int i = 0; i < workers; ++i)
            send(endless);
        for (int i = 0; i < workers; ++i)
            send(QStringLiteral("select 1 from rdb$database"));
        QTest::qWait(400);
        try {
            server.stop();
        } catch (const Exception &e) {
            if (failed++ == 0)
                firstFailure = e.message();
        }
    }
    QVERIFY2(failed == 0,
             qPrintable(QStringLiteral("%1 of %2 stops did not end cleanly; the first: %3")
                            .arg(failed)
                            .arg(rounds)
                            .arg(firstFailure)));
}

// A change batch whose commit has begun is not cancelled: the stop waits for it, past the few
// seconds it gives unsent answers, and its answer goes out whole before the process ends.
void TestServerStop::stopWaitsForACommitThatIgnoresTheCancel()
{
    TestDatabase db(TestDatabase::Options { false, 1, 0, QDate::currentDate() });
    // The commit runs 20 s, from the moment the generator says it has begun: far past the 5 s
    // that unsent answers are given, also on a loaded machine.
    for (const QString &statement : slowCommitStatements(20000))
        db.execute(statement);
    db.detach();
    TestServer server(QStringList { db.selector() }, {}, QStringLiteral("worker_threads = 1\n"));
    server.start();
    QByteArray answer;
    qint64 ms = 0;
    stopDuringCommit(db, server, ServerClient(server).movementBatch(), &answer, &ms);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(answer.startsWith("HTTP/1.1 200 "), answer.left(300).constData());
    const qsizetype headersEnd = answer.indexOf("\r\n\r\n");
    const QJsonObject reply = QJsonDocument::fromJson(answer.mid(headersEnd + 4)).object();
    QCOMPARE(reply.value("ok").toBool(), true);
    QCOMPARE(reply.value("applied").toInt(), 1);
    // The case at hand: the commit outlasted the wait for unsent answers.
    QVERIFY2(ms > 5000, qPrintable(QStringLiteral("the server ended %1 ms after the stop").arg(ms)));
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from qz_movorc")).toInt(), 1);
    QVERIFY2(server.log().contains(u"op=apply status=200 rows=1 "), qPrintable(server.log()));
}

// A commit that outlasts the stop's wait (stop_timeout): the process ends without it, with its
// own exit status and a log line that names it, not with the HTTP library's abort. The client gets
// no answer, and the database has none of the batch: the process ended inside its commit.
void TestServerStop::stopEndsWithoutACommitThatOutlastsItsWait()
{
    TestDatabase db(TestDatabase::Options { false, 1, 0, QDate::currentDate() });
    // Far longer than the wait, from the moment the generator says the commit has begun.
    constexpr int commitMs = 20000;
    for (const QString &statement : slowCommitStatements(commitMs))
        db.execute(statement);
    db.detach();
    TestServer server(QStringList { db.selector() }, {},
                      QStringLiteral("worker_threads = 1\nstop_timeout = 2\n"));
    server.setExpectedExitCode(3);
    server.start();
    ServerClient client(server);
    // Three movements of one order: the batch has more than one row to keep or drop.
    const QJsonObject batch = client.movementBatch(3);
    QByteArray answer;
    qint64 ms = 0;
    stopDuringCommit(db, server, batch, &answer, &ms); // the exit status 3, and no crash
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(answer.isEmpty(), answer.left(300).constData());
    QVERIFY2(ms < commitMs, qPrintable(QStringLiteral("the server ended %1 ms after the stop").arg(ms)));
    const QString log = server.log();
    QVERIFY2(
        log.contains(QStringLiteral("corvastela-server: the stop's wait of 2 s (stop_timeout) ran out with 1 "
                                    "request(s) unanswered: [addr=127.0.0.1 login=%1 op=apply]; ending "
                                    "with exit status 3\n")
                         .arg(server.login())),
        qPrintable(log));
    QVERIFY2(!log.contains(u"MHD_stop_daemon"), qPrintable(log));
    // All or nothing, as the engine decides: a transaction whose process ended before its commit
    // was marked done counts as rolled back.
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from qz_movorc")).toInt(), 0);

    // Nothing of it is left in the way: the same batch goes through on the next start.
    db.execute(QStringLiteral("drop trigger qz_movorc_slow"));
    db.detach();
    server.setExpectedExitCode(0);
    server.start();
    QVERIFY(client.post(QStringLiteral("/apply"), batch).ok());
    QCOMPARE(db.scalar(QStringLiteral("select count(*) from qz_movorc")).toInt(), 3);
}

QTEST_MAIN(TestServerStop)
#include "tst_serverstop.moc"
