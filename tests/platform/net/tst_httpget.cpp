#include "platform/net/httpget.h"
#include "support/httpstub.h"
#include "support/oldtls.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTcpServer>
#include <QTest>

namespace {

HttpGetOptions trusting(const HttpStub &stub)
{
    HttpGetOptions options;
    options.caFile = stub.caFile();
    return options;
}

QByteArray pattern(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char('a' + (i * 7) % 26);
    return data;
}

} // namespace

// GET over HTTP and HTTPS against a loopback server of our own.
class TestHttpGet : public QObject
{
    Q_OBJECT

private slots:
    // Only the program's own minimum may refuse the TLS 1.0 server below.
    void initTestCase() { OldTls::allow(); }

    void httpsWithOwnCa()
    {
        HttpStub stub;
        stub.start(HttpStub::Tls::Valid);
        stub.setRoute("/v1/x",
                      { { "body", QStringLiteral("olá") },
                        { "headers", QJsonObject { { "Content-Type", "text/plain; charset=utf-8" } } } });
        HttpGetOptions options = trusting(stub);
        options.headers = { "Accept: text/html, */*", "User-Agent: Teste/1.0" };
        HttpGet get(stub.url("/v1/x").toUtf8(), options);
        QByteArray body;
        QVERIFY2(get.toMemory(body), qPrintable(get.errorText()));
        QCOMPARE(QString::fromUtf8(body), QStringLiteral("olá"));
        QCOMPARE(get.statusCode(), 200L);
        QCOMPARE(get.contentType(), QByteArray("text/plain; charset=utf-8"));

        const QJsonArray headers = stub.requests().at(0).toObject().value("headers").toArray();
        QStringList names;
        for (const QJsonValue &h : headers) {
            names << h.toArray().at(0).toString();
            if (names.last() == QLatin1String("Accept"))
                QCOMPARE(h.toArray().at(1).toString(), QStringLiteral("text/html, */*"));
            if (names.last() == QLatin1String("User-Agent"))
                QCOMPARE(h.toArray().at(1).toString(), QStringLiteral("Teste/1.0"));
        }
        QCOMPARE(names.count(QStringLiteral("Accept")), 1);
        QVERIFY(names.contains(QStringLiteral("User-Agent")));
    }

    void refusedServers_data()
    {
        QTest::addColumn<HttpStub::Tls>("tls");
        QTest::addColumn<bool>("trustStubCa");
        QTest::addColumn<QString>("why"); // what the clerk reads first
        const QString untrusted = QStringLiteral("o certificado do servidor não é confiável ou é de outro endereço");
        QTest::newRow("certificate of an unknown CA") << HttpStub::Tls::UnknownCa << true << untrusted;
        QTest::newRow("host name mismatch") << HttpStub::Tls::WrongHost << true << untrusted;
        QTest::newRow("TLS 1.0 only") << HttpStub::Tls::Tls10Only << true
                                      << QStringLiteral("a conexão segura (TLS) com o servidor falhou");
        QTest::newRow("test CA not in the system store") << HttpStub::Tls::Valid << false << untrusted;
    }

    // Nothing is sent to a server whose certificate or protocol does not hold, and the text says
    // why in Portuguese before libcurl's own words.
    void refusedServers()
    {
        QFETCH(HttpStub::Tls, tls);
        QFETCH(bool, trustStubCa);
        QFETCH(QString, why);
        HttpStub stub;
        stub.start(tls);
        stub.setRoute("/a", { { "body", "segredo" } });
        if (tls == HttpStub::Tls::Tls10Only) {
            // This process does speak TLS 1.0 with the server when asked to.
            stub.setRoute("/controle", { { "body", "aceito" } });
            QCOMPARE(OldTls::tls10Get(stub.url("/controle"), stub.caFile()), QStringLiteral("aceito"));
        }
        HttpGet get(stub.url("/a").toUtf8(), trustStubCa ? trusting(stub) : HttpGetOptions {});
        QByteArray body;
        QVERIFY(!get.toMemory(body));
        QVERIFY(body.isEmpty());
        QVERIFY2(get.errorText().startsWith(why + QStringLiteral(" (")), qPrintable(get.errorText()));
        QVERIFY(!stub.paths().contains(QStringLiteral("/a")));
    }

    void answers_data()
    {
        QTest::addColumn<QJsonObject>("route");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("ok") << QJsonObject { { "body", "abc" } } << true << QByteArray("abc") << QString();
        QTest::newRow("server error") << QJsonObject { { "status", 500 }, { "body", "boom" } } << false
                                      << QByteArray() << QStringLiteral("HTTP/1.0 500 Internal Server Error");
        QTest::newRow("not found") << QJsonObject { { "status", 404 } } << false << QByteArray()
                                   << QStringLiteral("HTTP/1.0 404 Not Found");
        QTest::newRow("redirect followed") << QJsonObject { { "status", 302 }, { "redirect", "/b" } } << true
                                           << QByteArray("de b") << QString();
        QTest::newRow("redirect to an error")
            << QJsonObject { { "status", 301 }, { "redirect", "/missing" } } << false << QByteArray()
            << QStringLiteral("HTTP/1.0 404 Not Found");
        QTest::newRow("no Content-Length") << QJsonObject { { "body", "sem tamanho" }, { "length", false } }
                                           << true << QByteArray("sem tamanho") << QString();
    }

    void answers()
    {
        QFETCH(QJsonObject, route);
        QFETCH(bool, ok);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        HttpStub stub;
        stub.start(HttpStub::Tls::Valid);
        stub.setRoute("/a", route);
        stub.setRoute("/b", { { "body", "de b" } });
        HttpGet get(stub.url("/a").toUtf8(), trusting(stub));
        QByteArray got;
        QCOMPARE(get.toMemory(got), ok);
        QCOMPARE(got, body);
        QCOMPARE(get.errorText(), error);
    }

    void redirectFromHttpsToHttpRefused()
    {
        HttpStub plain;
        plain.start();
        plain.setRoute("/b", { { "body", "aberto" } });
        HttpStub stub;
        stub.start(HttpStub::Tls::Valid);
        stub.setRoute("/a", { { "status", 302 }, { "redirect", plain.url("/b") } });
        HttpGet get(stub.url("/a").toUtf8(), trusting(stub));
        QByteArray got;
        QVERIFY(!get.toMemory(got));
        QVERIFY(plain.paths().isEmpty());
    }

    void slowAnswerTimesOut_data()
    {
        QTest::addColumn<QJsonObject>("route");
        QTest::addColumn<int>("stallTimeout");
        QTest::addColumn<int>("totalTimeout");
        QTest::addColumn<bool>("overTime");
        QTest::addColumn<QString>("why");
        QTest::newRow("stalled") << QJsonObject { { "body", "tarde" }, { "delay", 6 } } << 1 << 0 << false
                                 << "o servidor não respondeu a tempo (";
        // A byte every 0.3 s never stalls; only the overall limit ends it.
        QTest::newRow("trickling past the overall limit")
            << QJsonObject { { "body", QString(100, u'x') }, { "chunk", 1 }, { "pause", 0.3 } } << 30 << 1
            << true << "a transferência passou do tempo limite de 1 s (Timeout was reached: ";
    }

    void slowAnswerTimesOut()
    {
        QFETCH(QJsonObject, route);
        QFETCH(int, stallTimeout);
        QFETCH(int, totalTimeout);
        QFETCH(bool, overTime);
        QFETCH(QString, why);
        HttpStub stub;
        stub.start(HttpStub::Tls::Valid);
        stub.setRoute("/slow", route);
        HttpGetOptions options = trusting(stub);
        options.stallTimeout = stallTimeout;
        options.totalTimeout = totalTimeout;
        HttpGet get(stub.url("/slow").toUtf8(), options);
        QElapsedTimer timer;
        timer.start();
        QByteArray got;
        QVERIFY(!get.toMemory(got));
        QVERIFY2(timer.elapsed() < 5000, "the time-out did not end the request");
        QVERIFY(got.isEmpty());
        QCOMPARE(get.overTime(), overTime);
        QVERIFY2(get.errorText().startsWith(why), qPrintable(get.errorText()));
    }

    void nothingListening()
    {
        quint16 port = 0;
        {
            QTcpServer s;
            s.listen(QHostAddress::LocalHost, 0);
            port = s.serverPort();
        }
        HttpGet get(QStringLiteral("https://127.0.0.1:%1/a").arg(port).toUtf8());
        QByteArray got;
        QVERIFY(!get.toMemory(got));
        QVERIFY(!get.errorText().isEmpty());
        QCOMPARE(get.statusCode(), 0L);
    }

    void bodyOverMemoryCapFails()
    {
        HttpStub stub;
        stub.start();
        stub.setRoute("/big", { { "body", QString::fromLatin1(pattern(5000)) } });
        HttpGetOptions options;
        options.maxMemoryBody = 4096;
        HttpGet get(stub.url("/big").toUtf8(), options);
        QByteArray got;
        QVERIFY(!get.toMemory(got));
        QVERIFY(got.isEmpty());
        // The answer was too big; nothing failed to be written.
        QCOMPARE(get.errorText(),
                 QStringLiteral("a resposta do servidor passou do limite de 4096 bytes e foi recusada"));
    }

    void downloadProgress_data()
    {
        QTest::addColumn<bool>("length");
        QTest::newRow("with Content-Length") << true;
        QTest::newRow("without Content-Length") << false;
    }

    void downloadProgress()
    {
        QFETCH(bool, length);
        HttpStub stub;
        stub.start();
        const QByteArray data = pattern(300000);
        QTemporaryDir dir;
        QFile source(dir.filePath("source.bin"));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write(data);
        source.close();
        stub.setRoute(
            "/f",
            { { "file", source.fileName() }, { "length", length }, { "chunk", 50000 }, { "pause", 0.02 } });
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        qint64 last = 0;
        QList<qint64> totals;
        bool ordered = true;
        HttpGet get(stub.url("/f").toUtf8());
        QVERIFY2(get.toDevice(out,
                              [&](qint64 received, qint64 total) {
                                  ordered = ordered && received >= last;
                                  last = received;
                                  if (received > 0 && !totals.contains(total))
                                      totals << total;
                                  return true;
                              }),
                 qPrintable(get.errorText()));
        QCOMPARE(out.data(), data);
        QVERIFY(ordered);
        QCOMPARE(last, qint64(data.size()));
        QCOMPARE(totals, QList<qint64>({ length ? qint64(data.size()) : -1 }));
    }

    void downloadCancelledByProgress()
    {
        HttpStub stub;
        stub.start();
        stub.setRoute(
            "/f",
            { { "body", QString::fromLatin1(pattern(200000)) }, { "chunk", 10000 }, { "pause", 0.01 } });
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        HttpGet get(stub.url("/f").toUtf8());
        QVERIFY(!get.toDevice(out, [](qint64 received, qint64) { return received < 20000; }));
        QVERIFY(get.cancelled());
        QVERIFY(out.size() < 200000);
    }
};

QTEST_GUILESS_MAIN(TestHttpGet)
#include "tst_httpget.moc"
