// The data server as its clients see it: the real corvastela-server binary on a loopback port,
// a fresh Firebird database per test, HTTP requests of the wire protocol.

#include "serverclient.h"

#include "db/fbclient/fbclient.h"
#include "support/firebirdenv.h"
#include "support/testserver.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString pooler = QStringLiteral("TServerMethodDM.RESTDWPoolerDB1");
const QString dbMarker = QStringLiteral("[FireDAC][Phys][FB]");
const QString refusalMarker = QStringLiteral("[PERMISSÃO NEGADA]");

QString sourceFile(const QString &name)
{
    QFile f(QStringLiteral(CORV_SOURCE_DIR "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(name));
    return QString::fromUtf8(f.readAll());
}

// A fresh database with a few orders, their customer and salespeople, and one user; the real
// server opening it embedded; a client.
struct Fixture
{
    explicit Fixture(const QString &extraConfig = {}, const QString &serverSection = {})
    {
        path = dir.filePath(QStringLiteral("vendas.fdb"));
        db = fb::Attachment::create(path);
        db.executeScript(sourceFile(QStringLiteral("db/host-tables.sql")));
        db.executeScript(sourceFile(QStringLiteral("db/schema.sql")));
        db.executeScript(sourceFile(QStringLiteral("db/server-user.sql")));
        exec(QStringLiteral(
            "insert into cadven (numero, nome, e_mail) values ('001', 'MARIA', 'maria@loja')"));
        exec(QStringLiteral("insert into cadven (numero, nome) values ('002', 'JOÃO')"));
        exec(QStringLiteral("insert into cadcli (numero, nome, cpf, fone1, loja) values ('0000001', 'ANA "
                            "SOUZA', '12345678901', '1133334444', '07')"));
        for (int id = 1; id <= 3; ++id) {
            exec(QStringLiteral(
                     "insert into cadorc (loja, id, data, cliente, vend, desconto, pecv, pect, valor, "
                     "operador, "
                     "perdesc, status, id_orc, id_prevenda, gerar_log_pafecf, observacao, frete) values "
                     "('01', ?, ?, '0000001', ?, 10.5, 1, 2, 189.9, 'OP', 2.5, 'A', 0, 0, 'N', ?, null)"),
                 { id, QDateTime(QDate(2026, 12, id), QTime(10, 30, 15, 250)), id == 3 ? "002" : "001",
                   QStringLiteral("observação do pedido %1").arg(id) });
        }
        exec(QStringLiteral("insert into qz_usuarios (idusuario, nome, senha, crm, pedidos, inativo) "
                            "values (1, 'ANA', 'segredo', 'S', 'S', 'N')"));
        server = std::make_unique<TestServer>(QStringList { u'|' + path }, extraConfig, serverSection);
        server->start();
        client = std::make_unique<ServerClient>(*server);
    }

    void exec(const QString &sql, const QVariantList &params = {})
    {
        fb::Transaction tr = db.begin();
        db.execute(tr, sql, params);
        tr.commit();
    }

    QVariant scalar(const QString &sql, const QVariantList &params = {})
    {
        fb::Transaction tr = db.begin({ fb::Access::ReadOnly });
        return db.scalar(tr, sql, params);
    }

    QTemporaryDir dir;
    QString path;
    fb::Attachment db;
    std::unique_ptr<TestServer> server;
    std::unique_ptr<ServerClient> client;
};

QJsonArray column(const QJsonObject &result, int i)
{
    const QJsonObject c = result.value(u"columns").toArray().at(i).toObject();
    return { c.value(u"name"), c.value(u"type"), c.value(u"size") };
}

QJsonArray rows(const QJsonObject &result)
{
    return result.value(u"rows").toArray();
}

QJsonObject change(const QString &kind, const QJsonObject &values, const QJsonObject &old = {})
{
    QJsonObject c { { QStringLiteral("kind"), kind } };
    if (kind != u"delete")
        c.insert(QStringLiteral("values"), values);
    if (kind != u"insert")
        c.insert(QStringLiteral("old"), old);
    return c;
}

QJsonObject orderKey(int id)
{
    return { { QStringLiteral("LOJA"), str(QStringLiteral("01")) }, { QStringLiteral("ID"), integer(id) } };
}

// The old values of an update: the key and what the changed columns held when read.
QJsonObject read(QJsonObject key, const QJsonObject &before)
{
    for (auto it = before.begin(); it != before.end(); ++it)
        key.insert(it.key(), it.value());
    return key;
}

const QJsonObject null = typed(QStringLiteral("null"), QJsonValue());

} // namespace

class TestDataServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useSharedFirebirdConfig(); }

    void checkAnswersWithValidLogin();
    void refusesBadLogins_data();
    void refusesBadLogins();
    void readReturnsColumnsTypesAndRows();
    void readWritesEveryValueExactly_data();
    void readWritesEveryValueExactly();
    void readNamesColumnsAsTheDatabaseDoes();
    void readBindsNamedParameters_data();
    void readBindsNamedParameters();
    void readRefusesWhatIsNotASelect_data();
    void readRefusesWhatIsNotASelect();
    void readDrawsGeneratorValues();
    void multiReadAnswersInOrderInOneSnapshot();
    void multiReadFailsAsAWhole();
    void databaseErrorsCarryFirebirdsText();
    void batchRecordsMovementAndTriggerMovesOrder();
    void batchUpdatesAndDeletesByOldKey();
    void batchIsAllOrNothing_data();
    void batchIsAllOrNothing();
    void updateWritesOnlyChangedColumns();
    void emptyKeyListMeansPrimaryKey();
    void updateFindsTheValuesItRead_data();
    void updateFindsTheValuesItRead();
    void orderTableWithoutPrimaryKeyIsExplained();
    void batchRefusesWhatTheWriteListDoesNotAllow_data();
    void batchRefusesWhatTheWriteListDoesNotAllow();
    void writeListComesFromTheConfig();
    void serverUserHasOnlyItsGrants();
    void badInputGetsAClearAnswer_data();
    void badInputGetsAClearAnswer();
    void bodyOverTheLimitIsRefused();
    void requestsAreRefusedAtTheirHeaders_data();
    void requestsAreRefusedAtTheirHeaders();
    void onlyListedDatabasesOpen();
    void repliesAreDeflatedOnRequest();
    void getVersoesAnswersFromTheConfig();
    void twoClientsAtOnce();
    void answersComeInRequestOrderOnOneConnection();
    void clientThatGoesAwayIsCancelled();
    void logsOneLinePerRequest();
};

void TestDataServer::checkAnswersWithValidLogin()
{
    Fixture f({}, QStringLiteral("max_body = 65536\n"));
    const auto r
        = f.client->post(QStringLiteral("/check"), QJsonObject { { QStringLiteral("pooler"), pooler } });
    QCOMPARE(r.status, 200);
    QCOMPARE(r.json.value(u"ok").toBool(), true);
    QCOMPARE(r.json.value(u"server").toString(), QStringLiteral("corvastela-server"));
    QCOMPARE(r.json.value(u"max_body").toInteger(), 65536);
}

void TestDataServer::refusesBadLogins_data()
{
    QTest::addColumn<bool>("sendLogin");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");

    QTest::newRow("no login") << false << QString() << QString() << "/check" << 401;
    QTest::newRow("wrong password") << true << QString() << "tolvani-2025"
                                    << "/check" << 401;
    QTest::newRow("password prefix") << true << QString() << "tolvani"
                                     << "/check" << 401;
    QTest::newRow("unknown user") << true << "admin"
                                  << "tolvani-2026"
                                  << "/check" << 401;
    QTest::newRow("empty password") << true << QString() << ""
                                    << "/read" << 401;
    QTest::newRow("wrong password on a batch") << true << QString() << "x"
                                               << "/apply" << 401;
}

void TestDataServer::refusesBadLogins()
{
    QFETCH(bool, sendLogin);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, path);
    QFETCH(int, status);
    Fixture f;
    ServerClient::Options o;
    o.login = sendLogin;
    o.user = user;
    o.password = password;
    const QJsonObject body
        = f.client->request({ { QStringLiteral("table"), QStringLiteral("QZ_USUARIOS") },
                              { QStringLiteral("keys"), QJsonArray() },
                              { QStringLiteral("changes"),
                                QJsonArray { change(QStringLiteral("delete"), {},
                                                    { { QStringLiteral("IDUSUARIO"), integer(1) } }) } } });
    const auto r = f.client->post(path, ServerClient::toJson(body), o);
    QCOMPARE(r.status, status);
    QVERIFY(r.error().contains(refusalMarker));
    QVERIFY(!r.error().contains(dbMarker));
    QVERIFY(!r.error().contains(u"Socket"));
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from qz_usuarios")).toInt(), 1);
}

void TestDataServer::readWritesEveryValueExactly_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QJsonValue>("expected");
    QTest::newRow("first date") << "cast('0001-01-01' as date)" << QJsonValue("0001-01-01");
    QTest::newRow("day before the count starts") << "cast('1858-11-16' as date)" << QJsonValue("1858-11-16");
    QTest::newRow("leap day") << "cast('2000-02-29' as date)" << QJsonValue("2000-02-29");
    QTest::newRow("no leap day in 2100")
        << "dateadd(1 day to cast('2100-02-28' as date))" << QJsonValue("2100-03-01");
    QTest::newRow("last date") << "cast('9999-12-31' as date)" << QJsonValue("9999-12-31");
    QTest::newRow("summer time does not move a timestamp")
        << "cast('2018-11-04 00:30:00.000' as timestamp)" << QJsonValue("2018-11-04T00:30:00.000");
    QTest::newRow("timestamp before 1900")
        << "cast('1899-12-30 23:59:59.999' as timestamp)" << QJsonValue("1899-12-30T23:59:59.999");
    QTest::newRow("last millisecond") << "cast('23:59:59.999' as time)" << QJsonValue("23:59:59.999");
    QTest::newRow("char loses its padding") << "cast('ab' as char(6))" << QJsonValue("ab");
    QTest::newRow("char with accents") << "cast('São' as char(5))" << QJsonValue("São");
    QTest::newRow("escapes") << "cast('a\"b\\c' || ascii_char(10) || ascii_char(1) as varchar(10))"
                             << QJsonValue("a\"b\\c\n\x01");
    QTest::newRow("negative numeric") << "cast(-12.345 as numeric(9,3))" << QJsonValue(-12.345);
    QTest::newRow("smallint") << "cast(-32768 as smallint)" << QJsonValue(-32768);
    QTest::newRow("boolean") << "(1 = 1)" << QJsonValue(1);
    QTest::newRow("null") << "cast(null as date)" << QJsonValue(QJsonValue::Null);
}

void TestDataServer::readWritesEveryValueExactly()
{
    QFETCH(QString, expression);
    QFETCH(QJsonValue, expected);
    Fixture f;
    const auto r = f.client->read(QStringLiteral("select %1 as v from rdb$database").arg(expression));
    QCOMPARE(r.status, 200);
    QCOMPARE(rows(r.json.value(u"result").toObject()).at(0).toArray().at(0), expected);
}

void TestDataServer::readReturnsColumnsTypesAndRows()
{
    Fixture f;
    f.exec(QStringLiteral("insert into qz_movorc (loja, codigo_orcamento, tipo, idusuario, data_hora, obs) "
                          "values ('01', 2, 1, 1, '2026-12-05 08:09:10.123', 'pago via PIX')"));
    f.exec(QStringLiteral("update cadorc set qz_xml = ? where id = 1"),
           { QByteArray("<nfe>\x01\xff</nfe>", 12) });
    const auto r = f.client->read(QStringLiteral(
        "select o.loja, o.id, o.data, o.valor, o.perdesc, o.observacao, o.qz_xml, o.frete, "
        "cast(o.data as date) as dia, cast(o.data as time) as hora, cast(o.valor as numeric(15,2)) as preco, "
        "cast(o.id as bigint) as grande, o.qz_status "
        "from cadorc o where o.id = 1"));
    QCOMPARE(r.status, 200);
    const QJsonObject result = r.json.value(u"result").toObject();
    const QList<QJsonArray> expected { { "LOJA", "string", 2 },      { "ID", "integer", 0 },
                                       { "DATA", "timestamp", 0 },   { "VALOR", "double", 0 },
                                       { "PERDESC", "float", 0 },    { "OBSERVACAO", "memo", 0 },
                                       { "QZ_XML", "blob", 0 },      { "FRETE", "double", 0 },
                                       { "DIA", "date", 0 },         { "HORA", "time", 0 },
                                       { "PRECO", "double", 0 },     { "GRANDE", "integer", 0 },
                                       { "QZ_STATUS", "integer", 0 } };
    QCOMPARE(result.value(u"columns").toArray().size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(column(result, i), expected[i]);
    QCOMPARE(rows(result).size(), 1);
    const QJsonArray row = rows(result).at(0).toArray();
    QCOMPARE(row.at(0).toString(), QStringLiteral("01"));
    QCOMPARE(row.at(1).toInteger(), 1);
    QCOMPARE(row.at(2).toString(), QStringLiteral("2026-12-01T10:30:15.250"));
    QCOMPARE(row.at(3).toDouble(), 189.9);
    QCOMPARE(row.at(4).toDouble(), 2.5);
    QCOMPARE(row.at(5).toString(), QStringLiteral("observação do pedido 1"));
    QCOMPARE(QByteArray::fromBase64(row.at(6).toString().toLatin1()), QByteArray("<nfe>\x01\xff</nfe>", 12));
    QVERIFY(row.at(7).isNull());
    QCOMPARE(row.at(8).toString(), QStringLiteral("2026-12-01"));
    QCOMPARE(row.at(9).toString(), QStringLiteral("10:30:15.250"));
    QCOMPARE(row.at(10).toDouble(), 189.9);
    QCOMPARE(row.at(12).toInteger(), 0);

    // Memo through a read of the movement, and an empty result keeps its columns.
    const auto m = f.client->read(QStringLiteral("select obs, data_hora from qz_movorc"));
    QCOMPARE(rows(m.json.value(u"result").toObject()).at(0).toArray().at(0).toString(),
             QStringLiteral("pago via PIX"));
    QCOMPARE(rows(m.json.value(u"result").toObject()).at(0).toArray().at(1).toString(),
             QStringLiteral("2026-12-05T08:09:10.123"));
    const auto empty = f.client->read(QStringLiteral("select nome, idusuario from qz_usuarios where 1 = 0"));
    QCOMPARE(empty.status, 200);
    QCOMPARE(column(empty.json.value(u"result").toObject(), 0), (QJsonArray { "NOME", "string", 20 }));
    QCOMPARE(rows(empty.json.value(u"result").toObject()).size(), 0);
}

void TestDataServer::readNamesColumnsAsTheDatabaseDoes()
{
    Fixture f;
    const auto r = f.client->read(
        QStringLiteral(
            "select o.loja, c.loja, o.id as codigo, case o.vend when '001' then 'Um' end as \"_tipo\", "
            "o.valor + o.desconto as valor_bruto, c.nome as \"Cliente\" "
            "from cadorc o inner join cadcli c on o.cliente = c.numero where o.id = :id"),
        { { QStringLiteral("id"), integer(2) } });
    QCOMPARE(r.status, 200);
    const QJsonObject result = r.json.value(u"result").toObject();
    QStringList names;
    for (const QJsonValue &c : result.value(u"columns").toArray())
        names << c.toObject().value(u"name").toString();
    QCOMPARE(names, (QStringList { "LOJA", "LOJA", "CODIGO", "_tipo", "VALOR_BRUTO", "Cliente" }));
    const QJsonArray row = rows(result).at(0).toArray();
    QCOMPARE(row.at(0).toString(), QStringLiteral("01"));
    QCOMPARE(row.at(1).toString(), QStringLiteral("07"));
    QCOMPARE(row.at(3).toString(), QStringLiteral("Um"));
    QCOMPARE(row.at(4).toDouble(), 200.4);
}

void TestDataServer::readBindsNamedParameters_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QJsonObject>("params");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("rowCount");

    const QString orders
        = QStringLiteral("select o.id from cadorc o where o.qz_status like :status and o.vend like :vend");
    QTest::newRow("all statuses with %")
        << orders << QJsonObject { { "status", str("%") }, { "vend", str("%") } } << 200 << 3;
    QTest::newRow("integer against like")
        << orders << QJsonObject { { "status", integer(0) }, { "vend", str("002") } } << 200 << 1;
    QTest::newRow("names without case")
        << orders << QJsonObject { { "STATUS", str("%") }, { "Vend", str("001") } } << 200 << 2;
    QTest::newRow("one name twice") << "select id from cadorc where id = :id or id = :id + 1"
                                    << QJsonObject { { "id", integer(2) } } << 200 << 2;
    QTest::newRow("colon in a string and a comment")
        << "select id from cadorc where observacao <> ':x' /* :y */ and id = :id -- :z\n"
        << QJsonObject { { "id", integer(1) } } << 200 << 1;
    QTest::newRow("timestamp") << "select id from cadorc where data between :ini and :fim"
                               << QJsonObject { { "ini", typed("timestamp", "2026-12-02T00:00:00.000") },
                                                { "fim", typed("timestamp", "2026-12-03T10:30:15.250") } }
                               << 200 << 2;
    QTest::newRow("date") << "select id from cadorc where cast(data as date) = :d"
                          << QJsonObject { { "d", typed("date", "2026-12-03") } } << 200 << 1;
    QTest::newRow("double") << "select id from cadorc where valor > :v"
                            << QJsonObject { { "v", typed("double", 189.5) } } << 200 << 3;
    QTest::newRow("null matches nothing") << "select id from cadorc where vend = :v"
                                          << QJsonObject { { "v", typed("null", QJsonValue()) } } << 200 << 0;
    QTest::newRow("extra parameter ignored")
        << "select id from cadorc where id = :id"
        << QJsonObject { { "id", integer(3) }, { "other", integer(1) } } << 200 << 1;
    QTest::newRow("missing parameter") << orders << QJsonObject { { "status", str("%") } } << 400 << -1;
    QTest::newRow("integer with fraction") << "select id from cadorc where id = :id"
                                           << QJsonObject { { "id", typed("integer", 1.5) } } << 400 << -1;
    QTest::newRow("string given a number") << "select id from cadorc where vend = :v"
                                           << QJsonObject { { "v", typed("string", 1) } } << 400 << -1;
    QTest::newRow("bad date") << "select id from cadorc where data > :d"
                              << QJsonObject { { "d", typed("date", "01/12/2026") } } << 400 << -1;
    QTest::newRow("bad timestamp") << "select id from cadorc where data > :d"
                                   << QJsonObject { { "d", typed("timestamp", "2026-12-01 10:00") } } << 400
                                   << -1;
    QTest::newRow("unknown type") << "select id from cadorc where id = :id"
                                  << QJsonObject { { "id", typed("money", 1) } } << 400 << -1;
    QTest::newRow("untyped value") << "select id from cadorc where id = :id" << QJsonObject { { "id", 1 } }
                                   << 400 << -1;
    QTest::newRow("bad base64") << "select id from cadorc where qz_xml = :x"
                                << QJsonObject { { "x", typed("blob", "***") } } << 400 << -1;
}

void TestDataServer::readBindsNamedParameters()
{
    QFETCH(QString, sql);
    QFETCH(QJsonObject, params);
    QFETCH(int, status);
    QFETCH(int, rowCount);
    Fixture f;
    const auto r = f.client->read(sql, params);
    QVERIFY2(r.status == status, qPrintable(QString::fromUtf8(r.body)));
    if (status == 200) {
        QCOMPARE(rows(r.json.value(u"result").toObject()).size(), rowCount);
    } else {
        QCOMPARE(r.json.value(u"ok").toBool(true), false);
        QVERIFY(!r.error().isEmpty());
        QVERIFY(!r.error().contains(dbMarker));
    }
}

void TestDataServer::readRefusesWhatIsNotASelect_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("update") << "update qz_usuarios set senha = 'x'";
    QTest::newRow("delete") << "delete from qz_usuarios";
    QTest::newRow("insert") << "insert into qz_usuarios (idusuario, nome, senha) values (9, 'EVA', 'x')";
    QTest::newRow("execute block") << "execute block as begin update qz_usuarios set senha = 'x'; end";
    QTest::newRow("ddl") << "drop table qz_usuarios";
    QTest::newRow("generator set") << "set generator gen_qz_usuarios_id to 100";
    QTest::newRow("selectable block") << "execute block returns (n varchar(20)) as begin for execute "
                                         "statement 'select nome from qz_usuarios' "
                                         "on external data source '/tmp/outra.fdb' into :n do suspend; end";
    QTest::newRow("block after a comment")
        << "/* leitura */ EXECUTE\n BLOCK returns (x int) as begin x = 1; suspend; end";
}

void TestDataServer::readRefusesWhatIsNotASelect()
{
    QFETCH(QString, sql);
    Fixture f;
    for (const QString &path : { QStringLiteral("/read"), QStringLiteral("/multiread") }) {
        const QJsonObject statement { { QStringLiteral("sql"), sql } };
        const auto r = path == u"/read"
            ? f.client->read(sql)
            : f.client->post(
                path,
                f.client->request(
                    { { QStringLiteral("statements"),
                        QJsonArray { QJsonObject { { QStringLiteral("sql"),
                                                     QStringLiteral("select 1 from rdb$database") } },
                                     statement } } }));
        QCOMPARE(r.status, 403);
        QVERIFY(r.error().startsWith(refusalMarker));
        QVERIFY(!r.error().contains(dbMarker));
    }
    QCOMPARE(f.scalar(QStringLiteral("select senha from qz_usuarios where idusuario = 1")).toString(),
             QStringLiteral("segredo"));
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from qz_usuarios")).toInt(), 1);
    QCOMPARE(f.scalar(QStringLiteral("select gen_id(gen_qz_usuarios_id, 0) from rdb$database")).toInt(), 0);
}

void TestDataServer::readDrawsGeneratorValues()
{
    // New user keys are drawn through the read path; generators stand outside transactions.
    Fixture f;
    const QString draw = QStringLiteral("select gen_id(GEN_QZ_USUARIOS_ID, 1) from rdb$database ");
    const auto first = f.client->read(draw);
    QVERIFY2(first.status == 200, qPrintable(QString::fromUtf8(first.body)));
    QCOMPARE(column(first.json.value(u"result").toObject(), 0).at(0).toString(), QStringLiteral("GEN_ID"));
    const auto second = f.client->read(draw);
    QCOMPARE(rows(first.json.value(u"result").toObject()).at(0).toArray().at(0).toInteger(), 1);
    QCOMPARE(rows(second.json.value(u"result").toObject()).at(0).toArray().at(0).toInteger(), 2);
}

void TestDataServer::multiReadAnswersInOrderInOneSnapshot()
{
    Fixture f;
    f.exec(QStringLiteral("insert into qz_movorc (loja, codigo_orcamento, tipo, idusuario, data_hora) values "
                          "('01', 1, 1, 1, '2026-12-04 09:00')"));
    const QJsonArray statements {
        QJsonObject { { "sql",
                        "SELECT m.*, u.nome FROM qz_movorc m inner join cadorc o on m.loja = o.loja and "
                        "m.codigo_orcamento = o.id, "
                        "qz_usuarios u WHERE u.idusuario = m.idusuario and o.qz_status like :status and "
                        "o.vend like :vend" },
                      { "params", QJsonObject { { "status", str("%") }, { "vend", str("%") } } } },
        QJsonObject { { "sql",
                        "select o.loja, o.id, o.qz_status from cadorc o where o.qz_status like :status and "
                        "o.vend like :vend order by o.id" },
                      { "params", QJsonObject { { "status", str("%") }, { "vend", str("001") } } } },
        QJsonObject { { "sql", "select count(*) as qte from cadorc" } }
    };
    const auto r = f.client->post(QStringLiteral("/multiread"),
                                  f.client->request({ { QStringLiteral("statements"), statements } }));
    QVERIFY2(r.status == 200, qPrintable(QString::fromUtf8(r.body)));
    const QJsonArray results = r.json.value(u"results").toArray();
    QCOMPARE(results.size(), 3);
    QCOMPARE(rows(results[0].toObject()).size(), 1);
    QCOMPARE(column(results[0].toObject(), 6).at(0).toString(), QStringLiteral("NOME"));
    QCOMPARE(rows(results[1].toObject()).size(), 2);
    QCOMPARE(rows(results[1].toObject()).at(0).toArray().at(2).toInteger(), 1); // moved by the trigger
    QCOMPARE(rows(results[2].toObject()).at(0).toArray().at(0).toInteger(), 3);
}

void TestDataServer::multiReadFailsAsAWhole()
{
    Fixture f;
    const QJsonArray statements { QJsonObject { { "sql", "select id from cadorc" } },
                                  QJsonObject { { "sql", "select nothing from nowhere" } } };
    const auto r = f.client->post(QStringLiteral("/multiread"),
                                  f.client->request({ { QStringLiteral("statements"), statements } }));
    QCOMPARE(r.status, 500);
    QCOMPARE(r.json.value(u"ok").toBool(true), false);
    QVERIFY(!r.json.contains(u"results"));
    QVERIFY(r.error().startsWith(dbMarker));
    QVERIFY(r.error().contains(u"NOWHERE"));
    const auto empty = f.client->post(QStringLiteral("/multiread"),
                                      f.client->request({ { QStringLiteral("statements"), QJsonArray() } }));
    QCOMPARE(empty.status, 400);
}

void TestDataServer::databaseErrorsCarryFirebirdsText()
{
    Fixture f;
    const auto syntax = f.client->read(QStringLiteral("select from where"));
    QCOMPARE(syntax.status, 500);
    QVERIFY(syntax.error().startsWith(dbMarker));
    QVERIFY(syntax.error().contains(u"Token unknown"));
    QVERIFY(!syntax.error().contains(refusalMarker));
    // The server goes on answering on the same worker.
    QCOMPARE(f.client->read(QStringLiteral("select id from cadorc")).status, 200);
}

void TestDataServer::batchRecordsMovementAndTriggerMovesOrder()
{
    Fixture f;
    const auto r = f.client->apply(QStringLiteral("QZ_MOVORC"), { "LOJA", "CODIGO_ORCAMENTO", "TIPO" },
                                   { change("insert",
                                            { { "LOJA", str("01") },
                                              { "CODIGO_ORCAMENTO", integer(2) },
                                              { "TIPO", integer(3) },
                                              { "IDUSUARIO", integer(1) },
                                              { "DATA_HORA", typed("timestamp", "2026-12-10T14:15:16.170") },
                                              { "OBS", str("nota fiscal emitida ✓") } }) });
    QVERIFY2(r.status == 200, qPrintable(QString::fromUtf8(r.body)));
    QCOMPARE(r.json.value(u"applied").toInteger(), 1);

    const auto order = f.client->read(
        QStringLiteral(
            "select qz_status, qz_idusuario, qz_data_hora from cadorc where loja = :loja and id = :id"),
        { { "loja", str("01") }, { "id", integer(2) } });
    const QJsonArray row = rows(order.json.value(u"result").toObject()).at(0).toArray();
    QCOMPARE(row, (QJsonArray { 3, 1, "2026-12-10T14:15:16.170" }));
    const auto movement
        = f.client->read(QStringLiteral("select obs from qz_movorc where codigo_orcamento = 2"));
    QCOMPARE(rows(movement.json.value(u"result").toObject()).at(0).toArray().at(0).toString(),
             QStringLiteral("nota fiscal emitida ✓"));
}

void TestDataServer::batchUpdatesAndDeletesByOldKey()
{
    // Deleting is granted here; the default list grants it nowhere.
    Fixture f(QStringLiteral("[delete]\nQZ_MOVORC = yes\n"));
    f.exec(QStringLiteral("grant delete on qz_movorc to user CORV_SERVIDOR"));
    f.exec(QStringLiteral(
        "insert into qz_movorc (loja, codigo_orcamento, tipo, idusuario) values ('01', 1, 1, 1)"));
    f.exec(QStringLiteral(
        "insert into qz_movorc (loja, codigo_orcamento, tipo, idusuario) values ('01', 1, 2, 1)"));
    const QStringList keys { "LOJA", "CODIGO_ORCAMENTO", "TIPO" };
    const auto key = [](int tipo) {
        return QJsonObject { { "LOJA", str("01") },
                             { "CODIGO_ORCAMENTO", integer(1) },
                             { "TIPO", integer(tipo) } };
    };
    const auto r = f.client->apply(
        QStringLiteral("qz_movorc"), keys,
        { change("update", { { "OBS", str("conferido") } }, read(key(1), { { "OBS", null } })),
          change("update", { { "TIPO", integer(4) } }, key(2)), // the key itself changes
          change("delete", {}, key(1)) });
    QVERIFY2(r.status == 200, qPrintable(QString::fromUtf8(r.body)));
    QCOMPARE(r.json.value(u"applied").toInteger(), 3);
    QCOMPARE(f.scalar(QStringLiteral("select list(tipo) from qz_movorc")).toString(), QStringLiteral("4"));

    // QZ_USUARIOS: a new user, then a change of the same user in a later batch.
    const auto insert = f.client->apply(QStringLiteral("QZ_USUARIOS"), { "IDUSUARIO" },
                                        { change("insert",
                                                 { { "IDUSUARIO", integer(7) },
                                                   { "NOME", str("BRUNO") },
                                                   { "SENHA", str("abc") },
                                                   { "INATIVO", str("N") },
                                                   { "CODVENDEDOR", typed("null", QJsonValue()) } }) });
    QCOMPARE(insert.status, 200);
    const auto update = f.client->apply(QStringLiteral("QZ_USUARIOS"), { "IDUSUARIO" },
                                        { change("update", { { "INATIVO", str("S") } },
                                                 { { "IDUSUARIO", integer(7) }, { "INATIVO", str("N") } }) });
    QCOMPARE(update.status, 200);
    QCOMPARE(
        f.scalar(QStringLiteral("select nome || inativo from qz_usuarios where idusuario = 7")).toString(),
        QStringLiteral("BRUNOS"));
}

void TestDataServer::batchIsAllOrNothing_data()
{
    QTest::addColumn<QJsonArray>("changes");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("marker");

    const QJsonObject good = change("insert",
                                    { { "LOJA", str("01") },
                                      { "CODIGO_ORCAMENTO", integer(3) },
                                      { "TIPO", integer(1) },
                                      { "IDUSUARIO", integer(1) } });
    const QJsonObject missingRow = change("update", { { "OBS", str("x") } },
                                          { { "LOJA", str("01") },
                                            { "CODIGO_ORCAMENTO", integer(99) },
                                            { "TIPO", integer(1) },
                                            { "OBS", null } });
    const QJsonObject missingDelete = change(
        "delete", {}, { { "LOJA", str("02") }, { "CODIGO_ORCAMENTO", integer(3) }, { "TIPO", integer(1) } });
    const QJsonObject duplicate = good;
    const QJsonObject notNull = change(
        "insert", { { "LOJA", str("01") }, { "CODIGO_ORCAMENTO", integer(3) }, { "TIPO", integer(2) } });

    QTest::newRow("update finds no row") << QJsonArray { good, missingRow } << 409 << QString();
    QTest::newRow("delete finds no row") << QJsonArray { good, missingDelete } << 409 << QString();
    QTest::newRow("duplicate key") << QJsonArray { good, duplicate } << 500 << dbMarker;
    QTest::newRow("not null violated") << QJsonArray { good, notNull } << 500 << dbMarker;
    QTest::newRow("unknown column") << QJsonArray {
        good, change("insert", { { "LOJA", str("01") }, { "NOPE", integer(1) } })
    } << 500 << dbMarker;
    QTest::newRow("bad value later in the batch")
        << QJsonArray { good, change("insert", { { "LOJA", typed("date", "ontem") } }) } << 400 << QString();
}

void TestDataServer::batchIsAllOrNothing()
{
    QFETCH(QJsonArray, changes);
    QFETCH(int, status);
    QFETCH(QString, marker);
    Fixture f(QStringLiteral("[delete]\nQZ_MOVORC = yes\n"));
    f.exec(QStringLiteral("grant delete on qz_movorc to user CORV_SERVIDOR"));
    const auto r
        = f.client->apply(QStringLiteral("QZ_MOVORC"), { "LOJA", "CODIGO_ORCAMENTO", "TIPO" }, changes);
    QVERIFY2(r.status == status, qPrintable(QString::fromUtf8(r.body)));
    QCOMPARE(r.json.value(u"ok").toBool(true), false);
    if (!marker.isEmpty())
        QVERIFY(r.error().startsWith(marker));
    else
        QVERIFY(!r.error().contains(dbMarker) && !r.error().contains(refusalMarker));
    // Neither the first insert nor what its trigger did is left behind.
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from qz_movorc")).toInt(), 0);
    QCOMPARE(f.scalar(QStringLiteral("select qz_status from cadorc where id = 3")).toInt(), 0);
}

void TestDataServer::updateWritesOnlyChangedColumns()
{
    Fixture f;
    // Another workstation changes the tracking code after this client read the order.
    f.exec(QStringLiteral(
        "update cadorc set qz_rastreio = 'BR123456789XX', qz_obs_rapida = 'antes' where id = 1"));
    const auto r = f.client->apply(QStringLiteral("CADORC"), { "LOJA", "ID" },
                                   { change("update", { { "QZ_OBS_RAPIDA", str("ligar amanhã") } },
                                            read(orderKey(1), { { "QZ_OBS_RAPIDA", str("antes") } })) });
    QVERIFY2(r.status == 200, qPrintable(QString::fromUtf8(r.body)));
    QCOMPARE(f.scalar(QStringLiteral("select qz_obs_rapida from cadorc where id = 1")).toString(),
             QStringLiteral("ligar amanhã"));
    QCOMPARE(f.scalar(QStringLiteral("select qz_rastreio from cadorc where id = 1")).toString(),
             QStringLiteral("BR123456789XX"));
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from cadorc where qz_obs_rapida is not null")).toInt(),
             1);
}

void TestDataServer::updateFindsTheValuesItRead_data()
{
    // A row as the client read it: NOTA 'ligar' (CHAR(10)), PRECO 10.50 (NUMERIC(15,2)), OBS
    // null; the client changes the column and says what it held.
    QTest::addColumn<QString>("column");
    QTest::addColumn<QJsonObject>("before");
    QTest::addColumn<QJsonObject>("after");
    QTest::addColumn<int>("status");
    QTest::newRow("char read without its padding") << "NOTA" << str("ligar") << str("feito") << 200;
    QTest::newRow("numeric read as a double")
        << "PRECO" << typed("double", 10.5) << typed("double", 12) << 200;
    QTest::newRow("null read") << "OBS" << null << str("x") << 200;
    QTest::newRow("changed by someone else") << "NOTA" << str("outra") << str("feito") << 409;
    QTest::newRow("numeric changed by someone else")
        << "PRECO" << typed("double", 10.49) << typed("double", 12) << 409;
    QTest::newRow("null no more") << "OBS" << str("x") << str("y") << 409;
}

void TestDataServer::updateFindsTheValuesItRead()
{
    QFETCH(QString, column);
    QFETCH(QJsonObject, before);
    QFETCH(QJsonObject, after);
    QFETCH(int, status);
    Fixture f(QStringLiteral("[write]\nNOTAS = NOTA, PRECO, OBS\n"));
    f.exec(QStringLiteral("create table notas (id integer not null primary key, nota char(10), "
                          "preco numeric(15,2), obs varchar(20))"));
    f.exec(QStringLiteral("insert into notas values (1, 'ligar', 10.50, null)"));
    f.exec(QStringLiteral("grant select, update on notas to user CORV_SERVIDOR"));
    const auto r = f.client->apply(
        QStringLiteral("NOTAS"), { "ID" },
        { change("update", { { column, after } }, { { "ID", integer(1) }, { column, before } }) });
    QVERIFY2(r.status == status, qPrintable(QString::fromUtf8(r.body)));
    const int untouched = f.scalar(QStringLiteral("select count(*) from notas where nota = 'ligar' and "
                                                  "preco = 10.5 and obs is null"))
                              .toInt();
    QCOMPARE(untouched, status == 200 ? 0 : 1);
    if (status == 409)
        QVERIFY2(r.error().contains(u"alterado ou excluído por outro usuário"), qPrintable(r.error()));

    // The value read must come with the update.
    const auto blind = f.client->apply(QStringLiteral("NOTAS"), { "ID" },
                                       { change("update", { { column, after } }, { { "ID", integer(1) } }) });
    QCOMPARE(blind.status, 400);
}

void TestDataServer::emptyKeyListMeansPrimaryKey()
{
    Fixture f;
    const QByteArray xml("<?xml version=\"1.0\"?><nfeProc>ç</nfeProc>");
    const auto r = f.client->apply(
        QStringLiteral("CADORC"), {},
        { change("update",
                 { { "QZ_XML", typed("blob", QString::fromLatin1(xml.toBase64())) },
                   { "QZ_CHAVE_NFE", str("35261212345678000190550010000012341000012345") } },
                 read(orderKey(2), { { "QZ_XML", null }, { "QZ_CHAVE_NFE", null } })) });
    QVERIFY2(r.status == 200, qPrintable(QString::fromUtf8(r.body)));
    QCOMPARE(f.scalar(QStringLiteral("select qz_xml from cadorc where id = 2")).toByteArray(), xml);
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from cadorc where qz_xml is not null")).toInt(), 1);

    // The old values must hold every primary key column.
    const auto partial
        = f.client->apply(QStringLiteral("CADORC"), {},
                          { change("update", { { "QZ_CHAVE_NFE", str("1") } }, { { "ID", integer(2) } }) });
    QCOMPARE(partial.status, 400);
    QVERIFY(partial.error().contains(u"LOJA"));
}

void TestDataServer::orderTableWithoutPrimaryKeyIsExplained()
{
    // A store's orders table without the key the NF-e save relies on.
    Fixture f;
    f.exec(QStringLiteral("alter table cadorc drop constraint pk_cadorc"));
    const auto r = f.client->apply(QStringLiteral("CADORC"), {},
                                   { change("update", { { "QZ_CHAVE_NFE", str("1") } }, orderKey(2)) });
    QCOMPARE(r.status, 400);
    QVERIFY2(r.error().contains(u"needs one on (LOJA, ID)"), qPrintable(r.error()));
    QVERIFY(f.scalar(QStringLiteral("select qz_chave_nfe from cadorc where id = 2")).isNull());
}

void TestDataServer::batchRefusesWhatTheWriteListDoesNotAllow_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QJsonArray>("changes");
    QTest::addColumn<int>("status");

    QTest::newRow("order status") << "CADORC"
                                  << QJsonArray { change("update", { { "QZ_STATUS", integer(5) } },
                                                         orderKey(1)) }
                                  << 403;
    QTest::newRow("order value among allowed ones")
        << "CADORC"
        << QJsonArray { change("update", { { "QZ_RASTREIO", str("X") }, { "VALOR", typed("double", 0.01) } },
                               orderKey(1)) }
        << 403;
    QTest::newRow("allowed change, then a refused one")
        << "CADORC"
        << QJsonArray { change("update", { { "QZ_RASTREIO", str("X") } }, orderKey(1)),
                        change("update", { { "QZ_USUARIO", integer(1) } }, orderKey(1)) }
        << 403;
    QTest::newRow("deleting an order") << "CADORC" << QJsonArray { change("delete", {}, orderKey(1)) } << 403;
    QTest::newRow("host table") << "CADCLI"
                                << QJsonArray { change("update", { { "NOME", str("X") } },
                                                       { { "NUMERO", str("0000001") } }) }
                                << 403;
    QTest::newRow("system table") << "RDB$DATABASE"
                                  << QJsonArray { change("delete", {},
                                                         { { "RDB$RELATION_ID", integer(1) } }) }
                                  << 403;
    QTest::newRow("quoted name") << "CADORC\" set valor = 0 --"
                                 << QJsonArray { change("update", { { "QZ_RASTREIO", str("X") } },
                                                        orderKey(1)) }
                                 << 403;
    QTest::newRow("column name with SQL")
        << "QZ_USUARIOS"
        << QJsonArray { change("update", { { "SENHA\" = 'x', \"NOME", str("X") } },
                               { { "IDUSUARIO", integer(1) } }) }
        << 400;
}

void TestDataServer::batchRefusesWhatTheWriteListDoesNotAllow()
{
    QFETCH(QString, table);
    QFETCH(QJsonArray, changes);
    QFETCH(int, status);
    Fixture f;
    const auto r = f.client->apply(table, {}, changes);
    QVERIFY2(r.status == status, qPrintable(QString::fromUtf8(r.body)));
    if (status == 403) {
        QVERIFY(r.error().startsWith(refusalMarker));
        QVERIFY(!r.error().contains(dbMarker));
    }
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from cadorc where qz_rastreio is not null or valor <> "
                                     "189.9 or qz_status <> 0"))
                 .toInt(),
             0);
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from cadorc")).toInt(), 3);
    QCOMPARE(f.scalar(QStringLiteral("select nome || senha from qz_usuarios")).toString(),
             QStringLiteral("ANAsegredo"));
    QCOMPARE(f.scalar(QStringLiteral("select nome from cadcli")).toString(), QStringLiteral("ANA SOUZA"));
}

void TestDataServer::serverUserHasOnlyItsGrants()
{
    // The config allows more than the database grants: the database has the last word.
    Fixture f(QStringLiteral("[write]\nCADCLI = NOME\n"));
    f.exec(QStringLiteral("create table segredo (x integer)"));
    const auto write
        = f.client->apply(QStringLiteral("CADCLI"), {},
                          { change("update", { { "NOME", str("X") } },
                                   { { "NUMERO", str("0000001") }, { "NOME", str("ANA SOUZA") } }) });
    QCOMPARE(write.status, 500);
    QVERIFY2(write.error().contains(u"no permission"), qPrintable(write.error()));
    QCOMPARE(f.scalar(QStringLiteral("select nome from cadcli")).toString(), QStringLiteral("ANA SOUZA"));
    const auto secret = f.client->read(QStringLiteral("select x from segredo"));
    QCOMPARE(secret.status, 500);
    QVERIFY(secret.error().contains(u"no permission"));

    // Other attachments (this test's own) and the logins of the database server are out of reach.
    const auto attachments
        = f.client->read(QStringLiteral("select count(*) from mon$attachments where mon$user = 'SYSDBA'"));
    QCOMPARE(rows(attachments.json.value(u"result").toObject()).at(0).toArray().at(0).toInteger(), 0);
    const auto users = f.client->read(QStringLiteral("select sec$user_name from sec$users"));
    QVERIFY(!users.body.contains("SYSDBA"));
    const auto who = f.client->read(QStringLiteral("select current_user from rdb$database"));
    QCOMPARE(rows(who.json.value(u"result").toObject()).at(0).toArray().at(0).toString(),
             QStringLiteral("CORV_SERVIDOR"));
}

void TestDataServer::writeListComesFromTheConfig()
{
    Fixture f(QStringLiteral("[write]\nCADCLI = FONE1, fone2\n"));
    f.exec(QStringLiteral("grant update (fone1, fone2) on cadcli to user CORV_SERVIDOR"));
    const auto allowed = f.client->apply(QStringLiteral("cadcli"), {},
                                         { change("update", { { "fone2", str("11999990000") } },
                                                  { { "NUMERO", str("0000001") }, { "FONE2", null } }) });
    QVERIFY2(allowed.status == 200, qPrintable(QString::fromUtf8(allowed.body)));
    QCOMPARE(f.scalar(QStringLiteral("select fone2 from cadcli")).toString(), QStringLiteral("11999990000"));
    // The section replaces the default list.
    const auto movement
        = f.client->apply(QStringLiteral("QZ_MOVORC"), {}, { change("insert", { { "LOJA", str("01") } }) });
    QCOMPARE(movement.status, 403);
}

void TestDataServer::badInputGetsAClearAnswer_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    const QByteArray p = "\"pooler\":\"TServerMethodDM.RESTDWPoolerDB1\"";
    QTest::newRow("malformed JSON") << QByteArray("POST") << "/read" << QByteArray("{\"pooler\": ") << 400;
    QTest::newRow("not an object") << QByteArray("POST") << "/check" << QByteArray("[1,2]") << 400;
    QTest::newRow("empty body") << QByteArray("POST") << "/check" << QByteArray() << 400;
    QTest::newRow("binary garbage") << QByteArray("POST") << "/multiread" << QByteArray("\x00\xff\xfe{", 4)
                                    << 400;
    QTest::newRow("no pooler") << QByteArray("POST") << "/check" << QByteArray("{}") << 400;
    QTest::newRow("unknown pooler") << QByteArray("POST") << "/check"
                                    << QByteArray("{\"pooler\":\"TOther.Pooler\"}") << 403;
    QTest::newRow("unknown field") << QByteArray("POST") << "/check"
                                   << "{" + p + ",\"x\":1}" << 400;
    QTest::newRow("read without sql") << QByteArray("POST") << "/read"
                                      << "{" + p + ",\"database\":\"@\"}" << 400;
    QTest::newRow("sql not a string") << QByteArray("POST") << "/read"
                                      << "{" + p + ",\"database\":\"@\",\"sql\":5}" << 400;
    QTest::newRow("params not an object")
        << QByteArray("POST") << "/read"
        << "{" + p + ",\"database\":\"@\",\"sql\":\"select 1 from rdb$database\",\"params\":[]}" << 400;
    QTest::newRow("statements not a list") << QByteArray("POST") << "/multiread"
                                           << "{" + p + ",\"database\":\"@\",\"statements\":{}}" << 400;
    QTest::newRow("batch without changes")
        << QByteArray("POST") << "/apply"
        << "{" + p + ",\"database\":\"@\",\"table\":\"QZ_MOVORC\",\"keys\":[]}" << 400;
    QTest::newRow("unknown change kind") << QByteArray("POST") << "/apply"
                                         << "{" + p
            + ",\"database\":\"@\",\"table\":\"QZ_MOVORC\",\"keys\":[],\"changes\":[{\"kind\":\"upsert\","
              "\"values\":{}}]}" << 400;
    QTest::newRow("update without old") << QByteArray("POST") << "/apply"
                                        << "{" + p
            + ",\"database\":\"@\",\"table\":\"QZ_MOVORC\",\"keys\":[],\"changes\":[{\"kind\":\"update\","
              "\"values\":{}}]}" << 400;
    QTest::newRow("keys not names") << QByteArray("POST") << "/apply"
                                    << "{" + p
            + ",\"database\":\"@\",\"table\":\"QZ_MOVORC\",\"keys\":[1],\"changes\":[]}"
                                    << 400;
    QTest::newRow("unknown operation") << QByteArray("POST") << "/drop"
                                       << "{" + p + "}" << 404;
    QTest::newRow("unknown event") << QByteArray("POST") << "/event"
                                   << "{" + p + ",\"event\":\"Apaga\"}" << 404;
    QTest::newRow("GET") << QByteArray("GET") << "/check" << QByteArray() << 405;
    QTest::newRow("PUT") << QByteArray("PUT") << "/read"
                         << "{" + p + "}" << 405;
    QTest::newRow("DELETE elsewhere") << QByteArray("DELETE") << "/nothing" << QByteArray() << 405;
}

void TestDataServer::badInputGetsAClearAnswer()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    Fixture f;
    ServerClient::Options o;
    o.method = method;
    // "@" stands for the fixture's selector.
    body.replace("\"@\"", ServerClient::toJson({ { "d", f.server->selector() } }).mid(5).chopped(1));
    const auto r = f.client->post(path, body, o);
    QVERIFY2(r.status == status,
             qPrintable(QStringLiteral("%1: %2").arg(r.status).arg(QString::fromUtf8(r.body))));
    QCOMPARE(r.json.value(u"ok").toBool(true), false);
    QVERIFY(!r.error().isEmpty());
    QVERIFY(!r.error().contains(dbMarker));
    // Still serving, nothing changed.
    QCOMPARE(f.client->read(QStringLiteral("select count(*) from qz_movorc")).status, 200);
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from qz_movorc")).toInt(), 0);
}

void TestDataServer::bodyOverTheLimitIsRefused()
{
    Fixture f({}, QStringLiteral("max_body = 65536\n"));
    QJsonArray changes;
    for (int tipo = 1; tipo <= 5; ++tipo) {
        changes.append(change("insert",
                              { { "LOJA", str("01") },
                                { "CODIGO_ORCAMENTO", integer(1) },
                                { "TIPO", integer(tipo) },
                                { "IDUSUARIO", integer(1) },
                                { "OBS", str(QString(20000, u'x')) } }));
    }
    const auto big = f.client->apply(QStringLiteral("QZ_MOVORC"), {}, changes);
    QCOMPARE(big.status, 413);
    QVERIFY(!big.error().isEmpty());
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from qz_movorc")).toInt(), 0);

    // A body just under the limit passes; the server still serves.
    changes.removeLast();
    changes.removeLast();
    const auto fits = f.client->apply(QStringLiteral("QZ_MOVORC"), {}, changes);
    QVERIFY2(fits.status == 200, qPrintable(QString::fromUtf8(fits.body)));
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from qz_movorc")).toInt(), 3);
}

void TestDataServer::requestsAreRefusedAtTheirHeaders_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<bool>("jsonBody"); // false: refused by the HTTP layer itself, with its own text
    const QByteArray post = "POST /read HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
    QTest::newRow("announced body over the limit")
        << post + "Content-Length: 5000000000\r\n\r\n{" << QByteArray("HTTP/1.1 413") << true;
    QTest::newRow("chunked body") << post + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n"
                                  << QByteArray("HTTP/1.1 411") << true;
    QTest::newRow("negative length") << post + "Content-Length: -2\r\n\r\n{}" << QByteArray("HTTP/1.1 400")
                                     << false;
    QTest::newRow("two different lengths")
        << post + "Content-Length: 2\r\nContent-Length: 40\r\n\r\n{}" << QByteArray("HTTP/1.1 400") << true;
    QTest::newRow("endless headers") << post + "X-Fill: " + QByteArray(70000, 'a')
                                     << QByteArray("HTTP/1.1 431") << false;
}

void TestDataServer::requestsAreRefusedAtTheirHeaders()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, statusLine);
    QFETCH(bool, jsonBody);
    Fixture f({}, QStringLiteral("max_body = 65536\n"));
    // With a login: the refusal is for the request's shape, not for a missing login.
    request.replace("Host: x\r\n",
                    "Host: x\r\nAuthorization: Basic "
                        + (f.server->login() + u':' + f.server->password()).toUtf8().toBase64() + "\r\n");
    QTcpSocket socket;
    socket.connectToHost(f.server->host(), f.server->port());
    QVERIFY(socket.waitForConnected(30000));
    socket.write(request);
    QByteArray answer;
    while (!answer.contains("\r\n\r\n") && socket.waitForReadyRead(30000))
        answer += socket.readAll();
    QVERIFY2(answer.startsWith(statusLine), answer.constData());
    if (jsonBody) {
        while (!answer.contains("}") && socket.waitForReadyRead(30000))
            answer += socket.readAll();
        QVERIFY(answer.contains("\"ok\":false"));
    }
    QCOMPARE(f.client->post(QStringLiteral("/check"), QJsonObject { { "pooler", pooler } }).status, 200);
}

void TestDataServer::onlyListedDatabasesOpen()
{
    QTemporaryDir other;
    const QString missing = other.filePath(QStringLiteral("nao-existe.fdb"));
    Fixture f(QStringLiteral("[databases]\nmissing = |%1\n").arg(missing));
    for (const QString &selector :
         { u'|' + other.filePath(QStringLiteral("outra.fdb")), QStringLiteral("|") + f.path + u' ',
           QStringLiteral("localhost|") + f.path, QString() }) {
        const auto r = f.client->post(QStringLiteral("/read"),
                                      QJsonObject { { "pooler", pooler },
                                                    { "database", selector },
                                                    { "sql", "select 1 from rdb$database" } });
        QCOMPARE(r.status, 403);
        QVERIFY(r.error().startsWith(refusalMarker));
    }
    // Listed but not openable: refused too, with Firebird's reason but without its marker.
    const auto r = f.client->post(QStringLiteral("/read"),
                                  QJsonObject { { "pooler", pooler },
                                                { "database", u'|' + missing },
                                                { "sql", "select 1 from rdb$database" } });
    QCOMPARE(r.status, 403);
    QVERIFY(r.error().startsWith(refusalMarker));
    QVERIFY(!r.error().contains(dbMarker));
    QVERIFY(!r.error().contains(u"Socket"));
    QVERIFY(!QFile::exists(missing));
}

void TestDataServer::repliesAreDeflatedOnRequest()
{
    Fixture f;
    ServerClient::Options o;
    o.deflate = true;
    const QByteArray body = ServerClient::toJson(f.client->request({ { "sql", "select * from cadorc" } }));
    const auto packed = f.client->post(QStringLiteral("/read"), body, o);
    QCOMPARE(packed.status, 200);
    QCOMPARE(packed.contentEncoding, QByteArray("deflate"));
    QVERIFY(packed.rawBody.size() < packed.body.size());
    const auto plain = f.client->post(QStringLiteral("/read"), body);
    QCOMPARE(plain.contentEncoding, QByteArray());
    QCOMPARE(packed.body, plain.body);
    QVERIFY(packed.body.size() >= 1024); // over the size that goes plain

    // Under 1 KB a reply goes plain whatever the client accepts: a small read and an error.
    const auto small = f.client->post(
        QStringLiteral("/read"),
        ServerClient::toJson(f.client->request({ { "sql", "select 1 as n from rdb$database" } })), o);
    QCOMPARE(small.status, 200);
    QCOMPARE(small.contentEncoding, QByteArray());
    QVERIFY(small.body.contains("\"complete\":true"));
    o.user = QStringLiteral("nobody");
    const auto refused = f.client->post(QStringLiteral("/read"), body, o);
    QCOMPARE(refused.status, 401);
    QCOMPARE(refused.contentEncoding, QByteArray());
    QVERIFY(refused.error().contains(refusalMarker));
}

void TestDataServer::getVersoesAnswersFromTheConfig()
{
    Fixture f(QStringLiteral("[version QZCORVASTELA]\nversao = 1.0.3.7\nlink = "
                             "http://updates.local/Corvastela.zip\nmsg = Nova versão\n"));
    const auto r = f.client->post(QStringLiteral("/event"),
                                  QJsonObject { { "pooler", pooler },
                                                { "event", "GetVersoes" },
                                                { "params", QJsonObject { { "modulo", "QZCORVASTELA" } } } });
    QCOMPARE(r.status, 200);
    QCOMPARE(r.json.value(u"params").toObject(),
             (QJsonObject { { "versao", "1.0.3.7" },
                            { "link", "http://updates.local/Corvastela.zip" },
                            { "msg", "Nova versão" } }));
    const auto other = f.client->post(QStringLiteral("/event"),
                                      QJsonObject { { "pooler", pooler },
                                                    { "event", "GetVersoes" },
                                                    { "params", QJsonObject { { "modulo", "OUTRO" } } } });
    QCOMPARE(other.json.value(u"params").toObject(),
             (QJsonObject { { "versao", "" }, { "link", "" }, { "msg", "" } }));
    const auto noModule = f.client->post(QStringLiteral("/event"),
                                         QJsonObject { { "pooler", pooler }, { "event", "GetVersoes" } });
    QCOMPARE(noModule.status, 400);
}

void TestDataServer::twoClientsAtOnce()
{
    Fixture f;
    // Two connections with requests in flight together: reads and batches on different rows.
    QNetworkAccessManager a, b;
    QList<QNetworkReply *> replies;
    const auto send = [&](QNetworkAccessManager &m, const QString &path, const QJsonObject &body) {
        QNetworkRequest request(QUrl(f.server->url(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("Authorization",
                             "Basic "
                                 + (f.server->login() + u':' + f.server->password()).toUtf8().toBase64());
        replies.append(m.post(request, ServerClient::toJson(body)));
    };
    // The notes go to other orders than the movements: two writers of one row at once meet
    // Firebird's update conflict, which is the database's answer, not the server's.
    for (int id = 4; id <= 6; ++id) {
        f.exec(QStringLiteral("insert into cadorc (loja, id, cliente, vend, desconto, pecv, pect, valor, "
                              "operador, perdesc, "
                              "status, id_orc, id_prevenda, gerar_log_pafecf) select loja, ?, cliente, vend, "
                              "desconto, pecv, "
                              "pect, valor, operador, perdesc, status, id_orc, id_prevenda, gerar_log_pafecf "
                              "from cadorc where id = 1"),
               { id });
    }
    for (int i = 1; i <= 3; ++i) {
        send(a, QStringLiteral("/read"),
             f.client->request({ { "sql", "select count(*) from cadorc o, cadorc p, cadorc q" } }));
        send(b, QStringLiteral("/apply"),
             f.client->request({ { "table", "QZ_MOVORC" },
                                 { "keys", QJsonArray() },
                                 { "changes",
                                   QJsonArray { change("insert",
                                                       { { "LOJA", str("01") },
                                                         { "CODIGO_ORCAMENTO", integer(i) },
                                                         { "TIPO", integer(i) },
                                                         { "IDUSUARIO", integer(1) } }) } } }));
        send(a, QStringLiteral("/apply"),
             f.client->request(
                 { { "table", "CADORC" },
                   { "keys", QJsonArray { "LOJA", "ID" } },
                   { "changes",
                     QJsonArray { change("update",
                                         { { "QZ_OBS_RAPIDA", str(QStringLiteral("nota %1").arg(i)) } },
                                         read(orderKey(i + 3), { { "QZ_OBS_RAPIDA", null } })) } } }));
    }
    for (QNetworkReply *reply : replies) {
        if (!reply->isFinished())
            QVERIFY(QTest::qWaitFor([reply] { return reply->isFinished(); }, 120000));
        QVERIFY2(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200,
                 reply->readAll().constData());
        reply->deleteLater();
    }
    QCOMPARE(f.scalar(QStringLiteral("select count(*) from qz_movorc")).toInt(), 3);
    QCOMPARE(f.scalar(QStringLiteral("select list(qz_status || ':' || coalesce(qz_obs_rapida, '-'), ',') "
                                     "from (select * from cadorc order by id)"))
                 .toString(),
             QStringLiteral("1:-,2:-,3:-,0:nota 1,0:nota 2,0:nota 3"));
}

namespace {

QByteArray rawRequest(const TestServer &server, const QString &path, const QByteArray &body)
{
    return "POST " + path.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        + "Authorization: Basic " + (server.login() + u':' + server.password()).toUtf8().toBase64()
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Reads one HTTP answer (with Content-Length) from the socket; returns its body.
QByteArray readAnswer(QTcpSocket &socket, QByteArray &buffer)
{
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QByteArray head = buffer.left(end).toLower();
            const qsizetype at = head.indexOf("content-length:");
            const qsizetype length
                = head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
            if (buffer.size() >= end + 4 + length) {
                const QByteArray body = buffer.mid(end + 4, length);
                buffer.remove(0, end + 4 + length);
                return body;
            }
        }
        if (!socket.waitForReadyRead(120000))
            return {};
        buffer += socket.readAll();
    }
}

const QString slowCount = QStringLiteral("select count(*) from rdb$fields a, rdb$fields b, rdb$fields c");

} // namespace

void TestDataServer::answersComeInRequestOrderOnOneConnection()
{
    // A client that sends its next request before the answer (pipelining) gets the answers in
    // the order of its requests, though the second one is ready first.
    Fixture f;
    QTcpSocket socket;
    socket.connectToHost(f.server->host(), f.server->port());
    QVERIFY(socket.waitForConnected(30000));
    socket.write(rawRequest(*f.server, QStringLiteral("/read"),
                            ServerClient::toJson(f.client->request({ { "sql", slowCount } }))));
    socket.write(
        rawRequest(*f.server, QStringLiteral("/check"), ServerClient::toJson({ { "pooler", pooler } })));
    QByteArray buffer;
    const QJsonObject first = QJsonDocument::fromJson(readAnswer(socket, buffer)).object();
    const QJsonObject second = QJsonDocument::fromJson(readAnswer(socket, buffer)).object();
    QVERIFY2(first.contains(u"result"), ServerClient::toJson(first).constData());
    QCOMPARE(second.value(u"server").toString(), QStringLiteral("corvastela-server"));
}

void TestDataServer::clientThatGoesAwayIsCancelled()
{
    // A statement that would run for a very long time; the client gives up and closes. The
    // server cancels the statement, frees its worker and keeps serving.
    Fixture f({}, QStringLiteral("worker_threads = 1\n"));
    const QString endless
        = QStringLiteral("select count(*) from rdb$fields a, rdb$fields b, rdb$fields c, rdb$types d");
    {
        QTcpSocket socket;
        socket.connectToHost(f.server->host(), f.server->port());
        QVERIFY(socket.waitForConnected(30000));
        socket.write(rawRequest(*f.server, QStringLiteral("/read"),
                                ServerClient::toJson(f.client->request({ { "sql", endless } }))));
        QVERIFY(socket.waitForBytesWritten(30000));
        QTest::qWait(200); // let the worker start the statement
        socket.abort();
    }
    // With one worker, this read can only be answered once the endless one was cancelled.
    const auto r = f.client->read(QStringLiteral("select count(*) from cadorc"));
    QCOMPARE(r.status, 200);
    QVERIFY(f.server->isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(f.server->log().contains(u"op=read status=499"), 60000);
}

void TestDataServer::logsOneLinePerRequest()
{
    Fixture f;
    f.client->read(QStringLiteral("select idusuario from qz_usuarios"));
    ServerClient::Options o;
    o.user = QStringLiteral("intruso");
    f.client->post(QStringLiteral("/check"), ServerClient::toJson({ { "pooler", pooler } }), o);
    QTRY_VERIFY(f.server->log().count(u'\n') >= 3);
    const QStringList lines = f.server->log().split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(lines.first().contains(u"listening on"));
    QVERIFY2(lines.at(1).contains(u" login=corvastela op=read status=200 rows=1 "), qPrintable(lines.at(1)));
    QVERIFY2(lines.at(2).contains(u" login=intruso op=check status=401 rows=0 "), qPrintable(lines.at(2)));
    QVERIFY(lines.at(1).contains(
        QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}"))));
    QVERIFY(lines.at(1).contains(QRegularExpression(QStringLiteral(" ms=\\d+$"))));
    QVERIFY(!f.server->log().contains(f.server->password()));
}

QTEST_MAIN(TestDataServer)
#include "tst_dataserver.moc"
