// The data server's pieces that need no database: settings, logins, value decoding, JSON text,
// the checks of a change batch and the HTTP layer's stop.

#include "server/changebatch.h"
#include "server/clientgroup.h"
#include "server/httplayer.h"
#include "server/jsonwriter.h"
#include "server/loginthrottle.h"
#include "server/requesterror.h"
#include "server/requestlog.h"
#include "server/requestprocessor.h"
#include "server/serverconfig.h"
#include "server/wirevalue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class TestServerUnits : public QObject
{
    Q_OBJECT

private slots:
    void logFieldsAreEscaped_data();
    void logFieldsAreEscaped();
    void clientGroupTakesAnIpv6ClientByItsPrefix_data();
    void clientGroupTakesAnIpv6ClientByItsPrefix();
    void throttleCountsPerAddressAndLogin_data();
    void throttleCountsPerAddressAndLogin();
    void throttleTableIsBounded();
    void configReadsEverySection();
    void configRefusesBadLines_data();
    void configRefusesBadLines();
    void loginsCompareHashes_data();
    void loginsCompareHashes();
    void jsonWriterWritesValidJson();
    void jsonWriterCopiesUtf8_data();
    void jsonWriterCopiesUtf8();
    void wireValuesDecode_data();
    void wireValuesDecode();
    void batchChecksBeforeTheDatabase_data();
    void batchChecksBeforeTheDatabase();
    void deletesOnlyWhereGranted_data();
    void deletesOnlyWhereGranted();
    void readBodiesParseAsTheGeneralParserDoes_data();
    void readBodiesParseAsTheGeneralParserDoes();
    void requestsAfterTheStopBeganAreRefused();
    void stopLeavesARequestThatOutlastsItsWait();
    void stopsWhileClientsConnect();
};

void TestServerUnits::configReadsEverySection()
{
    const ServerConfig c = ServerConfig::parse(
        "; comment\n[server]\naddress = 127.0.0.1\nport = 9090\nmax_body = 4096\nworker_threads = 3\n"
        "stop_timeout = 5\n"
        "[firebird]\nuser = CORV\npassword = p=w\n"
        "[databases]\na = |/srv/vendas.fdb\nb = loja2|/srv/vendas.fdb\n"
        "[version QZCORVASTELA]\nversao = 2.0.0.1\nlink = http://x/y.zip\n");
    QCOMPARE(c.address.toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(c.port, 9090);
    QCOMPARE(c.maxBody, 4096);
    QCOMPARE(c.workerThreads, 3);
    QCOMPARE(c.stopTimeoutSeconds, 5);
    QCOMPARE(c.firebirdUser, QStringLiteral("CORV"));
    QCOMPARE(c.firebirdPassword, QStringLiteral("p=w"));
    QVERIFY(c.allowsDatabase(QStringLiteral("|/srv/vendas.fdb")));
    QVERIFY(c.allowsDatabase(QStringLiteral("loja2|/srv/vendas.fdb")));
    QVERIFY(!c.allowsDatabase(QStringLiteral("|/srv/outra.fdb")));
    QCOMPARE(c.version(QStringLiteral("QZCORVASTELA")).versao, QStringLiteral("2.0.0.1"));
    QCOMPARE(c.version(QStringLiteral("QZCORVASTELA")).link, QStringLiteral("http://x/y.zip"));
    // The default write list.
    QCOMPARE(c.writableColumns(QStringLiteral("qz_usuarios")), QStringList { QStringLiteral("*") });
    QCOMPARE(c.writableColumns(QStringLiteral("QZ_MOVORC")), QStringList { QStringLiteral("*") });
    QCOMPARE(
        c.writableColumns(QStringLiteral("CADORC")),
        (QStringList { "QZ_OBS_RAPIDA", "QZ_RASTREIO", "QZ_CORREIOS_STATUS", "QZ_XML", "QZ_CHAVE_NFE" }));
    QVERIFY(c.writableColumns(QStringLiteral("CADCLI")).isEmpty());
    QCOMPARE(ServerConfig::parse("").port, 8083);
    QCOMPARE(ServerConfig::parse("").stopTimeoutSeconds, 60);
}

void TestServerUnits::configRefusesBadLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("unknown key") << QByteArray("[server]\nprot = 1\n");
    QTest::newRow("port out of range") << QByteArray("[server]\nport = 70000\n");
    QTest::newRow("bad address") << QByteArray("[server]\naddress = loja\n");
    QTest::newRow("no stop wait") << QByteArray("[server]\nstop_timeout = 0\n");
    QTest::newRow("no equals sign") << QByteArray("[server]\nport\n");
    QTest::newRow("selector without bar") << QByteArray("[databases]\na = /srv/vendas.fdb\n");
    QTest::newRow("short digest") << QByteArray("[logins]\na = sha256:00:abcd\n");
    QTest::newRow("outside a section") << QByteArray("port = 1\n");
    QTest::newRow("empty column list") << QByteArray("[write]\nCADORC = ,\n");
    QTest::newRow("delete neither yes nor no") << QByteArray("[delete]\nQZ_MOVORC = sim\n");
    QTest::newRow("delete of a table not wholly writable") << QByteArray("[delete]\nCADORC = yes\n");
    QTest::newRow("delete of a table not writable") << QByteArray("[delete]\nCADCLI = yes\n");
}

void TestServerUnits::configRefusesBadLines()
{
    QFETCH(QByteArray, text);
    QVERIFY_THROWS_EXCEPTION(Exception, ServerConfig::parse(text));
}

void TestServerUnits::loginsCompareHashes_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << "caixa"
                           << "senha 1" << true;
    QTest::newRow("plain, wrong") << "caixa"
                                  << "senha 2" << false;
    QTest::newRow("plain with prefix") << "gerente"
                                       << "abc" << true;
    QTest::newRow("hashed") << "loja"
                            << "çãé!" << true;
    QTest::newRow("hashed, wrong") << "loja"
                                   << "cae!" << false;
    QTest::newRow("name case matters") << "Caixa"
                                       << "senha 1" << false;
    QTest::newRow("unknown") << "ninguem"
                             << "" << false;
}

void TestServerUnits::loginsCompareHashes()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    const QString hashed = ServerConfig::hashPassword(QStringLiteral("çãé!"));
    QVERIFY(hashed.startsWith(u"sha256:"));
    QVERIFY(!hashed.contains(u"çãé!"));
    const ServerConfig c = ServerConfig::parse(
        QStringLiteral("[logins]\ncaixa = senha 1\ngerente = plain:abc\nloja = %1\n").arg(hashed).toUtf8());
    QCOMPARE(c.checkLogin(user, password), accepted);
}

void TestServerUnits::jsonWriterCopiesUtf8_data()
{
    // Read back as QString's own decoder reads the same bytes.
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain") << QByteArray("Maria");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("escapes") << QByteArray("a\"b\\c\nd\re\tf\x01\x1f");
    QTest::newRow("accents, symbols, emoji") << QStringLiteral("São Paulo ✓ 😀").toUtf8();
    QTest::newRow("broken sequence") << QByteArray("ok\xc3(");
    QTest::newRow("cut at the end") << QByteArray("fim\xe2\x9c");
    QTest::newRow("latin-1 byte") << QByteArray("caf\xe9!");
}

void TestServerUnits::jsonWriterCopiesUtf8()
{
    QFETCH(QByteArray, bytes);
    QByteArray out;
    JsonWriter w(out);
    w.raw('[');
    w.utf8(bytes.constData(), bytes.size());
    w.raw(']');
    QJsonParseError error;
    const QJsonArray a = QJsonDocument::fromJson(out, &error).array();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(a.at(0).toString(), QString::fromUtf8(bytes));
}

void TestServerUnits::jsonWriterWritesValidJson()
{
    QByteArray out;
    JsonWriter w(out);
    w.raw('[');
    w.string(QStringLiteral("aspas \" barra \\ nova\nlinha \t ç \x01 ✓ 😀"));
    w.raw(',');
    w.integer(-9223372036854775807LL);
    w.raw(',');
    w.number(0.1);
    w.raw(',');
    w.number(1.0f / 3.0f);
    w.raw(',');
    w.number(std::numeric_limits<double>::quiet_NaN());
    w.raw(',');
    w.date(QDate(2026, 1, 2));
    w.raw(',');
    w.timestamp(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58, 7)));
    w.raw(',');
    w.base64(QByteArray("\x00\x01", 2));
    w.raw(']');
    QJsonParseError error;
    const QJsonArray a = QJsonDocument::fromJson(out, &error).array();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(a.at(0).toString(), QStringLiteral("aspas \" barra \\ nova\nlinha \t ç \x01 ✓ 😀"));
    QCOMPARE(a.at(1).toInteger(), -9223372036854775807LL);
    QVERIFY(out.contains(",0.1,"));
    QCOMPARE(float(a.at(3).toDouble()), 1.0f / 3.0f);
    QVERIFY(a.at(4).isNull());
    QCOMPARE(a.at(5).toString(), QStringLiteral("2026-01-02"));
    QCOMPARE(a.at(6).toString(), QStringLiteral("2026-12-31T23:59:58.007"));
    QCOMPARE(a.at(7).toString(), QStringLiteral("AAE="));
}

void TestServerUnits::wireValuesDecode_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<bool>("valid");
    QTest::newRow("string") << QByteArray(R"({"type":"string","value":"ç"})") << QVariant(QStringLiteral("ç"))
                            << true;
    QTest::newRow("integer") << QByteArray(R"({"type":"integer","value":9007199254740993})")
                             << QVariant(9007199254740993LL) << true;
    QTest::newRow("double") << QByteArray(R"({"type":"double","value":2.5})") << QVariant(2.5) << true;
    QTest::newRow("date") << QByteArray(R"({"type":"date","value":"2026-02-28"})")
                          << QVariant(QDate(2026, 2, 28)) << true;
    QTest::newRow("time") << QByteArray(R"({"type":"time","value":"23:01:02.003"})")
                          << QVariant(QTime(23, 1, 2, 3)) << true;
    QTest::newRow("timestamp") << QByteArray(R"({"type":"timestamp","value":"2026-02-28T01:02:03.004"})")
                               << QVariant(QDateTime(QDate(2026, 2, 28), QTime(1, 2, 3, 4))) << true;
    QTest::newRow("blob") << QByteArray(R"({"type":"blob","value":"AAE="})")
                          << QVariant(QByteArray("\x00\x01", 2)) << true;
    QTest::newRow("null") << QByteArray(R"({"type":"null","value":null})") << QVariant() << true;
    QTest::newRow("integer as text") << QByteArray(R"({"type":"integer","value":"1"})") << QVariant()
                                     << false;
    QTest::newRow("integer with fraction")
        << QByteArray(R"({"type":"integer","value":1.5})") << QVariant() << false;
    QTest::newRow("string without value") << QByteArray(R"({"type":"string"})") << QVariant() << false;
    QTest::newRow("no such date") << QByteArray(R"({"type":"date","value":"2026-02-30"})") << QVariant()
                                  << false;
    QTest::newRow("timestamp without ms")
        << QByteArray(R"({"type":"timestamp","value":"2026-02-28T01:02:03"})") << QVariant() << false;
    QTest::newRow("extra field") << QByteArray(R"({"type":"string","value":"a","size":1})") << QVariant()
                                 << false;
    QTest::newRow("null with value") << QByteArray(R"({"type":"null","value":1})") << QVariant() << false;
}

void TestServerUnits::wireValuesDecode()
{
    QFETCH(QByteArray, json);
    QFETCH(QVariant, expected);
    QFETCH(bool, valid);
    const QJsonValue value = QJsonDocument::fromJson(json).object();
    if (!valid) {
        QVERIFY_THROWS_EXCEPTION(RequestError, WireValue::decode(value, QStringLiteral("p")));
        return;
    }
    const QVariant v = WireValue::decode(value, QStringLiteral("p"));
    QCOMPARE(v, expected);
    QCOMPARE(v.isNull(), expected.isNull());
}

void TestServerUnits::batchChecksBeforeTheDatabase_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("status"); // 0: accepted
    QTest::newRow("movement insert") << QByteArray(
        R"({"table":"qz_movorc","keys":[],"changes":[{"kind":"insert","values":{"LOJA":{"type":"string","value":"01"}}}]})")
                                     << 0;
    QTest::newRow("order note") << QByteArray(
        R"({"table":"CADORC","keys":["LOJA","ID"],"changes":[{"kind":"update","values":{"qz_obs_rapida":{"type":"string","value":"x"}},"old":{"LOJA":{"type":"string","value":"01"},"ID":{"type":"integer","value":1}}}]})")
                                << 0;
    QTest::newRow("order status") << QByteArray(
        R"({"table":"CADORC","keys":[],"changes":[{"kind":"update","values":{"QZ_STATUS":{"type":"integer","value":1}},"old":{}}]})")
                                  << 403;
    QTest::newRow("order insert of a protected column") << QByteArray(
        R"({"table":"CADORC","keys":[],"changes":[{"kind":"insert","values":{"VALOR":{"type":"double","value":1}}}]})")
                                                        << 403;
    QTest::newRow("order delete") << QByteArray(
        R"({"table":"CADORC","keys":[],"changes":[{"kind":"delete","old":{}}]})")
                                  << 403;
    QTest::newRow("other table") << QByteArray(R"({"table":"CADVEN","keys":[],"changes":[]})") << 403;
    QTest::newRow("table not a name")
        << QByteArray(R"({"table":"QZ_MOVORC;","keys":[],"changes":[]})") << 403;
    QTest::newRow("no table") << QByteArray(R"({"keys":[],"changes":[]})") << 400;
    QTest::newRow("key not a name") << QByteArray(R"({"table":"QZ_MOVORC","keys":["A B"],"changes":[]})")
                                    << 400;
    QTest::newRow("column not a name") << QByteArray(
        R"({"table":"QZ_MOVORC","keys":[],"changes":[{"kind":"insert","values":{"\"X\"":{"type":"string","value":"1"}}}]})")
                                       << 400;
    QTest::newRow("column twice") << QByteArray(
        R"({"table":"QZ_MOVORC","keys":[],"changes":[{"kind":"insert","values":{"obs":{"type":"string","value":"1"},"OBS":{"type":"string","value":"2"}}}]})")
                                  << 400;
    QTest::newRow("empty insert") << QByteArray(
        R"({"table":"QZ_MOVORC","keys":[],"changes":[{"kind":"insert","values":{}}]})")
                                  << 400;
    QTest::newRow("delete with values")
        << QByteArray(R"({"table":"QZ_MOVORC","keys":[],"changes":[{"kind":"delete","old":{},"values":{}}]})")
        << 400;
}

void TestServerUnits::batchChecksBeforeTheDatabase()
{
    QFETCH(QByteArray, json);
    QFETCH(int, status);
    const ServerConfig config = ServerConfig::parse("");
    const QJsonObject request = QJsonDocument::fromJson(json).object();
    try {
        ChangeBatch batch(request, config);
        QCOMPARE(0, status);
    } catch (const RequestError &e) {
        QCOMPARE(e.status(), status);
        if (status == 403)
            QVERIFY(e.message().startsWith(u"[PERMISSÃO NEGADA]"));
    }
}

void TestServerUnits::deletesOnlyWhereGranted_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("status"); // 0: accepted
    QTest::newRow("default: no user deleted") << QByteArray() << "QZ_USUARIOS" << 403;
    QTest::newRow("default: no movement deleted") << QByteArray() << "qz_movorc" << 403;
    QTest::newRow("granted") << QByteArray("[delete]\nqz_movorc = yes\n") << "QZ_MOVORC" << 0;
    QTest::newRow("granted for another table")
        << QByteArray("[delete]\nQZ_MOVORC = yes\n") << "QZ_USUARIOS" << 403;
    QTest::newRow("granted, then taken back")
        << QByteArray("[delete]\nQZ_MOVORC = yes\nQZ_MOVORC = no\n") << "QZ_MOVORC" << 403;
    QTest::newRow("a write list without the table")
        << QByteArray("[write]\nQZ_USUARIOS = *\n[delete]\nQZ_USUARIOS = yes\n") << "QZ_MOVORC" << 403;
}

void TestServerUnits::deletesOnlyWhereGranted()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, table);
    QFETCH(int, status);
    const ServerConfig c = ServerConfig::parse(config);
    QCOMPARE(c.allowsDelete(table), status == 0);
    const QJsonObject request
        = QJsonDocument::fromJson(
              QStringLiteral(
                  R"({"table":"%1","keys":["ID"],"changes":[{"kind":"delete","old":{"ID":{"type":"integer","value":1}}}]})")
                  .arg(table)
                  .toUtf8())
              .object();
    try {
        ChangeBatch batch(request, c);
        QCOMPARE(0, status);
    } catch (const RequestError &e) {
        QCOMPARE(e.status(), status);
        QVERIFY(e.message().startsWith(u"[PERMISSÃO NEGADA]"));
    }
}

namespace {

// One answer read from a kept connection: its status line and body (Content-Length framed).
std::pair<QByteArray, QByteArray> readAnswer(QTcpSocket &socket)
{
    QByteArray in;
    QDeadlineTimer deadline(10000);
    qsizetype end = -1;
    qint64 length = -1;
    while (!deadline.hasExpired()) {
        if (end < 0 && (end = in.indexOf("\r\n\r\n")) >= 0) {
            const QByteArray lower = in.left(end).toLower();
            const qsizetype at = lower.indexOf("content-length:");
            length = at < 0 ? 0 : lower.mid(at + 15, lower.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
        }
        if (end >= 0 && in.size() >= end + 4 + length)
            return { in.left(in.indexOf("\r\n")), in.mid(end + 4, length) };
        if (!socket.waitForReadyRead(100) && socket.state() != QAbstractSocket::ConnectedState)
            break;
        in += socket.readAll();
    }
    return { in, {} };
}

} // namespace

// A kept connection may bring a request after the stop began (while it waits for one that runs):
// it is answered at once that the server stops, never handed over to run past the layer's end.
// What was running is answered, and every answer is sent before the connections close. A new
// connection is refused from the start of the stop.
void TestServerUnits::requestsAfterTheStopBeganAreRefused()
{
    std::mutex mutex;
    std::shared_ptr<HttpExchange> slow;
    std::atomic<int> handed { 0 };
    HttpLayer::Limits limits;
    limits.address = "127.0.0.1";
    limits.threads = 2;
    // Larger than the sockets' buffers: it is still being sent when what ran has been answered.
    limits.stoppingBody = "{\"ok\":false,\"error\":\"parando\",\"x\":\"" + QByteArray(16 << 20, 'x') + "\"}";
    HttpLayer layer(
        limits, [](HttpExchange &) { return std::optional<HttpReply>(); },
        [&](const std::shared_ptr<HttpExchange> &e) {
            ++handed;
            if (e->path == "/slow") { // answered by the test, later
                std::lock_guard lock(mutex);
                slow = e;
                return;
            }
            HttpReply r;
            r.body = "{\"ok\":true}";
            e->finish(std::move(r));
        },
        [](HttpExchange &, int, qint64, bool) {});
    const quint16 port = layer.start();
    const auto post = [](QTcpSocket &socket, const QByteArray &path) {
        socket.write("POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}");
        QVERIFY(socket.waitForBytesWritten(10000));
    };

    QTcpSocket kept, other;
    kept.setReadBufferSize(64 * 1024); // takes no more than asked for
    for (QTcpSocket *s : { &kept, &other }) {
        s->connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(s->waitForConnected(10000));
    }
    post(kept, "/quick");
    QCOMPARE(readAnswer(kept).first, QByteArray("HTTP/1.1 200 OK"));
    post(other, "/slow");
    QTRY_COMPARE(handed.load(), 2);

    bool slowAnswered = false;
    const auto answerSlow = [&] {
        std::lock_guard lock(mutex);
        if (!slow || std::exchange(slowAnswered, true))
            return;
        HttpReply r;
        r.body = "{\"ok\":true}";
        slow->finish(std::move(r));
    };
    std::thread stopper([&layer] { layer.stop(); });
    const auto joinStopper = qScopeGuard([&] {
        answerSlow(); // also when a check failed: the stop waits for it
        if (stopper.joinable())
            stopper.join();
    });
    // The stop cancels what runs first, then waits for its answer.
    QTRY_VERIFY([&] {
        std::lock_guard lock(mutex);
        return slow && slow->cancel().reason() == CancelToken::Reason::ServerStopping;
    }());
    QTcpSocket early;
    early.connectToHost(QStringLiteral("127.0.0.1"), port);
    QVERIFY(!early.waitForConnected(5000));
    QCOMPARE(early.error(), QAbstractSocket::ConnectionRefusedError);

    post(kept, "/quick");
    QVERIFY(kept.waitForReadyRead(10000)); // the refusal is on its way; the client takes it later
    QCOMPARE(handed.load(), 2);
    answerSlow();
    // Not waiting for the refusal, the stop would end meanwhile and cut it.
    QThread::msleep(500);
    const auto [status, body] = readAnswer(kept);
    QVERIFY2(body == limits.stoppingBody,
             qPrintable(QStringLiteral("%1 (%2 bytes in all)")
                            .arg(QString::fromLatin1(status.left(40)))
                            .arg(status.size())));
    QCOMPARE(status, QByteArray("HTTP/1.1 503 Service Unavailable"));
    QCOMPARE(handed.load(), 2);
    stopper.join();
    QCOMPARE(readAnswer(other).first, QByteArray("HTTP/1.1 200 OK"));

    // Stopped, the port is let go: a client is refused at once rather than left in a backlog.
    QTcpSocket late;
    late.connectToHost(QStringLiteral("127.0.0.1"), port);
    QVERIFY(!late.waitForConnected(5000));
    QCOMPARE(late.error(), QAbstractSocket::ConnectionRefusedError);
}

// A request that is not answered within the stop's wait (a commit that ignores the cancel): the
// stop says so and leaves the layer as it is, rather than take the library down under a waiting
// connection (which ends the process); answered later, the next stop sends it and ends.
void TestServerUnits::stopLeavesARequestThatOutlastsItsWait()
{
    std::mutex mutex;
    std::shared_ptr<HttpExchange> slow;
    HttpLayer::Limits limits;
    limits.address = "127.0.0.1";
    limits.stopWaitSeconds = 1;
    HttpLayer layer(
        limits, [](HttpExchange &) { return std::optional<HttpReply>(); },
        [&](const std::shared_ptr<HttpExchange> &e) {
            std::lock_guard lock(mutex);
            slow = e; // answered by the test, later
        },
        [](HttpExchange &, int, qint64, bool) {});
    const quint16 port = layer.start();
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    QVERIFY(socket.waitForConnected(10000));
    socket.write("POST /slow HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}");
    QVERIFY(socket.waitForBytesWritten(10000));
    QTRY_VERIFY([&] {
        std::lock_guard lock(mutex);
        return slow != nullptr;
    }());
    const auto answer = qScopeGuard([&] {
        std::lock_guard lock(mutex);
        if (slow) // also when a check failed: the layer cannot be destroyed before
            std::exchange(slow, nullptr)->finish(HttpReply());
    });

    QCOMPARE(layer.stop(), 1);
    const std::vector<std::shared_ptr<HttpExchange>> running = layer.running();
    QCOMPARE(running.size(), size_t(1));
    QCOMPARE(running.front()->path, QByteArray("/slow"));
    QCOMPARE(running.front()->cancel().reason(), CancelToken::Reason::ServerStopping);
    QVERIFY(!socket.waitForReadyRead(200));

    {
        std::lock_guard lock(mutex);
        HttpReply r;
        r.body = "{\"ok\":true}";
        std::exchange(slow, nullptr)->finish(std::move(r));
    }
    QCOMPARE(layer.stop(), 0);
    QCOMPARE(readAnswer(socket).second, QByteArray("{\"ok\":true}"));
}

// Stopped again and again while clients keep connecting, the layer's threads busy accepting: the
// stop must never abort the process.
void TestServerUnits::stopsWhileClientsConnect()
{
    for (int round = 0; round < 80; ++round) {
        HttpLayer::Limits limits;
        limits.address = "127.0.0.1";
        limits.threads = round % 2 ? 1 : 3; // one thread, and a pool of them
        HttpLayer layer(
            limits, [](HttpExchange &) { return std::optional<HttpReply>(); },
            [](const std::shared_ptr<HttpExchange> &e) { e->finish(HttpReply()); },
            [](HttpExchange &, int, qint64, bool) {});
        const quint16 port = layer.start();
        std::atomic<bool> done { false };
        std::vector<std::thread> clients;
        for (int i = 0; i < 4; ++i) {
            clients.emplace_back([&done, port] {
                while (!done) {
                    QTcpSocket s;
                    s.connectToHost(QStringLiteral("127.0.0.1"), port);
                    if (!s.waitForConnected(200))
                        continue;
                    s.write("POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}");
                    s.waitForBytesWritten(200);
                    s.waitForReadyRead(200);
                }
            });
        }
        QThread::msleep(20);
        layer.stop();
        done = true;
        for (std::thread &t : clients)
            t.join();
    }
}

QTEST_MAIN(TestServerUnits)
void TestServerUnits::readBodiesParseAsTheGeneralParserDoes_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("body");
    const QByteArray head = R"({"pooler":"TServerMethodDM.RESTDWPoolerDB1","database":"|/srv/vendas.fdb",)";
    const QByteArray sql = R"("sql":"SELECT * FROM cadiorc WHERE loja = :loja AND codigo_orcamento = :cod")";
    const QString r = QStringLiteral("read"), m = QStringLiteral("multiread");
    auto read = [&](const QByteArray &rest) { return head + sql + rest + '}'; };
    QTest::newRow("every type") << r
                                << read(R"(,"params":{"loja":{"type":"string","value":"03 \u00e3\ud83d\ude00"},)"
                                        R"("cod":{"type":"integer","value":-42},"d":{"type":"double","value":1.5e3},)"
                                        R"("f":{"type":"float","value":2},"dt":{"type":"date","value":"2026-12-13"},)"
                                        R"("t":{"type":"time","value":"10:11:12.345"},)"
                                        R"("ts":{"type":"timestamp","value":"2026-12-13T10:11:12.345"},)"
                                        R"("n":{"type":"null","value":null},"b":{"type":"blob","value":"AAEC"}})");
    QTest::newRow("no params") << r << head + R"("sql":"SELECT 1 FROM rdb$database"})";
    QTest::newRow("params null") << r << read(R"(,"params":null)");
    QTest::newRow("multiread")
        << m
        << head + R"("statements":[{"sql":"SELECT :a FROM rdb$database","params":{"a":{"type":"integer","value":1}}},)"
                  R"({"sql":"WITH x AS (SELECT 1 y FROM rdb$database) SELECT y FROM x"}]})";
    QTest::newRow("integer written 1.0") << r << read(R"(,"params":{"loja":{"type":"string","value":"03"},"cod":{"type":"integer","value":1.0}})");
    QTest::newRow("integer past 64 bits") << r << read(R"(,"params":{"loja":{"type":"string","value":"03"},"cod":{"type":"integer","value":9223372036854775808}})");
    QTest::newRow("double past 64 bits") << r << read(R"(,"params":{"loja":{"type":"string","value":"03"},"cod":{"type":"double","value":18446744073709551616}})");
    QTest::newRow("key twice") << r << head + sql + R"(,"sql":"SELECT 2 FROM rdb$database"})";
    QTest::newRow("parameter twice by case") << r << read(R"(,"params":{"loja":{"type":"string","value":"01"},"LOJA":{"type":"string","value":"02"},"cod":{"type":"integer","value":1}})");
    QTest::newRow("type twice") << r << read(R"(,"params":{"loja":{"type":"integer","type":"string","value":"01"},"cod":{"type":"integer","value":1}})");
    QTest::newRow("lone surrogate") << r << read(R"(,"params":{"loja":{"type":"string","value":"\ud800"},"cod":{"type":"integer","value":1}})");
    QTest::newRow("invalid UTF-8") << r << read(",\"params\":{\"loja\":{\"type\":\"string\",\"value\":\"\xc3\x28\"},\"cod\":{\"type\":\"integer\",\"value\":1}}");
    QTest::newRow("missing parameter") << r << read(R"(,"params":{"loja":{"type":"string","value":"03"}})");
    QTest::newRow("bad value") << r << read(R"(,"params":{"loja":{"type":"date","value":"13/12/2026"},"cod":{"type":"integer","value":1}})");
    QTest::newRow("unknown field") << r << read(R"(,"extra":1)");
    QTest::newRow("no sql") << r << head + R"("params":{}})";
    QTest::newRow("blank sql") << r << head + R"("sql":"  "})";
    QTest::newRow("sql not text") << r << head + R"("sql":7})";
    QTest::newRow("params a list") << r << read(R"(,"params":[])");
    QTest::newRow("other pooler") << r << QByteArray(R"({"pooler":"X","database":"|/srv/vendas.fdb","sql":"SELECT 1 FROM rdb$database"})");
    QTest::newRow("other database") << r << QByteArray(R"({"pooler":"TServerMethodDM.RESTDWPoolerDB1","database":"|/srv/outra.fdb","sql":"SELECT 1 FROM rdb$database"})");
    QTest::newRow("not a query") << r << head + R"("sql":"DELETE FROM cadiorc"})";
    QTest::newRow("execute block") << r << head + R"x("sql":"SELECT * FROM (EXECUTE BLOCK RETURNS (x INT) AS BEGIN SUSPEND; END)"})x";
    QTest::newRow("no statements") << m << head + R"("statements":[]})";
    QTest::newRow("statement not an object") << m << head + R"("statements":["SELECT 1 FROM rdb$database"]})";
    QTest::newRow("statement field unknown") << m << head + R"("statements":[{"sql":"SELECT 1 FROM rdb$database","x":1}]})";
    QTest::newRow("not an object") << r << QByteArray("[1]");
}

// The usual read bodies take a quicker parser; a body past 64 KiB (here by blanks, which JSON
// ignores) takes the general one. Both must come to the same statements, values and refusals.
void TestServerUnits::readBodiesParseAsTheGeneralParserDoes()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, body);
    const ServerConfig config = ServerConfig::parse("[logins]\nu = " + ServerConfig::hashPassword(QStringLiteral("p")).toLatin1()
                                                    + "\n[databases]\na = |/srv/vendas.fdb\n");
    const RequestProcessor processor(config);
    const QByteArray login = "Basic " + QByteArray("u:p").toBase64();
    const RequestProcessor::Prepared quick = processor.prepare(operation, login, body);
    const RequestProcessor::Prepared general = processor.prepare(operation, login, body + QByteArray(70000, ' '));
    QCOMPARE(quick.answered, general.answered);
    QCOMPARE(quick.answer.status, general.answer.status);
    QCOMPARE(quick.answer.body, general.answer.body);
    QCOMPARE(quick.selector, general.selector);
    QCOMPARE(quick.multi, general.multi);
    QCOMPARE(quick.statements.size(), general.statements.size());
    for (qsizetype i = 0; i < quick.statements.size(); ++i) {
        QCOMPARE(quick.statements[i].sql, general.statements[i].sql);
        QCOMPARE(quick.statements[i].names, general.statements[i].names);
        QCOMPARE(quick.bound[i].size(), general.bound[i].size());
        for (qsizetype j = 0; j < quick.bound[i].size(); ++j) {
            QCOMPARE(quick.bound[i][j].typeId(), general.bound[i][j].typeId());
            QCOMPARE(quick.bound[i][j], general.bound[i][j]);
        }
    }
}

void TestServerUnits::logFieldsAreEscaped_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("logged");
    QTest::newRow("plain") << "corvastela"
                           << "corvastela";
    QTest::newRow("accented") << "JOÃO"
                              << "JOÃO";
    QTest::newRow("empty") << ""
                           << "-";
    QTest::newRow("line break") << "a\r\nb"
                                << "a\\x0d\\x0ab";
    QTest::newRow("blank and equals") << "x status=200"
                                      << "x\\x20status\\x3d200";
    QTest::newRow("backslash") << "a\\x0a"
                               << "a\\x5cx0a";
    QTest::newRow("escape and delete") << QString::fromUtf8("\x1b[2J\x7f") << "\\x1b[2J\\x7f";
    QTest::newRow("unicode line separator") << QString(QChar(0x2028)) << "\\u{2028}";
}

void TestServerUnits::logFieldsAreEscaped()
{
    QFETCH(QString, field);
    QFETCH(QString, logged);
    QCOMPARE(RequestLog::escaped(field), logged);
    const QByteArray line = RequestLog::line({ QStringLiteral("::1"), field, field, 200, 1, 2, 3, true });
    QCOMPARE(line.count('\n'), 1);
    QVERIFY(line.endsWith(" ms=3\n"));
}

void TestServerUnits::clientGroupTakesAnIpv6ClientByItsPrefix_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("two addresses of one /64")
        << QStringLiteral("2001:db8:1:2::a") << QStringLiteral("2001:db8:1:2:ffff:ffff:ffff:fffe") << true;
    QTest::newRow("two spellings of one address")
        << QStringLiteral("2001:DB8:1:2:0:0:0:A") << QStringLiteral("2001:db8:1:2::a") << true;
    QTest::newRow("neighbouring /64s")
        << QStringLiteral("2001:db8:1:2::a") << QStringLiteral("2001:db8:1:3::a") << false;
    QTest::newRow("/64s apart in the first half")
        << QStringLiteral("2001:db8:1:2::a") << QStringLiteral("2001:db9:1:2::a") << false;
    QTest::newRow("a mapped IPv4 address is that IPv4 address")
        << QStringLiteral("::ffff:192.0.2.7") << QStringLiteral("192.0.2.7") << true;
    QTest::newRow("mapped IPv4 addresses stay apart")
        << QStringLiteral("::ffff:192.0.2.7") << QStringLiteral("::ffff:192.0.2.8") << false;
    QTest::newRow("IPv4 addresses stay apart")
        << QStringLiteral("192.0.2.7") << QStringLiteral("192.0.2.8") << false;
    QTest::newRow("an IPv4 address is no IPv6 /64")
        << QStringLiteral("192.0.2.7") << QStringLiteral("::c000:207") << false;
}

// The per-address limits count an IPv6 client by its /64, which it may take any address of.
void TestServerUnits::clientGroupTakesAnIpv6ClientByItsPrefix()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QVERIFY(!clientGroup(a).isEmpty());
    QCOMPARE(clientGroup(a) == clientGroup(b), same);
}

void TestServerUnits::throttleCountsPerAddressAndLogin_data()
{
    // Steps "<what> <address> <login> <seconds>": what is fail (a refused login), pass (a login
    // check that got through), locked or open (what isBlocked must say then). Address A or B
    // (two IPv4 addresses) or an address as written. Login "-" is the empty name; a "*" in the
    // login or the address stands for the second, in decimal; seconds "a..b" repeat the step
    // once a second.
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("five failures of one login lock it, from that address only, for a minute")
        << QStringList { "fail A loja2 0..4", "locked A loja2 5",  "open A loja1 5",
                         "open B loja2 5",    "locked A loja2 63", "open A loja2 65" };
    QTest::newRow("failures spread over more than the window never lock")
        << QStringList { "fail A loja2 0", "fail A loja2 20", "fail A loja2 40", "fail A loja2 60",
                         "fail A loja2 80", "fail A loja2 100", "fail A loja2 120", "open A loja2 121" };
    QTest::newRow("the login's own check clears its count")
        << QStringList { "fail A loja2 0..3", "pass A loja2 4", "fail A loja2 5..8", "open A loja2 9",
                         "fail A loja2 9", "locked A loja2 10" };
    QTest::newRow("another login's check clears nothing")
        << QStringList { "fail A loja2 0..3", "pass A loja1 4", "fail A loja2 5", "locked A loja2 6",
                         "open A loja1 6" };
    QTest::newRow("a running lock stands after a check that gets through")
        << QStringList { "fail A loja2 0..4", "pass A loja2 5", "locked A loja2 6" };
    QTest::newRow("the empty name counts as a name")
        << QStringList { "fail A - 0..4", "locked A - 5", "open A loja1 5" };
    QTest::newRow("nineteen names once each: nothing locked")
        << QStringList { "fail A n* 0..18", "open A loja1 19", "open A n0 19" };
    QTest::newRow("twenty names once each lock the whole address")
        << QStringList { "fail A n* 0..19", "locked A loja1 20", "open B loja1 20", "locked A loja1 78",
                         "open A loja1 80" };
    QTest::newRow("four failures each of five names lock the address")
        << QStringList { "fail A a 0..3", "fail A b 4..7", "fail A c 8..11", "fail A d 12..15",
                         "open A e 16", "fail A e 16..19", "locked A loja1 20" };
    QTest::newRow("a login's check takes its failures out of the address's count")
        << QStringList { "fail A a 0..3", "fail A b 4..7", "fail A c 8..11", "fail A d 12..15",
                         "pass A a 16", "fail A e 16..19", "open A loja1 20", "fail A f 20..23",
                         "locked A loja1 24" };
    QTest::newRow("guesses from ever new addresses of one /64 lock the login for the /64")
        << QStringList { "fail 2001:db8:1:2::* loja2 0..4", "locked 2001:db8:1:2:ab::1 loja2 5",
                         "open 2001:db8:1:3::1 loja2 5", "open 2001:db8:1:2::9 loja1 5" };
    QTest::newRow("names cycled from ever new addresses of one /64 lock the /64")
        << QStringList { "fail 2001:db8:1:2:*::1 n* 0..19", "locked 2001:db8:1:2::ff loja1 20",
                         "open 2001:db8:1:3::ff loja1 20" };
    QTest::newRow("a check from another address of the /64 clears the login's count there")
        << QStringList { "fail 2001:db8:1:2::1 loja2 0..3", "pass 2001:db8:1:2::2 loja2 4",
                         "fail 2001:db8:1:2::3 loja2 5..8", "open 2001:db8:1:2::4 loja2 9",
                         "fail 2001:db8:1:2::5 loja2 9",    "locked 2001:db8:1:2::6 loja2 10" };
    QTest::newRow("a mapped IPv4 address counts as that IPv4 address")
        << QStringList { "fail A loja2 0..2", "fail ::ffff:10.0.0.1 loja2 3..4", "locked A loja2 5",
                         "locked ::ffff:10.0.0.1 loja2 5", "open ::ffff:10.0.0.2 loja2 5" };
}

void TestServerUnits::throttleCountsPerAddressAndLogin()
{
    QFETCH(QStringList, steps);
    LoginThrottle throttle;
    const auto t0 = LoginThrottle::Clock::now();
    for (const QString &step : steps) {
        const QStringList part = step.split(u' ');
        QCOMPARE(part.size(), 4);
        const QStringList range = part[3].split(QStringLiteral(".."));
        for (int second = range.first().toInt(); second <= range.last().toInt(); ++second) {
            QString address = part[1] == u"A" ? QStringLiteral("10.0.0.1")
                : part[1] == u"B"             ? QStringLiteral("10.0.0.2")
                                              : part[1];
            address.replace(u'*', QString::number(second));
            QString login = part[2] == u"-" ? QString() : part[2];
            login.replace(u'*', QString::number(second));
            const auto at = t0 + std::chrono::seconds(second);
            if (part[0] == u"fail")
                throttle.failed(address, login, at);
            else if (part[0] == u"pass")
                throttle.succeeded(address, login);
            else
                QVERIFY2(throttle.isBlocked(address, login, at) == (part[0] == u"locked"), qPrintable(step));
        }
    }
}

// Failures from ever new addresses do not grow the table past its bound; addresses whose
// failures are over give their place to new ones.
void TestServerUnits::throttleTableIsBounded()
{
    LoginThrottle::Limits limits;
    limits.addresses = 100;
    LoginThrottle throttle(limits);
    const auto t0 = LoginThrottle::Clock::now();
    using std::chrono::seconds;
    for (int i = 0; i < 1000; ++i) {
        const QString address = QStringLiteral("10.1.%1.%2").arg(i / 256).arg(i % 256);
        throttle.failed(address, QStringLiteral("x%1").arg(i), t0);
    }
    QCOMPARE(throttle.addressesKept(), 100);
    // The ones kept still count.
    for (int i = 0; i < 4; ++i)
        throttle.failed(QStringLiteral("10.1.0.0"), QStringLiteral("x0"), t0 + seconds(30));
    QVERIFY(throttle.isBlocked(QStringLiteral("10.1.0.0"), QStringLiteral("x0"), t0 + seconds(31)));
    // Past the window the others are forgotten, and a new address is counted again; the lock
    // that runs stands.
    for (int i = 0; i < 5; ++i)
        throttle.failed(QStringLiteral("10.2.0.1"), QStringLiteral("y"), t0 + seconds(62));
    QVERIFY(throttle.isBlocked(QStringLiteral("10.2.0.1"), QStringLiteral("y"), t0 + seconds(63)));
    QVERIFY(throttle.isBlocked(QStringLiteral("10.1.0.0"), QStringLiteral("x0"), t0 + seconds(63)));
    QCOMPARE(throttle.addressesKept(), 2);

    // Ever new addresses of one /64 take one place: they would otherwise fill the table, and the
    // failures of every other client would go uncounted.
    LoginThrottle slash64(limits);
    for (int i = 0; i < 1000; ++i)
        slash64.failed(QStringLiteral("2001:db8:1:2:%1::1").arg(i, 0, 16), QStringLiteral("x"), t0);
    QCOMPARE(slash64.addressesKept(), 1);
}

#include "tst_serverunits.moc"
