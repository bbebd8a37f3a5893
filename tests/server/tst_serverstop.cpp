// The data server stopped with SIGTERM while every worker is busy: it must end cleanly each time,
// having detached from the databases it had open.

#include "serverclient.h"

#include "support/testdatabase.h"
#include "support/testserver.h"

#include "platform/rtl/exception.h"

#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Runs inside the engine for far longer than the test: it is running when the server stops.
const QString endless
    = QStringLiteral("select count(*) from rdb$fields a, rdb$fields b, rdb$fields c, rdb$types d");

} // namespace

class TestServerStop : public QObject
{
    Q_OBJECT

private slots:
    void stopsCleanlyUnderLoad();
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
    QVERIFY2(failed == 0, qPrintable(QStringLiteral("%1 of %2 stops did not end cleanly; the first: %3")
                                         .arg(failed)
                                         .arg(rounds)
                                         .arg(firstFailure)));
}

QTEST_MAIN(TestServerStop)
#include "tst_serverstop.moc"
