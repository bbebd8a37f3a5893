#include "platform/rest/clientevents.h"
#include "platform/rest/restclientpooler.h"
#include "platform/rest/restconnection.h"
#include "platform/rest/restquery.h"
#include "platform/rtl/exception.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <future>
#include <memory>
#include <thread>

// The REST query's change cache and the connection's failures when no server answers.
class TestRestQuery : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void parametersComeFromTheStatement();
    void connectionDefaults();
    void handlerContractLeavesNothingQueued_data();
    void handlerContractLeavesNothingQueued();
    void afterPostExceptionKeepsTheChange();
    void postWithoutChangeQueuesNothing();
    void queryWithoutUpdateTableQueuesNothing();
    void emptyBatchSendsNothing();
    void serverDownGivesSocketError();
    void transportFailureSaysWhy_data();
    void transportFailureSaysWhy();
    void openDatasetsReportsServerDown();
    void applyWithServerDownKeepsTheBatch();
    void eventWithServerDownRaises();
    void closeDropsTheBatch();

private:
    ResultSet orders() const;
    void openOrders(RestQuery &q) const;

    quint16 m_deadPort = 0;
};

void TestRestQuery::init()
{
    // A loopback port that nothing listens on.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    m_deadPort = probe.serverPort();
    probe.close();
}

ResultSet TestRestQuery::orders() const
{
    ResultSet r;
    r.columns = { { "LOJA", FieldType::String, 2 },
                  { "ID", FieldType::Integer, 0 },
                  { "QZ_OBS_RAPIDA", FieldType::String, 60 },
                  { "CLIENTE", FieldType::String, 80 } };
    r.rows = { { QString("01"), qint64(1), QVariant(), QString("Ana") },
               { QString("01"), qint64(2), QString("ligar"), QString("Bia") } };
    return r;
}

void TestRestQuery::openOrders(RestQuery &q) const
{
    q.setUpdateTableName("CADORC");
    q.setKeyFields({ "LOJA", "ID" });
    q.openWith(orders());
}

void TestRestQuery::parametersComeFromTheStatement()
{
    RestQuery q("qryCADORC");
    q.setSQL("select * from cadorc where qz_status like :status and vend like :vend /* :nao */ "
             "and obs <> ':tambem_nao' and loja = :LOJA and x = :Status -- :comentario\n and y = 1");
    QCOMPARE(q.params().names(), QStringList({ "status", "vend", "LOJA" }));
    q.ParamByName("STATUS").setAsInteger(2);
    q.params()[1].setAsString("%");
    q.setSQL("select * from cadorc where qz_status like :status");
    QCOMPARE(q.ParamCount(), 1);
    QCOMPARE(q.ParamByName("status").AsInteger(), 2); // the value stays with the name
    QVERIFY_THROWS_EXCEPTION(Exception, q.ParamByName("vend"));
}

void TestRestQuery::connectionDefaults()
{
    RestConnection c;
    QCOMPARE(c.PoolerPort(), 8083);
    QCOMPARE(c.PoolerName(), QStringLiteral("TServerMethodDM.RESTDWPoolerDB1"));
    QCOMPARE(c.RequestTimeOut(), 999999);
    QVERIFY(c.Compression());
    QVERIFY(!c.Active());
    RestClientPooler p;
    QCOMPARE(p.RequestTimeOut(), 10000);
    QCOMPARE(p.Port(), 8083);
    QVERIFY(p.DataCompression());
}

void TestRestQuery::handlerContractLeavesNothingQueued_data()
{
    QTest::addColumn<bool>("remove");
    QTest::addColumn<bool>("silent");
    QTest::newRow("before post") << false << false;
    QTest::newRow("before post, silent abort") << false << true;
    QTest::newRow("before delete") << true << false;
    QTest::newRow("before delete, silent abort") << true << true;
}

void TestRestQuery::handlerContractLeavesNothingQueued()
{
    QFETCH(bool, remove);
    QFETCH(bool, silent);
    RestQuery q("qryCADORC");
    openOrders(q);
    auto refuse = [silent](Dataset &) {
        if (silent)
            Abort();
        throw Exception("nao");
    };
    if (remove) {
        q.BeforeDelete = refuse;
        QVERIFY_THROWS_EXCEPTION(Exception, q.Delete());
        QCOMPARE(q.RecordCount(), 2);
    } else {
        q.BeforePost = refuse;
        q.Edit();
        q.FieldByName("QZ_OBS_RAPIDA").setAsString("nota");
        QVERIFY_THROWS_EXCEPTION(Exception, q.Post());
        QCOMPARE(q.State(), DatasetState::Edit);
        // A later successful post sends only what that post changes.
        q.BeforePost = nullptr;
        q.Post();
        QCOMPARE(q.MassiveCount(), 1);
        return;
    }
    QCOMPARE(q.MassiveCount(), 0);
}

void TestRestQuery::afterPostExceptionKeepsTheChange()
{
    RestQuery q("qryCADORC");
    openOrders(q);
    q.AfterPost = [](Dataset &) {
        throw Exception("depois");
    };
    q.Edit();
    q.FieldByName("QZ_OBS_RAPIDA").setAsString("nota");
    QVERIFY_THROWS_EXCEPTION(Exception, q.Post());
    QCOMPARE(q.MassiveCount(), 1);
    QCOMPARE(q.State(), DatasetState::Browse);
}

void TestRestQuery::postWithoutChangeQueuesNothing()
{
    RestQuery q("qryCADORC");
    openOrders(q);
    int counted = -1;
    q.AfterPost = [&](Dataset &d) {
        counted = static_cast<RestQuery &>(d).MassiveCount();
    };
    q.Edit();
    q.FieldByName("CLIENTE").setAsString("Ana");
    q.Post();
    QCOMPARE(counted, 0); // the after-post handler sees nothing pending
    q.Next();
    q.Edit();
    q.FieldByName("QZ_OBS_RAPIDA").setAsString("ligar amanhã");
    q.Post();
    QCOMPARE(counted, 1);
    const RowChange &c = q.pendingChanges().first();
    QCOMPARE(c.values.size(), 1);
    QCOMPARE(c.values[0].name, QStringLiteral("QZ_OBS_RAPIDA"));
}

void TestRestQuery::queryWithoutUpdateTableQueuesNothing()
{
    RestQuery q("qryLogin");
    q.openWith(orders());
    q.Edit();
    q.FieldByName("CLIENTE").setAsString("Outra");
    q.Post();
    q.Delete();
    QCOMPARE(q.MassiveCount(), 0);
}

void TestRestQuery::emptyBatchSendsNothing()
{
    RestConnection c;
    c.setPoolerService("127.0.0.1");
    c.setPoolerPort(m_deadPort);
    RestQuery q("qryCADORC", &c);
    openOrders(q);
    QString error = "x";
    QVERIFY(q.ApplyUpdates(error)); // no request, so no socket error either
    QVERIFY(error.isEmpty());
}

void TestRestQuery::serverDownGivesSocketError()
{
    RestConnection c;
    c.setPoolerService("127.0.0.1");
    c.setPoolerPort(m_deadPort);
    QStringList statuses;
    c.OnStatus = [&](RestConnection &, ConnectionStatus, const QString &text) {
        statuses << text;
    };
    RestQuery q("qryLogin", &c);
    q.setSQL("select * from qz_usuarios where nome = :nome and senha = :senha");
    q.params()[0].setAsString("ana");
    q.params()[1].setAsString("x");
    try {
        q.Open();
        QFAIL("opened without a server");
    } catch (const Exception &e) {
        QVERIFY2(e.message().startsWith("Socket Error # "), qPrintable(e.message()));
        const QString number = e.message().section("\r\n", 0, 0).mid(15);
        bool ok = false;
        QVERIFY(number.toInt(&ok) > 0 && ok);
        QVERIFY(e.message().contains("\r\n"));
        QVERIFY(!e.message().section("\r\n", 1).isEmpty()); // the reason
    }
    QVERIFY(!q.Active());
    QCOMPARE(statuses.value(0), QStringLiteral("Connecting to 127.0.0.1."));
    QVERIFY(!statuses.contains("Connected."));
    // The status line ends saying the connection is not there.
    QCOMPARE(statuses.last(), QStringLiteral("Disconnected."));
}

void TestRestQuery::transportFailureSaysWhy_data()
{
    QTest::addColumn<QString>("peer"); // what answers at the port
    QTest::addColumn<QString>("why");
    QTest::newRow("nothing listens") << "none"
                                     << "não foi possível conectar: o servidor está parado ou o endereço está errado";
    QTest::newRow("closed without a reply") << "hangup" << "o servidor fechou a conexão sem responder";
    QTest::newRow("never answers") << "silent" << "o servidor não respondeu a tempo";
}

// The clerk reads why in Portuguese; libcurl's own text stays after it for support.
void TestRestQuery::transportFailureSaysWhy()
{
    QFETCH(QString, peer);
    QFETCH(QString, why);
    quint16 port = m_deadPort;
    QTcpServer silent; // the system takes the connection; nobody reads or answers it
    std::promise<quint16> hangupPort;
    std::thread hangup;
    if (peer == "silent") {
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        port = silent.serverPort();
    } else if (peer == "hangup") {
        hangup = std::thread([&hangupPort] {
            QTcpServer server;
            server.listen(QHostAddress::LocalHost, 0);
            hangupPort.set_value(server.serverPort());
            if (!server.waitForNewConnection(10000))
                return;
            std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
            socket->waitForReadyRead(10000);
            socket->abort();
        });
        port = hangupPort.get_future().get();
    }
    RestConnection c;
    c.setPoolerService("127.0.0.1");
    c.setPoolerPort(port);
    c.setRequestTimeOut(500);
    RestQuery q("qryLogin", &c);
    q.setSQL("select 1 from rdb$database");
    QString message;
    try {
        q.Open();
    } catch (const Exception &e) {
        message = e.message();
    }
    if (hangup.joinable())
        hangup.join();
    QVERIFY2(message.startsWith("Socket Error # "), qPrintable(message));
    const QString reason = message.section("\r\n", 1);
    QVERIFY2(reason.startsWith(why + " ("), qPrintable(reason));
    QVERIFY2(reason.endsWith(')'), qPrintable(reason));
}

void TestRestQuery::openDatasetsReportsServerDown()
{
    RestConnection c;
    c.setPoolerService("127.0.0.1");
    c.setPoolerPort(m_deadPort);
    RestQuery a("a", &c), b("b", &c);
    a.setSQL("select 1 from rdb$database");
    b.setSQL("select 2 from rdb$database");
    bool error = false;
    QString text;
    c.OpenDatasets({ &a, &b }, error, text); // reports, never raises
    QVERIFY(error);
    QVERIFY2(text.startsWith("Socket Error # "), qPrintable(text));
    QVERIFY(!a.Active());
    QVERIFY(!b.Active());
}

void TestRestQuery::applyWithServerDownKeepsTheBatch()
{
    RestConnection c;
    c.setPoolerService("127.0.0.1");
    c.setPoolerPort(m_deadPort);
    RestQuery q("qryCADORC", &c);
    openOrders(q);
    q.Edit();
    q.FieldByName("QZ_OBS_RAPIDA").setAsString("nota");
    q.Post();
    QString error;
    try {
        q.ApplyUpdates(error);
        QFAIL("applied without a server");
    } catch (const Exception &e) {
        QVERIFY(e.message().startsWith("Socket Error # "));
    }
    QCOMPARE(q.MassiveCount(), 1);
    QCOMPARE(q.FieldByName("QZ_OBS_RAPIDA").AsString(), QStringLiteral("nota"));
}

void TestRestQuery::eventWithServerDownRaises()
{
    RestClientPooler pooler;
    pooler.setHost("127.0.0.1");
    pooler.setPort(m_deadPort);
    ClientEvents events(&pooler);
    QMap<QString, QString> params { { "modulo", "QZCORVASTELA" } };
    QString error;
    QVERIFY_THROWS_EXCEPTION(Exception, events.SendEvent("GetVersoes", params, error));
}

void TestRestQuery::closeDropsTheBatch()
{
    RestQuery q("qryCADORC");
    openOrders(q);
    q.Delete();
    QCOMPARE(q.MassiveCount(), 1);
    q.Close();
    QCOMPARE(q.MassiveCount(), 0);
}

QTEST_GUILESS_MAIN(TestRestQuery)
#include "tst_restquery.moc"
