#include "client/data/u_DM.h"
#include "client/dialogs/u_frmStatusDFe.h"
#include "client/forms/ufrmORC.h"
#include "client/support/clientfixture.h"
#include "client/support/clienttestmain.h"
#include "platform/rtl/inifile.h"
#include "platform/ui/errorbox.h"
#include "support/httpstub.h"
#include "support/oldtls.h"

#include <QButtonGroup>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

const QString kLoja = QStringLiteral("01");
const QString kAntigo = QStringLiteral("Status anterior");

TestDatabase::Options schemaOnly()
{
    TestDatabase::Options options;
    options.demoData = false;
    return options;
}

QString trackingReply(const QString &descricao, const QString &quando, bool unidade = true)
{
    QJsonObject e { { "codigo", "BDE" }, { "descricao", descricao }, { "dtHrCriado", quando } };
    if (unidade)
        e.insert("unidade", QJsonObject { { "tipo", "Agência dos Correios" } });
    return QString::fromUtf8(
        QJsonDocument(QJsonObject { { "objetos",
                                      QJsonArray { QJsonObject { { "codObjeto", "X" },
                                                                 { "eventos", QJsonArray { e } } } } } })
            .toJson());
}

// The orders screen on shipped orders, tracked against a loopback HTTPS stub whose CA is
// named in "Param.cfg".
struct Scene
{
    ClientFixture f { schemaOnly() };
    HttpStub stub;
    QPointer<TfrmORC> frm;
    QStringList errorBoxes;

    explicit Scene(HttpStub::Tls tls = HttpStub::Tls::Valid)
    {
        ErrorBox::setHook([this](const QString &text) { errorBoxes << text; });
        f.db.execute(
            QStringLiteral("insert into CADVEN (NUMERO, NOME, E_MAIL) values ('001', 'Ana', 'a@x')"));
        f.db.execute(QStringLiteral(
            "insert into CADCLI (NUMERO, NOME, VENDEDOR) values ('0000001', 'Maria José', '001')"));
        f.db.execute(
            QStringLiteral("insert into QZ_USUARIOS (IDUSUARIO, NOME, SENHA, CRM, PEDIDOS, "
                           "PED_FINANCEIRO, PED_SEPARACAO, PED_FATURAMENTO, PED_EXPEDICAO, "
                           "PED_FINALIZAR, USUARIOS, INATIVO) "
                           "values (1, 'admin', 'pw', 'S', 'S', 'S', 'S', 'S', 'S', 'S', 'S', 'N')"));
        stub.start(tls);
        IniFile ini(QDir(f.appDir.path()).filePath(QStringLiteral("Param.cfg")));
        ini.WriteString(QStringLiteral("RASTREIO"), QStringLiteral("API"), stub.url());
        ini.WriteString(QStringLiteral("RASTREIO"), QStringLiteral("CERTIFICADOCA"), stub.caFile());
        f.createDataModule();
    }

    ~Scene()
    {
        delete frm;
        ErrorBox::setHook(nullptr);
        TfrmORC::trackingReadTimeout = 20;
    }

    // Orders are listed newest first: id 1 on top.
    void addOrder(int id, const QVariant &codigo, const QVariant &statusCorreios = kAntigo)
    {
        f.db.execute(QStringLiteral(
                         "insert into CADORC (LOJA, ID, DATA, CLIENTE, VEND, DESCONTO, PECV, PECT, VALOR, "
                         "OPERADOR, PERDESC, STATUS, ID_ORC, ID_PREVENDA, GERAR_LOG_PAFECF, FRETE, "
                         "QZ_STATUS, QZ_RASTREIO, QZ_CORREIOS_STATUS) "
                         "values (?, ?, ?, '0000001', '001', 0, 0, 0, 100, '0001', 0, 'A', ?, 0, 'N', 0, 4, "
                         "?, ?)"),
                     { kLoja, id, QDateTime(QDate(2026, 6, 30).addDays(-id), QTime(10, 0)), id, codigo,
                       statusCorreios });
    }

    void route(const QString &code, const QJsonObject &answer)
    {
        stub.setRoute(QStringLiteral("/v1/sro-rastro/") + code, answer);
    }

    void track()
    {
        QVERIFY(f.login(QStringLiteral("admin"), QStringLiteral("pw")));
        frm = new TfrmORC;
        frm->resize(1280, 760);
        frm->show();
        frm->rgpStatus->button(4)->click();
        QVERIFY(frm->butRastreioCorreios->isVisible());
        f.clearRecords();
        frm->butRastreioCorreios->click();
    }

    QVariant stored(int id)
    {
        return f.db.scalar(QStringLiteral("select QZ_CORREIOS_STATUS from CADORC where LOJA = ? and ID = ?"),
                           { kLoja, id });
    }

    // The server writes its log line after the answer, so a count is awaited, not read at once.
    int saves() const { return int(f.server.log().count(QStringLiteral(" op=apply "))); }
};

} // namespace

// "Rastreio Correios" on the orders screen against a tracking service of our own.
class TestRastreio : public QObject
{
    Q_OBJECT

private slots:
    // Only the program's own minimum may refuse a TLS 1.0 server.
    void initTestCase() { OldTls::allow(); }

    void answers_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("alert");

        const QString entregue = QStringLiteral("Objeto entregue ao destinatário");
        QTest::newRow("event") << QJsonObject { { "body", trackingReply(entregue, "2026-03-14T09:05:07") } }
                               << QVariant(entregue + " - 14/03/2026 09:05:07") << false;
        QTest::newRow("fraction after the seconds")
            << QJsonObject { { "body", trackingReply(entregue, "2026-03-14T23:59:59.873") } }
            << QVariant(entregue + " - 14/03/2026 23:59:59") << false;
        QTest::newRow("midnight shows the date alone")
            << QJsonObject { { "body",
                               trackingReply(QStringLiteral("Objeto postado"), "2026-03-15T00:00:00") } }
            << QVariant(QStringLiteral("Objeto postado - 15/03/2026")) << false;
        QTest::newRow("not found inside a larger text")
            << QJsonObject { { "body",
                               "{\"objetos\":[{\"mensagem\":\"SGD-020: Objeto não encontrado na base "
                               "de dados dos Correios.\"}]}" } }
            << QVariant(QStringLiteral("Objeto nao localizado")) << false;
        QTest::newRow("not found sentence in other case")
            << QJsonObject { { "body",
                               "{\"objetos\":[{\"mensagem\":\"SGD-020: objeto NÃO ENCONTRADO na base "
                               "de dados dos Correios.\"}]}" } }
            << QVariant("") << false;
        QTest::newRow("no unidade object")
            << QJsonObject { { "body", trackingReply(entregue, "2026-03-14T09:05:07", false) } }
            << QVariant("") << false;
        QTest::newRow("empty objetos")
            << QJsonObject { { "body", "{\"objetos\":[]}" } } << QVariant("") << false;
        QTest::newRow("empty eventos")
            << QJsonObject { { "body", "{\"objetos\":[{\"eventos\":[]}]}" } } << QVariant("") << false;
        // A 200 that is not the service's JSON failed like any request: the stored text stays.
        QTest::newRow("a proxy's HTML page")
            << QJsonObject { { "body", "<html>manutenção</html>" } } << QVariant(kAntigo) << true;
        const QString whole = trackingReply(entregue, "2026-03-14T09:05:07");
        QTest::newRow("cut JSON") << QJsonObject { { "body", whole.left(whole.size() / 2) } }
                                  << QVariant(kAntigo) << true;
        QTest::newRow("nesting 200,000 deep")
            << QJsonObject { { "body", QString(200000, u'[') + QString(200000, u']') } } << QVariant(kAntigo)
            << true;
        QTest::newRow("JSON without objetos")
            << QJsonObject { { "body", "{\"erro\":\"limite de consultas\"}" } } << QVariant(kAntigo) << true;
        QTest::newRow("bad date") << QJsonObject { { "body",
                                                     trackingReply(entregue, "2026-02-30T10:00:00") } }
                                  << QVariant("") << false;
        QTest::newRow("date not a number")
            << QJsonObject { { "body", trackingReply(entregue, "2026-0A-10T10:00:00") } } << QVariant("")
            << false;
        QTest::newRow("redirect followed")
            << QJsonObject { { "status", 302 }, { "redirect", "/v1/sro-rastro/OUTRO" } }
            << QVariant(QStringLiteral("Em trânsito - 14/03/2026 09:05:07")) << false;
        QTest::newRow("HTTP 500 keeps the stored text")
            << QJsonObject { { "status", 500 }, { "body", "erro" } } << QVariant(kAntigo) << true;
        QTest::newRow("time-out keeps the stored text")
            << QJsonObject { { "body", trackingReply(entregue, "2026-03-14T09:05:07") }, { "delay", 4 } }
            << QVariant(kAntigo) << true;
    }

    // One shipped order and the text that its tracking answer leaves in "Status Correios".
    void answers()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QVariant, stored);
        QFETCH(bool, alert);
        Scene s;
        // Only the slow answer waits for the short limit: on a busy machine a normal answer may
        // itself take longer than a second.
        TfrmORC::trackingReadTimeout = answer.contains(QStringLiteral("delay")) ? 1 : 20;
        s.addOrder(1, QStringLiteral("AA123456789BR"));
        s.route(QStringLiteral("AA123456789BR"), answer);
        s.route(QStringLiteral("OUTRO"),
                { { "body", trackingReply(QStringLiteral("Em trânsito"), "2026-03-14T09:05:07") } });
        s.track();

        QCOMPARE(s.stored(1), stored);
        QCOMPARE(DM->qryCADORC->FieldByName(QStringLiteral("QZ_CORREIOS_STATUS")).AsString(),
                 stored.toString());
        QCOMPARE(s.f.alerts.size(), alert ? 1 : 0);
        if (alert) {
            QCOMPARE(s.f.alerts.at(0).first, QStringLiteral("Erro"));
            QVERIFY2(s.f.alerts.at(0).second.startsWith(QStringLiteral("Erro ao rastrear objeto : ")),
                     qPrintable(s.f.alerts.at(0).second));
            QVERIFY(s.f.alerts.at(0).second.size() > QStringLiteral("Erro ao rastrear objeto : ").size());
        }
        QTRY_COMPARE_WITH_TIMEOUT(s.saves(), alert ? 0 : 1, 5000);
        QVERIFY(s.f.errors.isEmpty());
        QVERIFY(s.errorBoxes.isEmpty());
        QVERIFY(frmStatusDFe && frmStatusDFe->isHidden());
    }

    // A service that trickles its answer cannot hold the screen past the overall limit.
    void tricklingAnswerIsCutOff()
    {
        Scene s;
        IniFile(QDir(s.f.appDir.path()).filePath(QStringLiteral("Param.cfg")))
            .WriteString(QStringLiteral("RASTREIO"), QStringLiteral("TEMPOLIMITE"), QStringLiteral("2"));
        s.addOrder(1, QStringLiteral("AA123456789BR"));
        // 8 bytes every half second: about 40 s for the whole answer, never a stall.
        s.route(QStringLiteral("AA123456789BR"),
                { { "body", trackingReply(QStringLiteral("Objeto entregue"), "2026-03-14T09:05:07") },
                  { "chunk", 8 },
                  { "pause", 0.5 } });
        QElapsedTimer clock;
        clock.start();
        s.track();
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(s.stored(1), QVariant(kAntigo));
        QCOMPARE(s.f.alerts.size(), 1);
        QVERIFY2(s.f.alerts.at(0).second.startsWith(QStringLiteral("Erro ao rastrear objeto : ")),
                 qPrintable(s.f.alerts.at(0).second));
        QTRY_COMPARE_WITH_TIMEOUT(s.saves(), 0, 5000);
    }

    // An answer past the bound of what a request keeps in memory is refused as too big, not
    // taken for a failure of the disk; the stored status stays.
    void answerTooBig()
    {
        Scene s;
        s.addOrder(1, QStringLiteral("AA123456789BR"));
        // A sound answer, padded with blanks to a byte over 16 MB.
        QByteArray reply = trackingReply(QStringLiteral("Objeto entregue"), "2026-03-14T09:05:07").toUtf8();
        reply += QByteArray(16 * 1024 * 1024 + 1 - reply.size(), ' ');
        const QString file = QDir(s.stub.folder()).filePath(QStringLiteral("grande.json"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(reply) == reply.size());
        out.close();
        s.route(QStringLiteral("AA123456789BR"), { { "file", file } });
        s.track();
        QCOMPARE(s.stored(1), QVariant(kAntigo));
        QCOMPARE(s.f.alerts.size(), 1);
        QCOMPARE(
            s.f.alerts.at(0).second,
            QStringLiteral("Erro ao rastrear objeto : a resposta do servidor passou do limite de 16 MB e "
                           "foi recusada"));
        QTRY_COMPARE_WITH_TIMEOUT(s.saves(), 0, 5000);
    }

    // The request carries the code as stored and only the headers of the old client.
    void request()
    {
        Scene s;
        s.addOrder(1, QStringLiteral("AA123456789BR"));
        s.route(QStringLiteral("AA123456789BR"), { { "body", trackingReply("x", "2026-03-14T09:05:07") } });
        s.track();
        const QJsonArray requests = s.stub.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0).toObject().value("path").toString(),
                 QStringLiteral("/v1/sro-rastro/AA123456789BR"));
        QMap<QString, QString> headers;
        for (const QJsonValue &h : requests.at(0).toObject().value("headers").toArray())
            headers.insert(h.toArray().at(0).toString(), h.toArray().at(1).toString());
        headers.remove(QStringLiteral("Host"));
        QCOMPARE(headers,
                 (QMap<QString, QString> { { "Accept", "text/html, */*" },
                                           { "User-Agent", "Mozilla/3.0 (compatible; IndyLibrary)" },
                                           { "Content-Type", "application/x-www-form-urlencoded" } }));
    }

    // Every order is visited once in list order; orders without a code are skipped and keep
    // their text; a failed request alerts once and the pass goes on.
    void passOverTheList()
    {
        Scene s;
        s.addOrder(1, QStringLiteral("AA000000001BR"));
        s.addOrder(2, QStringLiteral(""), QStringLiteral("sem código"));
        s.addOrder(3, QStringLiteral("AA000000003BR"));
        s.addOrder(4, QVariant(), QStringLiteral("código nulo"));
        s.addOrder(5, QStringLiteral("AA000000005BR"));
        s.route(QStringLiteral("AA000000001BR"),
                { { "body", trackingReply("Postado", "2026-03-01T08:00:01") } });
        s.route(QStringLiteral("AA000000003BR"), { { "status", 500 } });
        s.route(QStringLiteral("AA000000005BR"),
                { { "body", trackingReply("Entregue", "2026-03-05T18:30:00") } });
        s.track();

        QCOMPARE(s.stub.paths(),
                 (QStringList { "/v1/sro-rastro/AA000000001BR", "/v1/sro-rastro/AA000000003BR",
                                "/v1/sro-rastro/AA000000005BR" }));
        QCOMPARE(s.stored(1), QVariant("Postado - 01/03/2026 08:00:01"));
        QCOMPARE(s.stored(2), QVariant("sem código"));
        QCOMPARE(s.stored(3), QVariant(kAntigo));
        QCOMPARE(s.stored(4), QVariant("código nulo"));
        QCOMPARE(s.stored(5), QVariant("Entregue - 05/03/2026 18:30:00"));
        QCOMPARE(s.f.alerts.size(), 1);
        QCOMPARE(s.f.alerts.at(0).second,
                 QStringLiteral("Erro ao rastrear objeto : HTTP/1.0 500 Internal Server Error"));
        QTRY_COMPARE_WITH_TIMEOUT(s.saves(), 2, 5000);
        QVERIFY(DM->qryCADORC->Eof());
        QCOMPARE(DM->qryCADORC->FieldByName(QStringLiteral("ID")).AsInteger(), 5);
    }

    void refusedServers_data()
    {
        QTest::addColumn<HttpStub::Tls>("tls");
        QTest::newRow("certificate of an unknown CA") << HttpStub::Tls::UnknownCa;
        QTest::newRow("host name mismatch") << HttpStub::Tls::WrongHost;
        QTest::newRow("TLS 1.0 only") << HttpStub::Tls::Tls10Only;
    }

    // Nothing is asked of a server that does not prove who it is over a current protocol.
    void refusedServers()
    {
        QFETCH(HttpStub::Tls, tls);
        Scene s(tls);
        if (tls == HttpStub::Tls::Tls10Only) {
            // This process does speak TLS 1.0 with the server when asked to.
            s.stub.setRoute("/controle", { { "body", "aceito" } });
            QCOMPARE(OldTls::tls10Get(s.stub.url("/controle"), s.stub.caFile()), QStringLiteral("aceito"));
        }
        s.addOrder(1, QStringLiteral("AA123456789BR"));
        s.route(QStringLiteral("AA123456789BR"), { { "body", trackingReply("x", "2026-03-14T09:05:07") } });
        s.track();
        QCOMPARE(s.stub.paths().filter(QStringLiteral("sro-rastro")), QStringList());
        QCOMPARE(s.stored(1), QVariant(kAntigo));
        QCOMPARE(s.f.alerts.size(), 1);
        QVERIFY(s.f.alerts.at(0).second.startsWith(QStringLiteral("Erro ao rastrear objeto : ")));
        QTRY_COMPARE_WITH_TIMEOUT(s.saves(), 0, 5000);
    }

    void jsonDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("plain") << "2026-01-02T03:04:05" << QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
        QTest::newRow("leap day") << "2024-02-29T12:00:00" << QDateTime(QDate(2024, 2, 29), QTime(12, 0));
        QTest::newRow("with zone") << "2026-01-02T03:04:05-03:00"
                                   << QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
        QTest::newRow("too short") << "2026-01-02T03:04" << QDateTime();
        QTest::newRow("hour 24") << "2026-01-02T24:00:00" << QDateTime();
        QTest::newRow("signed piece") << "2026-+1-02T03:04:05" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }

    void jsonDate()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        if (expected.isValid()) {
            QCOMPARE(TfrmORC::JSONDate_To_Datetime(text), expected);
        } else {
            QVERIFY_THROWS_EXCEPTION(Exception, TfrmORC::JSONDate_To_Datetime(text));
        }
    }
};

CORV_CLIENT_TEST_MAIN(TestRastreio)
#include "tst_rastreio.moc"
