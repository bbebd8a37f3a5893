// The data server against clients that do not play by the rules: broken or smuggled framing,
// slow or oversized headers, bodies without a login, clients that leave while their request
// runs, endless statements, forged log lines and password guessing.

#include "serverclient.h"

#include "support/procmemory.h"
#include "support/testdatabase.h"
#include "support/testserver.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

const QByteArray pooler = "TServerMethodDM.RESTDWPoolerDB1";

// A read whose rows come fast and many: the time goes into fetching, not into the engine.
const QString manyRows = QStringLiteral(
    "select a.rdb$type_name, b.rdb$type_name, c.rdb$type_name from rdb$types a, rdb$types b, "
    "rdb$types c");
// A read that runs long inside the engine before its one row.
const QString endless
    = QStringLiteral("select count(*) from rdb$fields a, rdb$fields b, rdb$fields c, rdb$types d");

struct Fixture
{
    explicit Fixture(const QString &serverSection = {}, const QString &extraConfig = {})
        : db(TestDatabase::Options { false, 1, 0, QDate::currentDate() })
    {
        server = std::make_unique<TestServer>(QStringList { db.selector() }, extraConfig, serverSection);
        server->start();
        client = std::make_unique<ServerClient>(*server);
    }

    QByteArray authorization(const QString &user = {}, const QString &password = {}) const
    {
        const QString u = user.isNull() ? server->login() : user;
        const QString p = password.isNull() ? server->password() : password;
        return "Authorization: Basic " + (u + u':' + p).toUtf8().toBase64() + "\r\n";
    }

    // A whole request with a login and a Content-Length.
    QByteArray request(const QByteArray &path, const QByteArray &body, const QByteArray &extra = {}) const
    {
        return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            + authorization() + extra + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
            + body;
    }

    QByteArray check() const { return request("/check", "{\"pooler\":\"" + pooler + "\"}"); }

    QByteArray read(const QString &sql) const
    {
        return request("/read", ServerClient::toJson(client->request({ { "sql", sql } })));
    }

    QStringList logLines() const { return server->log().split(u'\n', Qt::SkipEmptyParts).mid(1); }

    TestDatabase db;
    std::unique_ptr<TestServer> server;
    std::unique_ptr<ServerClient> client;
};

// A raw connection: what it sends is sent as it is; it reads what comes back.
struct Raw
{
    explicit Raw(const TestServer &server)
    {
        socket.connectToHost(server.host(), server.port());
        connected = socket.waitForConnected(10000);
    }

    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.waitForBytesWritten(10000);
    }

    // Everything until the server closes the connection (or the time is up).
    QByteArray readToEnd(int ms = 20000)
    {
        QDeadlineTimer deadline(ms);
        while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired())
            socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        received += socket.readAll();
        return received;
    }

    // Waits until `count` answers have their status lines, or the time is up.
    QByteArray readAnswers(int count, int ms = 20000)
    {
        QDeadlineTimer deadline(ms);
        while (statusLines(received).size() < count && !deadline.hasExpired()
               && socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            received += socket.readAll();
        return received;
    }

    bool closedByServer(int ms = 10000)
    {
        readToEnd(ms);
        return socket.state() != QAbstractSocket::ConnectedState;
    }

    static QList<int> statusLines(const QByteArray &bytes)
    {
        QList<int> statuses;
        static const QRegularExpression line(QStringLiteral("HTTP/1\\.[01] (\\d{3}) "));
        auto it = line.globalMatch(QString::fromLatin1(bytes));
        while (it.hasNext())
            statuses.append(it.next().captured(1).toInt());
        return statuses;
    }

    QTcpSocket socket;
    QByteArray received;
    bool connected = false;
};

} // namespace

class TestHostileClients : public QObject
{
    Q_OBJECT

private slots:
    void oneAnswerPerRequestInOrder_data();
    void oneAnswerPerRequestInOrder();
    void headersAreCheckedBeforeAnyBody();
    void slowHeadersAreCutOff();
    void clientThatLeavesALargeReadIsCancelled();
    void batchOutcomeIsTheDatabasesWhenTheClientLeaves();
    void statementsHaveATimeLimit();
    void checkIsAnsweredWhenEveryWorkerIsBusy();
    void oneLoginHasLimitedWorkers();
    void logLinesCannotBeForged();
    void longStatementsAreNotAllKept();
    void passwordGuessingIsThrottled();
    void guessingIsThrottledAmongWorkingLogins();
    void connectionsOverTheAddressLimitAreAnswered();
    void connectionsBeyondTheCapAreDropped();
};

void TestHostileClients::oneAnswerPerRequestInOrder_data()
{
    // What is sent on one connection (built from the fixture) and the statuses that come back,
    // in order; every case ends with the server closing the connection.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<int>>("statuses");
    QTest::newRow("bare line feeds, then an oversized request without login")
        << "lf-smuggle" << QList<int> { 200, 401 };
    QTest::newRow("pipelined requests, then one over the limit")
        << "pipelined" << QList<int> { 200, 200, 413 };
    QTest::newRow("GET with Upgrade") << "upgrade" << QList<int> { 405 };
    QTest::newRow("POST without Content-Length") << "no-length" << QList<int> { 411 };
    QTest::newRow("chunked body") << "chunked" << QList<int> { 411 };
    QTest::newRow("HTTP/1.0 is answered and closed") << "http10" << QList<int> { 200 };
    QTest::newRow("Connection: close is honoured") << "close" << QList<int> { 200 };
}

void TestHostileClients::oneAnswerPerRequestInOrder()
{
    QFETCH(QString, kind);
    QFETCH(QList<int>, statuses);
    Fixture f(QStringLiteral("max_body = 16777216\n"));
    Raw raw(*f.server);
    QVERIFY(raw.connected);
    const QByteArray checkBody = "{\"pooler\":\"" + pooler + "\"}";
    const QByteArray closing = f.request("/check", checkBody, "Connection: close\r\n");
    if (kind == u"lf-smuggle") {
        // Headers ended by bare line feeds; the next request's declared size must still count.
        QByteArray first = f.check();
        first.replace("\r\n", "\n");
        raw.send(first + "POST /apply HTTP/1.1\r\nHost: x\r\nContent-Length: 33554432\r\n\r\n"
                 + QByteArray(64 * 1024, ' '));
    } else if (kind == u"pipelined") {
        raw.send(f.check() + f.check() + "POST /apply HTTP/1.1\r\nHost: x\r\n" + f.authorization()
                 + "Content-Length: 40000000\r\n\r\n");
    } else if (kind == u"upgrade") {
        raw.send("GET /check HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n"
                 + closing);
    } else if (kind == u"no-length") {
        raw.send("POST /check HTTP/1.1\r\nHost: x\r\n" + f.authorization() + "\r\n" + checkBody);
    } else if (kind == u"chunked") {
        raw.send("POST /check HTTP/1.1\r\nHost: x\r\n" + f.authorization()
                 + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n");
    } else if (kind == u"http10") {
        QByteArray request = f.check();
        request.replace("HTTP/1.1", "HTTP/1.0");
        raw.send(request);
    } else {
        raw.send(closing);
    }
    QVERIFY2(raw.closedByServer(), raw.received.constData());
    QCOMPARE(Raw::statusLines(raw.received), statuses);
    QVERIFY(!f.server->log().contains(u"op=apply status=200"));
}

void TestHostileClients::headersAreCheckedBeforeAnyBody()
{
    Fixture f(QStringLiteral("max_body = 16777216\n"));
    const qint64 before = ProcMemory::kib(f.server->pid(), "VmRSS");

    // Twenty anonymous clients announce nearly the whole limit: each is refused at its headers,
    // while it is still sending, and the server holds none of their bytes. Failed logins of the
    // empty name, they lock it after five: the others are told to wait.
    std::vector<std::unique_ptr<Raw>> clients;
    const QByteArray chunk(1024 * 1024, 'x');
    for (int i = 0; i < 20; ++i) {
        clients.push_back(std::make_unique<Raw>(*f.server));
        QVERIFY(clients.back()->connected);
        clients.back()->send("POST /apply HTTP/1.1\r\nHost: x\r\nContent-Length: 16777215\r\n\r\n" + chunk);
    }
    int unauthorized = 0;
    for (auto &c : clients) {
        c->readAnswers(1);
        const QList<int> statuses = Raw::statusLines(c->received);
        QVERIFY2(statuses == QList<int> { 401 } || statuses == QList<int> { 429 }, c->received.left(200));
        unauthorized += statuses.first() == 401;
    }
    QCOMPARE(unauthorized, 5);
    const qint64 after = ProcMemory::kib(f.server->pid(), "VmRSS");

    // Headers over the cap in one piece: refused, not parsed.
    Raw big(*f.server);
    big.send("POST /check HTTP/1.1\r\nHost: x\r\n" + f.authorization()
             + "X-Fill: " + QByteArray(100 * 1024, 'a') + "\r\nContent-Length: 2\r\n\r\n{}");
    big.readAnswers(1);
    QCOMPARE(Raw::statusLines(big.received), QList<int> { 431 });

    // A body over the limit from a client that sends without waiting reads the refusal.
    QJsonArray changes;
    const QString filler(40000, u'x');
    for (int i = 0; i < 2; ++i)
        changes.append(
            QJsonObject { { "kind", "insert" }, { "values", QJsonObject { { "OBS", str(filler) } } } });
    Fixture small(QStringLiteral("max_body = 65536\n"));
    QCOMPARE(small.client->apply(QStringLiteral("QZ_MOVORC"), {}, changes).status, 413);
    QCOMPARE(small.client
                 ->post(QStringLiteral("/check"), QJsonObject { { "pooler", QString::fromLatin1(pooler) } })
                 .status,
             200);

    if (ProcMemory::underSanitizer)
        QSKIP(ProcMemory::sanitizerReason);
    QVERIFY2(after - before < 64 * 1024,
             qPrintable(QStringLiteral("%1 KiB -> %2 KiB").arg(before).arg(after)));
}

void TestHostileClients::slowHeadersAreCutOff()
{
    // A header byte now and then does not keep a connection open beyond the header time limit.
    Fixture f(QStringLiteral("header_timeout = 2\n"));
    Raw slow(*f.server);
    QVERIFY(slow.connected);
    const QByteArray request = f.check();
    QDeadlineTimer deadline(15000);
    int sent = 0;
    while (slow.socket.state() == QAbstractSocket::ConnectedState && sent < request.size() - 4
           && !deadline.hasExpired()) {
        slow.socket.write(request.mid(sent++, 1));
        slow.socket.waitForBytesWritten(1000);
        slow.socket.waitForReadyRead(250);
    }
    QVERIFY2(slow.closedByServer(5000), "the slow client is still connected");
    QVERIFY(sent < request.size() - 4);
    QVERIFY(Raw::statusLines(slow.received).isEmpty());
    // A client that sends its request at once is served.
    Raw quick(*f.server);
    quick.send(f.check());
    quick.readAnswers(1);
    QCOMPARE(Raw::statusLines(quick.received), QList<int> { 200 });
}

void TestHostileClients::clientThatLeavesALargeReadIsCancelled()
{
    // One worker: the next read is answered only once the abandoned one has stopped fetching.
    Fixture f(QStringLiteral("worker_threads = 1\nstatement_timeout = 600\n"));
    QCOMPARE(f.client->read(QStringLiteral("select count(*) from rdb$database")).status, 200);
    {
        Raw leaving(*f.server);
        leaving.send(f.read(manyRows));
        QTest::qWait(500); // the fetch is under way
        leaving.socket.abort();
    }
    QTRY_VERIFY_WITH_TIMEOUT(f.server->log().contains(u"op=read status=499"), 20000);
    const auto r = f.client->read(QStringLiteral("select count(*) from rdb$database"));
    QCOMPARE(r.status, 200);
}

void TestHostileClients::batchOutcomeIsTheDatabasesWhenTheClientLeaves()
{
    // A commit that takes a while (a commit trigger); the client leaves while it runs. Once the
    // commit has begun it is not interrupted, and the log says what the database decided.
    Fixture f(QStringLiteral("worker_threads = 1\n"));
    for (const QString &statement : slowCommitStatements(2000))
        f.db.execute(statement);
    f.db.detach();
    QCOMPARE(f.client->read(QStringLiteral("select count(*) from rdb$database")).status, 200);
    const QJsonObject batch = f.client->movementBatch();
    {
        Raw leaving(*f.server);
        leaving.send(f.request("/apply", ServerClient::toJson(batch)));
        QTest::qWait(700); // inside the commit
        leaving.socket.abort();
    }
    QTRY_VERIFY_WITH_TIMEOUT(f.server->log().contains(u"op=apply"), 20000);
    const int written = f.db.scalar(QStringLiteral("select count(*) from qz_movorc")).toInt();
    QVERIFY2(f.server->log().contains(u"op=apply status=200 rows=1"), qPrintable(f.server->log()));
    QCOMPARE(written, 1);
}

void TestHostileClients::statementsHaveATimeLimit()
{
    Fixture f(QStringLiteral("statement_timeout = 1\n"));
    QElapsedTimer clock;
    clock.start();
    const auto r = f.client->read(endless);
    const qint64 ms = clock.elapsed();
    QCOMPARE(r.status, 500);
    // The statement runs for hours: the answer comes from the limit, not long after it (the
    // bound is loose on purpose, for slow machines and sanitizer builds).
    QVERIFY2(ms >= 1000 && ms < 20000, qPrintable(QStringLiteral("answered after %1 ms").arg(ms)));
    QVERIFY2(r.error().startsWith(u"[FireDAC][Phys][FB]"), qPrintable(r.error()));
    QVERIFY(r.error().contains(u"tempo limite de 1 s"));
    QCOMPARE(f.client->read(QStringLiteral("select count(*) from rdb$database")).status, 200);
}

void TestHostileClients::checkIsAnsweredWhenEveryWorkerIsBusy()
{
    Fixture f(QStringLiteral("worker_threads = 2\nstatement_timeout = 600\n"));
    std::vector<std::unique_ptr<Raw>> busy;
    for (int i = 0; i < 2; ++i) {
        busy.push_back(std::make_unique<Raw>(*f.server));
        busy.back()->send(f.read(endless));
    }
    QTest::qWait(300);
    const auto check
        = f.client->post(QStringLiteral("/check"), QJsonObject { { "pooler", QString::fromLatin1(pooler) } });
    QCOMPARE(check.status, 200);
    const auto event = f.client->post(QStringLiteral("/event"),
                                      QJsonObject { { "pooler", QString::fromLatin1(pooler) },
                                                    { "event", "GetVersoes" },
                                                    { "params", QJsonObject { { "modulo", "X" } } } });
    QCOMPARE(event.status, 200);
    QVERIFY(Raw::statusLines(busy.front()->received).isEmpty()); // still running
    busy.clear();
    QTRY_COMPARE_WITH_TIMEOUT(f.server->log().count(u"status=499"), 2, 20000);
}

void TestHostileClients::oneLoginHasLimitedWorkers()
{
    Fixture f(QStringLiteral("worker_threads = 4\nlogin_requests = 1\nstatement_timeout = 600\n"),
              QStringLiteral("[logins]\noutro = senha-2\n"));
    Raw running(*f.server);
    running.send(f.read(endless));
    QTest::qWait(300);
    // The same login waits for its running request; another login is served at once.
    Raw waiting(*f.server);
    waiting.send(f.read(QStringLiteral("select count(*) from rdb$database")));
    ServerClient::Options other;
    other.user = QStringLiteral("outro");
    other.password = QStringLiteral("senha-2");
    const auto r = f.client->post(
        QStringLiteral("/read"),
        ServerClient::toJson(f.client->request({ { "sql", "select 1 from rdb$database" } })), other);
    QCOMPARE(r.status, 200);
    QVERIFY(Raw::statusLines(waiting.readAnswers(1, 500)).isEmpty());
    running.socket.abort();
    waiting.readAnswers(1);
    QCOMPARE(Raw::statusLines(waiting.received), QList<int> { 200 });
}

void TestHostileClients::logLinesCannotBeForged()
{
    Fixture f;
    const QString forged
        = QStringLiteral("x\n2026-01-01T00:00:00.000 addr=10.0.0.1 login=admin op=apply status=200");
    ServerClient::Options o;
    o.user = forged;
    f.client->post(QStringLiteral("/check"), QByteArray("{}"), o);
    Raw raw(*f.server);
    raw.send(f.request("/check%0d%0afake=1%20status=200", "{}", "Connection: close\r\n"));
    raw.readToEnd();
    f.client->read(QStringLiteral("select 1 from rdb$database"));
    QTRY_COMPARE(f.logLines().size(), 3);
    const QStringList lines = f.logLines();
    static const QRegularExpression shape(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} addr=127\\.0\\.0\\.1 login=\\S+ op=\\S+ "
        "status=\\d{3} rows=\\d+ bytes=\\d+( sent=no)? ms=\\d+$"));
    for (const QString &line : lines)
        QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
    // Each connection is logged by the thread that serves it: the lines may come in any order.
    const auto logged = [&lines](QStringView text) {
        return std::any_of(lines.begin(), lines.end(), [text](const QString &line) { return line.contains(text); });
    };
    QVERIFY(logged(u"login=x\\x0a2026"));
    QVERIFY(logged(u"op=check\\x0d\\x0afake\\x3d1\\x20status\\x3d200 status=404"));
}

// A login that sends ever new long statements, 18 MB of them in all, does not make the threads
// that check them and the workers that prepare them keep every one.
void TestHostileClients::longStatementsAreNotAllKept()
{
    if (ProcMemory::underSanitizer)
        QSKIP(ProcMemory::sanitizerReason);
    Fixture f;
    QCOMPARE(f.client->read(QStringLiteral("select 1 from rdb$database")).status, 200);
    const qint64 before = ProcMemory::kib(f.server->pid(), "VmRSS");
    // Every tenth one too long to be kept at all: prepared for its request only.
    const QString filler(60000, u'x'), longer(70000, u'y');
    for (int i = 0; i < 150; ++i) {
        const auto r = f.client->read(
            QStringLiteral("select %1 as n from rdb$database /* %2 */").arg(i).arg(i % 10 ? filler : longer));
        QVERIFY2(r.ok(), r.body.left(300).constData());
        QCOMPARE(r.json.value("result").toObject().value("rows").toArray().at(0).toArray().at(0).toInt(), i);
    }
    const qint64 grownKib = ProcMemory::kib(f.server->pid(), "VmRSS") - before;
    QVERIFY2(grownKib < 30 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(grownKib)));
}

void TestHostileClients::passwordGuessingIsThrottled()
{
    Fixture f;
    ServerClient::Options wrong;
    wrong.password = QStringLiteral("chute");
    const QByteArray body = "{\"pooler\":\"" + pooler + "\"}";
    // Four mistakes and then the right password: the count starts again, so one more mistake
    // does not lock the address.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(f.client->post(QStringLiteral("/check"), body, wrong).status, 401);
    QCOMPARE(f.client->post(QStringLiteral("/check"), body, ServerClient::Options()).status, 200);
    QCOMPARE(f.client->post(QStringLiteral("/check"), body, wrong).status, 401);
    QCOMPARE(f.client->post(QStringLiteral("/check"), body, ServerClient::Options()).status, 200);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(f.client->post(QStringLiteral("/check"), body, wrong).status, 401);
    // From now on the address waits, even with the right password.
    const auto blocked = f.client->post(QStringLiteral("/check"), body, ServerClient::Options());
    QCOMPARE(blocked.status, 429);
    QVERIFY(blocked.error().startsWith(u"[PERMISSÃO NEGADA]"));
}

// A guesser behind the same address as working workstations (a NAT, a terminal server): their
// login checks and reads under another login do not clear its count. The guessed login is locked
// for that address while the others go on; cycling through names locks the whole address.
void TestHostileClients::guessingIsThrottledAmongWorkingLogins()
{
    Fixture f({}, QStringLiteral("[logins]\nloja1 = senha-1\nloja2 = senha-2\nloja3 = senha-3\n"));
    const auto as = [](const QString &user, const QString &password) {
        ServerClient::Options o;
        o.user = user;
        o.password = password;
        return o;
    };
    const QByteArray check = "{\"pooler\":\"" + pooler + "\"}";
    const QByteArray read
        = ServerClient::toJson(f.client->request({ { "sql", "select 1 from rdb$database" } }));
    // The guessed login's own workstation reading between the guesses clears nothing either:
    // only a login check that gets through does.
    QList<int> guesses;
    for (int i = 0; i < 4; ++i)
        guesses.append(f.client->post(QStringLiteral("/check"), check, as("loja3", "chute")).status);
    QCOMPARE(f.client->post(QStringLiteral("/read"), read, as("loja3", "senha-3")).status, 200);
    for (int i = 0; i < 2; ++i)
        guesses.append(f.client->post(QStringLiteral("/check"), check, as("loja3", "chute")).status);
    QCOMPARE(guesses, (QList<int> { 401, 401, 401, 401, 401, 429 }));
    QCOMPARE(f.client->post(QStringLiteral("/read"), read, as("loja3", "senha-3")).status, 429);

    guesses.clear();
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 4; ++i)
            guesses.append(f.client->post(QStringLiteral("/check"), check, as("loja2", "chute")).status);
        QCOMPARE(f.client->post(QStringLiteral("/check"), check, as("loja1", "senha-1")).status, 200);
        QCOMPARE(f.client->post(QStringLiteral("/read"), read, as("loja1", "senha-1")).status, 200);
    }
    QCOMPARE(guesses, (QList<int> { 401, 401, 401, 401, 401, 429, 429, 429 }));
    const auto locked = f.client->post(QStringLiteral("/check"), check, as("loja2", "senha-2"));
    QCOMPARE(locked.status, 429);
    QVERIFY(locked.error().startsWith(u"[PERMISSÃO NEGADA]"));
    QCOMPARE(f.client->post(QStringLiteral("/read"), read, as("loja1", "senha-1")).status, 200);

    // Twenty failures of any names within a minute lock the address: loja3's five, loja2's five
    // and ten more.
    int refused = 0;
    for (int status = 401; status == 401 && refused < 30;) {
        const QString name = QStringLiteral("nome%1").arg(refused);
        status = f.client->post(QStringLiteral("/check"), check, as(name, "x")).status;
        if (status == 401)
            ++refused;
        else
            QCOMPARE(status, 429);
    }
    QCOMPARE(refused, 10);
    QCOMPARE(f.client->post(QStringLiteral("/read"), read, as("loja1", "senha-1")).status, 429);
}

void TestHostileClients::connectionsOverTheAddressLimitAreAnswered()
{
    // Idle connections are not cut before the test ends: a close comes from the refusal.
    Fixture f(QStringLiteral("connections_per_address = 2\nheader_timeout = 120\n"));
    std::vector<std::unique_ptr<Raw>> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(std::make_unique<Raw>(*f.server));
        QVERIFY(held.back()->connected);
        // Answered once, so the server has counted it: connections that arrive together are
        // taken up by several threads in no set order.
        held.back()->send(f.check());
        QCOMPARE(Raw::statusLines(held.back()->readAnswers(1)), QList<int> { 200 });
    }
    // The two allowed connections are open (and idle): a third is told why, not dropped, and
    // closed: the request it sent after the first gets nothing.
    Raw third(*f.server);
    QVERIFY(third.connected);
    third.send(f.check() + f.check());
    const QByteArray answer = third.readToEnd(10000);
    QVERIFY2(third.socket.state() != QAbstractSocket::ConnectedState, answer.constData());
    QCOMPARE(Raw::statusLines(answer), QList<int> { 503 });
    QVERIFY(answer.left(answer.indexOf("\r\n\r\n")).toLower().contains("\r\nconnection: close"));
    const QJsonObject body = QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
    QCOMPARE(body.value("ok").toBool(true), false);
    QVERIFY2(body.value("error").toString().contains(u"máximo de 2 conexões deste endereço"),
             qPrintable(body.value("error").toString()));
    QTRY_VERIFY(f.server->log().contains(u" status=503 "));

    // The allowed ones are served, and a freed place serves the next connection.
    held.front()->send(f.check());
    QCOMPARE(Raw::statusLines(held.front()->readAnswers(1)), QList<int> { 200 });
    held.back()->socket.abort();
    held.pop_back();
    // The server learns of the freed place when it sees the close: try again until it has.
    QDeadlineTimer deadline(10000);
    QList<int> statuses;
    while (!deadline.hasExpired()) {
        Raw next(*f.server);
        next.send(f.check());
        statuses = Raw::statusLines(next.readAnswers(1));
        if (statuses == QList<int> { 200 })
            break;
        QTest::qWait(50);
    }
    QCOMPARE(statuses, QList<int> { 200 });
}

// Up to twice the limit and eight more connections from one address are taken (the eight for a
// refused one still being closed on another thread while its client already comes again); the
// ones over the limit are answered 503, the ones beyond are dropped at once.
void TestHostileClients::connectionsBeyondTheCapAreDropped()
{
    constexpr int limit = 2;
    constexpr int cap = 2 * limit + 8;
    Fixture f(QStringLiteral("connections_per_address = %1\nheader_timeout = 120\n").arg(limit));
    std::vector<std::unique_ptr<Raw>> held;
    for (int i = 0; i < limit; ++i) {
        held.push_back(std::make_unique<Raw>(*f.server));
        held.back()->send(f.check());
        QCOMPARE(Raw::statusLines(held.back()->readAnswers(1)), QList<int> { 200 });
    }
    // Idle: nothing sent, so that nothing the server answers frees a place meanwhile.
    std::vector<std::unique_ptr<Raw>> idle;
    for (int i = limit; i < cap + 2; ++i) {
        idle.push_back(std::make_unique<Raw>(*f.server));
        QVERIFY(idle.back()->connected);
    }
    const auto dropped = [&idle] {
        int n = 0;
        for (auto &c : idle) {
            if (c->socket.state() == QAbstractSocket::ConnectedState)
                c->socket.waitForReadyRead(10);
            n += c->socket.state() != QAbstractSocket::ConnectedState;
        }
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(dropped(), 2, 10000);
    QTest::qWait(500);
    QCOMPARE(dropped(), 2);
    for (auto &c : idle)
        QVERIFY(c->received.isEmpty());

    // The ones taken are told why, and closed.
    int answered = 0;
    for (auto &c : idle) {
        if (c->socket.state() != QAbstractSocket::ConnectedState)
            continue;
        c->send(f.check());
        QVERIFY(c->closedByServer());
        QCOMPARE(Raw::statusLines(c->received), QList<int> { 503 });
        ++answered;
    }
    QCOMPARE(answered, cap - limit);
    for (auto &c : held) {
        c->send(f.check());
        QCOMPARE(Raw::statusLines(c->readAnswers(2)), (QList<int> { 200, 200 }));
    }
}

QTEST_MAIN(TestHostileClients)
#include "tst_hostileclients.moc"
