#include "client/data/queries/storedstatements.h"
#include "platform/dataset/datasetmodel.h"
#include "platform/dataset/datasource.h"
#include "platform/rest/clientevents.h"
#include "platform/rest/restclientpooler.h"
#include "platform/rest/restconnection.h"
#include "platform/rest/restquery.h"
#include "platform/rtl/exception.h"
#include "support/testdatabase.h"
#include "support/testserver.h"

#include <QAbstractItemModelTester>
#include <QTcpSocket>

#include <QtConcurrent>
#include <QtTest>
#include <thread>

namespace {

const QString kOrders = QStringLiteral(
    "select O.LOJA, O.ID, O.DATA, O.CLIENTE as CODCLI, C.NOME as CLIENTE, O.VEND, "
    "O.VALOR + O.DESCONTO as VALOR_BRUTO, O.DESCONTO, O.VALOR, O.QZ_STATUS, O.QZ_OBS_RAPIDA, "
    "O.QZ_RASTREIO from CADORC O inner join CADCLI C on C.NUMERO = O.CLIENTE "
    "where O.QZ_STATUS like :status and O.VEND like :vend order by O.LOJA, O.ID");
const QString kMovements = QStringLiteral(
    "select M.*, U.NOME from QZ_MOVORC M inner join QZ_USUARIOS U on U.IDUSUARIO = M.IDUSUARIO "
    "inner join CADORC O on O.LOJA = M.LOJA and O.ID = M.CODIGO_ORCAMENTO "
    "where O.QZ_STATUS like :status and O.VEND like :vend order by M.CODIGO_ORCAMENTO, M.DATA_HORA desc");

} // namespace

// The REST layer against the real data server on a fresh database.
class TestRestServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void openReadsTypedRows();
    void openRaisesTheServersText();
    void wrongLoginIsRefused();
    void loginCheckTellsTheBodyLimit();
    void statusTexts();
    void openDatasetsThreeStatements();
    void openDatasetsWithOneFailingStatement();
    void replyCutShortIsAnError_data();
    void replyCutShortIsAnError();
    void secondLojaIsLoja1();
    void refreshKeepsThePosition();
    void batchWithInsertUpdateAndDelete();
    void updateLeavesConcurrentChangeUntouched();
    void refusedBatchIsEmptied();
    void queryOpenedOnAPoolThread();
    void versionEvent();
    void wholeRound();
    void fullServerIsToldFromABrokenNetwork();

private:
    void connect(RestConnection &c) const;

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TestServer> m_server;
};

void TestRestServer::init()
{
    m_db = std::make_unique<TestDatabase>();
    m_db->execute(QStringLiteral("grant delete on qz_movorc to user CORV_SERVIDOR")); // see [delete]
    m_server
        = std::make_unique<TestServer>(QStringList { m_db->selector() },
                                       QStringLiteral("[version QZCORVASTELA]\nversao = 1.0.0.9\n"
                                                      "link = http://127.0.0.1/x.zip\nmsg = nova versão\n"
                                                      // the batch test sends a delete as well
                                                      "[delete]\nQZ_MOVORC = yes\n"));
    m_server->start();
}

void TestRestServer::cleanup()
{
    m_server.reset();
    m_db.reset();
}

void TestRestServer::connect(RestConnection &c) const
{
    c.setPoolerService(m_server->host());
    c.setPoolerPort(m_server->port());
    c.setLogin(m_server->login());
    c.setPassword(m_server->password());
    c.setWelcomeMessage(m_db->selector());
}

void TestRestServer::openReadsTypedRows()
{
    RestConnection c;
    connect(c);
    RestQuery q("qryLogin", &c);
    q.setSQL("select * from QZ_USUARIOS where NOME = :NOME and SENHA = :SENHA and INATIVO = 'N'");
    q.params()[0].setAsString("admin");
    q.params()[1].setAsString("admin");
    q.Open();
    QCOMPARE(q.RecordCount(), 1);
    QCOMPARE(q.FieldByName("IDUSUARIO").DataType(), FieldType::Integer);
    QCOMPARE(q.FieldByName("IDUSUARIO").AsInteger(), 1);
    QCOMPARE(q.FieldByName("NOME").AsString(), QStringLiteral("admin"));
    QCOMPARE(q.FieldByName("NOME").Size(), 20);
    QCOMPARE(q.FieldByName("ULTIMA_ATUALIZACAO").DataType(), FieldType::DateTime);
    QCOMPARE(q.FieldByName("USUARIOS").AsString(), QStringLiteral("S"));
    q.Close();
    q.params()[0].setAsString("débora");
    q.params()[1].setAsString("deb123");
    q.Open();
    QCOMPARE(q.FieldByName("CODVENDEDOR").AsString(), QStringLiteral("004"));
    q.Close();
    q.params()[1].setAsString("errada");
    q.Open();
    QVERIFY(q.IsEmpty());
}

void TestRestServer::openRaisesTheServersText()
{
    RestConnection c;
    connect(c);
    RestQuery q("qryFiredac", &c);
    q.setSQL("select NADA from QZ_USUARIOS");
    try {
        q.Open();
        QFAIL("a bad statement opened");
    } catch (const Exception &e) {
        QVERIFY2(e.message().contains("[FireDAC][Phys][FB]"), qPrintable(e.message()));
        QVERIFY(!e.message().contains("Socket"));
    }
    QVERIFY(!q.Active());
}

void TestRestServer::wrongLoginIsRefused()
{
    RestConnection c;
    connect(c);
    c.setPassword("errada");
    RestQuery q("qryLogin", &c);
    q.setSQL("select * from QZ_USUARIOS");
    try {
        q.Open();
        QFAIL("opened with a wrong login");
    } catch (const Exception &e) {
        QVERIFY2(e.message().contains("[PERMISSÃO NEGADA]"), qPrintable(e.message()));
    }
    QVERIFY(!c.Active());
}

// What the client may send is known before it sends: a file over it is refused unprinted.
void TestRestServer::loginCheckTellsTheBodyLimit()
{
    m_server = std::make_unique<TestServer>(QStringList { m_db->selector() }, QString(),
                                            QStringLiteral("max_body = 65536\n"));
    m_server->start();
    RestConnection c;
    connect(c);
    QCOMPARE(c.MaxBody(), 0);
    RestQuery q("qryLogin", &c);
    q.setSQL("select count(*) from QZ_USUARIOS");
    q.Open();
    QCOMPARE(c.MaxBody(), 65536);
}

void TestRestServer::statusTexts()
{
    RestConnection c;
    connect(c);
    QStringList texts;
    c.OnStatus = [&](RestConnection &, ConnectionStatus, const QString &text) {
        texts << text;
    };
    RestQuery q("q", &c);
    q.setSQL("select 1 as UM from RDB$DATABASE");
    q.Open();
    QVERIFY(c.Active());
    const QStringList one { "Connecting to 127.0.0.1.", "Connected.", "Disconnecting.", "Disconnected." };
    QCOMPARE(texts, one + one); // the login check, then the read
    texts.clear();
    q.Refresh();
    QCOMPARE(texts, one);
}

void TestRestServer::openDatasetsThreeStatements()
{
    RestConnection c;
    connect(c);
    RestQuery orders("qryCADORC", &c), movements("qryListaMovOrc", &c), users("qryUsuarios", &c);
    orders.setSQL(kOrders);
    movements.setSQL(kMovements);
    users.setSQL("select * from QZ_USUARIOS where IDUSUARIO = :idusuario");
    for (RestQuery *q : { &orders, &movements }) {
        q->ParamByName("status").setAsInteger(2);
        q->ParamByName("vend").setAsString("%");
    }
    users.ParamByName("idusuario").setAsInteger(7);
    int afterOpens = 0;
    users.AfterOpen = [&](Dataset &) {
        ++afterOpens;
    };
    bool error = true;
    QString text = "x";
    c.OpenDatasets({ &movements, &orders, &users }, error, text);
    QVERIFY2(!error, qPrintable(text));
    QVERIFY(text.isEmpty());
    QVERIFY(orders.Active() && movements.Active() && users.Active());
    QCOMPARE(afterOpens, 1);
    QVERIFY(orders.Locate("LOJA;ID", QVariantList { "01", 2 }));
    for (orders.First(); !orders.Eof(); orders.Next())
        QCOMPARE(orders.FieldByName("QZ_STATUS").AsInteger(), 2);
    QVERIFY(movements.Locate("LOJA;CODIGO_ORCAMENTO;TIPO", QVariantList { "01", 2, 2 }));
    QCOMPARE(users.FieldByName("NOME").AsString(), QStringLiteral("bruno"));
}

void TestRestServer::openDatasetsWithOneFailingStatement()
{
    RestConnection c;
    connect(c);
    RestQuery a("a", &c), b("b", &c), d("d", &c);
    a.setSQL("select * from QZ_USUARIOS");
    b.setSQL("select * from TABELA_QUE_NAO_EXISTE");
    d.setSQL("select * from CADLOJ");
    a.Open(); // an open query is closed first
    bool error = false;
    QString text;
    c.OpenDatasets({ &a, &b, &d }, error, text);
    QVERIFY(error);
    QVERIFY2(text.contains("[FireDAC][Phys][FB]"), qPrintable(text));
    QVERIFY(!a.Active() && !b.Active() && !d.Active());
}

void TestRestServer::replyCutShortIsAnError_data()
{
    QTest::addColumn<int>("failAt"); // the row that fails in the database; 0: none
    QTest::addColumn<bool>("compression");
    QTest::addColumn<bool>("killServer");
    QTest::addColumn<QString>("error");
    QTest::newRow("database fails, deflated") << 150000 << true << false << "divide by zero";
    QTest::newRow("database fails, plain") << 150000 << false << false << "divide by zero";
    QTest::newRow("server killed") << 0 << true << true << "Socket Error # ";
}

void TestRestServer::replyCutShortIsAnError()
{
    // Far more rows than the first part of a reply: the status line and many rows have gone
    // out when the reply breaks off. The datasets stay closed and the text says why.
    QFETCH(int, failAt);
    QFETCH(bool, compression);
    QFETCH(bool, killServer);
    QFETCH(QString, error);
    m_db->execute(QStringLiteral(
        "create procedure rows_of (n integer, fail_at integer) returns (i integer, pad varchar(50)) as "
        "begin i = 0; pad = 'abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN'; "
        "while (i < n) do begin i = i + 1; if (i = fail_at) then i = i / 0; suspend; end end"));
    m_db->execute(QStringLiteral("grant execute on procedure rows_of to user CORV_SERVIDOR"));
    RestConnection c;
    connect(c);
    c.setCompression(compression);
    RestQuery a("a", &c), b("b", &c);
    a.setSQL("select * from QZ_USUARIOS");
    b.setSQL(QStringLiteral("select * from rows_of(%1, %2)").arg(killServer ? 50000000 : 300000).arg(failAt));
    std::thread killer;
    if (killServer) {
        killer = std::thread([server = m_server.get()] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            server->kill();
        });
    }
    bool failed = false;
    QString text;
    c.OpenDatasets({ &a, &b }, failed, text);
    if (killer.joinable())
        killer.join();
    QVERIFY(failed);
    QVERIFY2(text.contains(error, Qt::CaseInsensitive), qPrintable(text));
    if (!killServer)
        QVERIFY2(text.startsWith(u"[FireDAC][Phys][FB] "), qPrintable(text));
    else // the clerk reads why in Portuguese
        QVERIFY2(text.contains(u"\r\na conexão caiu antes do fim da resposta ("), qPrintable(text));
    QVERIFY(!a.Active() && !b.Active());
}

void TestRestServer::secondLojaIsLoja1()
{
    RestConnection c;
    connect(c);
    RestQuery q("qryPrintCADORC", &c);
    q.setSQL("select O.LOJA, O.ID, C.* from CADORC O inner join CADCLI C on C.NUMERO = O.CLIENTE "
             "where O.LOJA = :LOJA and O.ID = :ORCAMENTO");
    q.ParamByName("LOJA").setAsString("01");
    q.ParamByName("ORCAMENTO").setAsInteger(3);
    q.Open();
    QCOMPARE(q.RecordCount(), 1);
    QCOMPARE(q.FieldByName("LOJA").AsString(), QStringLiteral("01"));
    QVERIFY(q.FindField("LOJA_1"));
    QCOMPARE(q.FieldByName("LOJA_1").AsString(),
             m_db->scalar("select LOJA from CADCLI where NUMERO = (select CLIENTE from CADORC where LOJA = "
                          "'01' and ID = 3)")
                 .toString());
}

void TestRestServer::refreshKeepsThePosition()
{
    RestConnection c;
    connect(c);
    RestQuery q("qryCADORC", &c);
    q.setSQL(kOrders);
    q.ParamByName("status").setAsString("%");
    q.ParamByName("vend").setAsString("%");
    q.setKeyFields({ "LOJA", "ID" });
    q.Open();
    QVERIFY(q.Locate("LOJA;ID", QVariantList { "01", 5 }));
    const int recNo = q.RecNo();
    m_db->execute("update CADORC set QZ_OBS_RAPIDA = 'mudou lá' where LOJA = '01' and ID = 5");
    q.Refresh();
    QCOMPARE(q.RecNo(), recNo);
    QCOMPARE(q.FieldByName("ID").AsInteger(), 5);
    QCOMPARE(q.FieldByName("QZ_OBS_RAPIDA").AsString(), QStringLiteral("mudou lá"));
}

void TestRestServer::batchWithInsertUpdateAndDelete()
{
    m_db->execute("insert into QZ_MOVORC (LOJA, CODIGO_ORCAMENTO, TIPO, IDUSUARIO, DATA_HORA, OBS) "
                  "values ('01', 14, 1, 1, '2026-01-01 10:00:00', 'primeira')");
    m_db->execute("insert into QZ_MOVORC (LOJA, CODIGO_ORCAMENTO, TIPO, IDUSUARIO, DATA_HORA, OBS) "
                  "values ('01', 14, 2, 1, '2026-01-02 10:00:00', 'segunda')");
    RestConnection c;
    connect(c);
    RestQuery q("qryQZ_MOVORC", &c);
    q.setSQL(
        "select * from QZ_MOVORC where LOJA = :loja and CODIGO_ORCAMENTO = :codigo_orcamento order by TIPO");
    q.ParamByName("loja").setAsString("01");
    q.ParamByName("codigo_orcamento").setAsInteger(14);
    q.setUpdateTableName("QZ_MOVORC");
    q.setKeyFields({ "LOJA", "CODIGO_ORCAMENTO", "TIPO" });
    q.Open();
    QCOMPARE(q.RecordCount(), 2);
    QCOMPARE(q.FieldByName("OBS").DataType(), FieldType::Memo);
    q.Append();
    q.FieldByName("LOJA").setAsString("01");
    q.FieldByName("CODIGO_ORCAMENTO").setAsInteger(14);
    q.FieldByName("TIPO").setAsInteger(3);
    q.FieldByName("IDUSUARIO").setAsInteger(2);
    const QDateTime when(QDate(2026, 1, 3), QTime(11, 12, 13, 140));
    q.FieldByName("DATA_HORA").setAsDateTime(when);
    q.FieldByName("OBS").setAsString("faturado – nota 123");
    q.Post();
    q.First();
    q.Edit();
    q.FieldByName("OBS").setAsString("primeira, corrigida");
    q.Post();
    q.Next();
    q.Delete();
    QCOMPARE(q.MassiveCount(), 3);
    QString error;
    QVERIFY2(q.ApplyUpdates(error), qPrintable(error));
    QCOMPARE(q.MassiveCount(), 0);

    const auto rows = m_db->query("select TIPO, IDUSUARIO, OBS, DATA_HORA from QZ_MOVORC "
                                  "where LOJA = '01' and CODIGO_ORCAMENTO = 14 order by TIPO");
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0][0].toInt(), 1);
    QCOMPARE(rows[0][2].toString(), QStringLiteral("primeira, corrigida"));
    QCOMPARE(rows[1][0].toInt(), 3);
    QCOMPARE(rows[1][1].toInt(), 2);
    QCOMPARE(rows[1][2].toString(), QStringLiteral("faturado – nota 123"));
    QCOMPARE(rows[1][3].toDateTime(), when);
    // The database moved the order along with the new movement.
    QCOMPARE(m_db->scalar("select QZ_STATUS from CADORC where LOJA = '01' and ID = 14").toInt(), 3);
}

void TestRestServer::updateLeavesConcurrentChangeUntouched()
{
    RestConnection c;
    connect(c);
    RestQuery q("qryCADORC", &c);
    q.setSQL(kOrders);
    q.ParamByName("status").setAsString("%");
    q.ParamByName("vend").setAsString("%");
    q.setUpdateTableName("CADORC");
    q.setKeyFields({ "LOJA", "ID" });
    q.Open();
    QVERIFY(q.Locate("LOJA;ID", QVariantList { "01", 4 }));
    // Someone else writes the tracking code after our read.
    m_db->execute("update CADORC set QZ_RASTREIO = 'BR123456789BR' where LOJA = '01' and ID = 4");
    q.Edit();
    q.FieldByName("QZ_OBS_RAPIDA").setAsString("cliente pediu urgência");
    q.Post();
    QString error;
    QVERIFY2(q.ApplyUpdates(error), qPrintable(error));
    const auto row
        = m_db->query("select QZ_OBS_RAPIDA, QZ_RASTREIO from CADORC where LOJA = '01' and ID = 4").value(0);
    QCOMPARE(row.value(0).toString(), QStringLiteral("cliente pediu urgência"));
    QCOMPARE(row.value(1).toString(), QStringLiteral("BR123456789BR"));
}

void TestRestServer::refusedBatchIsEmptied()
{
    RestConnection c;
    connect(c);
    RestQuery q("qryCADORC", &c);
    q.setSQL(kOrders);
    q.ParamByName("status").setAsString("%");
    q.ParamByName("vend").setAsString("%");
    q.setUpdateTableName("CADORC");
    q.setKeyFields({ "LOJA", "ID" });
    q.Open();
    const double before = m_db->scalar("select VALOR from CADORC where LOJA = '01' and ID = 3").toDouble();
    QVERIFY(q.Locate("LOJA;ID", QVariantList { "01", 3 }));
    q.Edit();
    q.FieldByName("VALOR").setAsFloat(1.0); // not a column this system may write
    q.Post();
    QString error;
    QVERIFY(!q.ApplyUpdates(error));
    QVERIFY2(error.contains("[PERMISSÃO NEGADA]"), qPrintable(error));
    QCOMPARE(q.MassiveCount(), 0);
    QCOMPARE(q.FieldByName("VALOR").AsFloat(), 1.0); // the row keeps what it shows
    QCOMPARE(m_db->scalar("select VALOR from CADORC where LOJA = '01' and ID = 3").toDouble(), before);
}

void TestRestServer::queryOpenedOnAPoolThread()
{
    RestConnection c;
    connect(c);
    RestQuery q("qryCarteira", &c);
    q.setSQL("select NUMERO, NOME from CADCLI order by NUMERO");
    DataSource source(&q);
    DatasetModel model(&source);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QString failure;
    QFuture<void> task = QtConcurrent::run([&] {
        try {
            q.Open();
        } catch (const std::exception &e) {
            failure = exceptionText(e);
        }
    });
    task.waitForFinished();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCoreApplication::processEvents();
    QCOMPARE(model.rowCount(), q.RecordCount());
    QVERIFY(model.rowCount() > 5);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("0000001"));
}

void TestRestServer::versionEvent()
{
    RestClientPooler pooler;
    pooler.setHost(m_server->host());
    pooler.setPort(m_server->port());
    pooler.setUserName(m_server->login());
    pooler.setPassword(m_server->password());
    ClientEvents events(&pooler);
    QMap<QString, QString> params { { "modulo", "QZCORVASTELA" } };
    QString error;
    QVERIFY2(events.SendEvent("GetVersoes", params, error), qPrintable(error));
    QCOMPARE(params.value("versao"), QStringLiteral("1.0.0.9"));
    QCOMPARE(params.value("link"), QStringLiteral("http://127.0.0.1/x.zip"));
    QCOMPARE(params.value("msg"), QStringLiteral("nova versão"));
    QMap<QString, QString> none;
    QVERIFY(!events.SendEvent("NaoExiste", none, error));
    QVERIFY(!error.isEmpty());
}

// Orders and movements in one request, a quick note typed on an order, posted and saved by the
// after-post handler, then the orders read again.
void TestRestServer::wholeRound()
{
    RestConnection c;
    connect(c);
    RestQuery orders("qryCADORC", &c), movements("qryListaMovOrc", &c);
    // The orders screen's own statements.
    orders.setSQL(storedStatement("qryCADORC"));
    orders.setUpdateTableName("CADORC");
    orders.setKeyFields({ "LOJA", "ID" });
    orders.addField("VALOR", FieldType::Double).setDisplayFormat("#,##0.00");
    movements.setSQL(storedStatement("qryListaMovOrc"));
    movements.setUpdateTableName("QZ_MOVORC");
    movements.setKeyFields({ "LOJA", "CODIGO_ORCAMENTO", "TIPO" });
    QString saveError;
    int saves = 0;
    orders.AfterPost = [&](Dataset &d) {
        auto &q = static_cast<RestQuery &>(d);
        if (q.MassiveCount() <= 0)
            return;
        ++saves;
        q.ApplyUpdates(saveError);
    };
    DataSource dsOrders(&orders);
    DatasetModel model(&dsOrders);

    for (RestQuery *q : { &orders, &movements }) {
        q->Close();
        q->ParamByName("status").setAsString("%");
        q->ParamByName("vend").setAsString("%");
    }
    bool error = false;
    QString text;
    c.OpenDatasets({ &movements, &orders }, error, text);
    QVERIFY2(!error, qPrintable(text));
    QCOMPARE(model.rowCount(), orders.RecordCount());
    QVERIFY(orders.Locate("LOJA;ID", QVariantList { "01", 6 }));
    QCOMPARE(movements.Locate("LOJA;CODIGO_ORCAMENTO", QVariantList { "01", 6 }), true);

    const int row = orders.currentRow();
    const int column = model.columnOf("QZ_OBS_RAPIDA");
    QVERIFY(model.setData(model.index(row, column), QStringLiteral("retirar na loja")));
    orders.Post();
    QCOMPARE(saves, 1);
    QVERIFY2(saveError.isEmpty(), qPrintable(saveError));
    QCOMPARE(orders.MassiveCount(), 0);
    orders.Post(); // nothing pending: nothing sent
    QCOMPARE(saves, 1);

    orders.Refresh();
    QCOMPARE(orders.FieldByName("ID").AsInteger(), 6);
    QCOMPARE(orders.FieldByName("QZ_OBS_RAPIDA").AsString(), QStringLiteral("retirar na loja"));
    QCOMPARE(model.data(model.index(orders.currentRow(), column)).toString(),
             QStringLiteral("retirar na loja"));
    QCOMPARE(m_db->scalar("select QZ_OBS_RAPIDA from CADORC where LOJA = '01' and ID = 6").toString(),
             QStringLiteral("retirar na loja"));
}

// A workstation whose address has used up its connections reads why, in Portuguese, rather than
// a transport failure.
void TestRestServer::fullServerIsToldFromABrokenNetwork()
{
    TestServer server(QStringList { m_db->selector() }, {}, QStringLiteral("connections_per_address = 1\n"));
    server.start();
    QTcpSocket held;
    held.connectToHost(server.host(), server.port());
    QVERIFY(held.waitForConnected(10000));
    RestConnection c;
    c.setPoolerService(server.host());
    c.setPoolerPort(server.port());
    c.setLogin(server.login());
    c.setPassword(server.password());
    c.setWelcomeMessage(m_db->selector());
    QString text;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            try {
                c.read(QStringLiteral("select 1 from rdb$database"), Params());
            } catch (const Exception &e) {
                text = e.message();
            }
            return !text.isEmpty();
        }(),
        10000);
    QVERIFY2(text.startsWith(QStringLiteral("O servidor de dados já atende o máximo de 1 conexões deste endereço")),
             qPrintable(text));
    QVERIFY(!text.contains(u"Socket"));
    // Refused again and again, each time on a new connection while the refused one may not be
    // cleaned up yet on another of the server's threads: still the answer, never a reset.
    for (int i = 0; i < 40; ++i) {
        QString again;
        try {
            c.read(QStringLiteral("select 1 from rdb$database"), Params());
        } catch (const Exception &e) {
            again = e.message();
        }
        QVERIFY2(again.startsWith(QStringLiteral("O servidor de dados já atende o máximo de 1 conexões")),
                 qPrintable(QStringLiteral("try %1: %2").arg(i).arg(again)));
    }
    held.abort();
    // Once the server has seen the held connection go, the place is free again.
    QDeadlineTimer deadline(10000);
    QString last;
    for (;;) {
        try {
            QCOMPARE(c.read(QStringLiteral("select 1 from rdb$database"), Params()).rowCount(), 1);
            break;
        } catch (const Exception &e) {
            last = e.message();
        }
        QVERIFY2(!deadline.hasExpired(), qPrintable(last));
        QThread::msleep(50);
    }
}

QTEST_MAIN(TestRestServer)
#include "tst_restserver.moc"
