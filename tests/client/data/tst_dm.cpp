#include "client/data/u_DM.h"
#include "client/support/clientfixture.h"
#include "client/support/clienttestmain.h"
#include "platform/rest/restquery.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/inifile.h"
#include "support/replystub.h"

#include <QApplication>
#include <QDir>
#include <QTest>

// The data module: settings at start, the error classifier and the message services.
class TestDM : public QObject
{
    Q_OBJECT

private slots:
    void classifier_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("titulo");
        QTest::addColumn<QString>("mensagem");
        const QString socket = QStringLiteral("Socket Error # 10061\r\nConnection refused.");
        QTest::newRow("socket") << socket << "Erro ao conectar na NUVEM"
                                << "Aguarde alguns instantes e tente novamente.\r\nERRO : " + socket;
        QTest::newRow("socket wins over database")
            << "Socket [FireDAC][Phys][FB] x"
            << "Erro ao conectar na NUVEM"
            << "Aguarde alguns instantes e tente novamente.\r\nERRO : Socket [FireDAC][Phys][FB] x";
        QTest::newRow("database") << "[FireDAC][Phys][FB]violation of PRIMARY or UNIQUE KEY"
                                  << "Erro de BANCO DE DADOS"
                                  << "[FireDAC][Phys][FB]violation of PRIMARY or UNIQUE KEY";
        QTest::newRow("refusal") << "[PERMISSÃO NEGADA] tabela CADCLI"
                                 << "Acesso Negado"
                                 << "[PERMISSÃO NEGADA] tabela CADCLI";
        QTest::newRow("lower-case socket") << "socket closed"
                                           << "Erro na aplicação"
                                           << "socket closed";
        QTest::newRow("empty") << ""
                               << "Erro na aplicação"
                               << "";
        // The data server's English refusals reach the user in Portuguese.
        QTest::newRow("body over the limit") << "request body over the limit of 33554432 bytes"
                                             << "Erro na aplicação"
                                             << "O servidor de dados não aceita envios maiores que 32,0 MB "
                                                "(33.554.432 bytes); nada foi gravado.";
        QTest::newRow("server stopping")
            << "the server is stopping"
            << "Erro na aplicação"
            << "O servidor de dados está sendo encerrado; o pedido foi cancelado e nada foi gravado. Tente "
               "novamente em alguns instantes.";
        QTest::newRow("key matches no row")
            << "change 1: the key values match 0 rows of CADORC; nothing was written"
            << "Erro na aplicação"
            << "alteração 1: a chave do registro corresponde a 0 linhas de CADORC; nada foi gravado.";
        QTest::newRow("no primary key")
            << "the table CADORC has no primary key: the system needs one on (LOJA, ID) to save an order's "
               "NF-e "
               "XML and quick note (alter table CADORC add constraint PK_CADORC primary key (LOJA, ID))"
            << "Erro na aplicação"
            << "A tabela CADORC não tem chave primária; nada foi gravado. O administrador do banco de dados "
               "pode "
               "criá-la com: alter table CADORC add constraint PK_CADORC primary key (LOJA, ID)";
        QTest::newRow("internal") << "internal error: bad_alloc"
                                  << "Erro na aplicação"
                                  << "Erro interno do servidor de dados: bad_alloc";
        QTest::newRow("not JSON") << "HTTP 431: <html>too large</html>"
                                  << "Erro na aplicação"
                                  << "O servidor de dados respondeu HTTP 431: <html>too large</html>";
        // Markers stay where the classifier finds them; Portuguese texts pass unchanged.
        QTest::newRow("time limit")
            << "[FireDAC][Phys][FB] A consulta passou do tempo limite de 60 s e foi cancelada."
            << "Erro de BANCO DE DADOS"
            << "[FireDAC][Phys][FB] A consulta passou do tempo limite de 60 s e foi cancelada.";
    }

    void classifier()
    {
        QFETCH(QString, text);
        QFETCH(QString, titulo);
        QFETCH(QString, mensagem);
        const auto [t, m] = TDM::classificaErro(text);
        QCOMPARE(t, titulo);
        QCOMPARE(m, mensagem);
    }

    void paramEncoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("host") << "servidor.loja"
                              << "c2Vydmlkb3IubG9qYQ=="
                              << "servidor.loja";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("blanks kept") << " 10.0.0.1 "
                                     << "IDEwLjAuMC4xIA=="
                                     << " 10.0.0.1 ";
        QTest::newRow("accents in the code page") << "São Paulo"
                                                  << "U+NvIFBhdWxv"
                                                  << "São Paulo";
        QTest::newRow("outside the code page") << "日本"
                                               << "Pz8="
                                               << "??";
    }

    void paramEncoding()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        QFETCH(QString, readBack);
        QCOMPARE(codificaParametro(text), stored);
        QCOMPARE(decodificaParametro(stored), readBack);
    }

    void startReadsParamCfg()
    {
        ClientFixture f;
        QMap<int, QString> panels;
        TDM::statusPanelWriter = [&](int panel, const QString &text) {
            panels[panel] = text;
        };
        IniFile(QDir(f.appDir.path()).filePath(QStringLiteral("Param.cfg")))
            .WriteString(QStringLiteral("CONEXAO"), QStringLiteral("PORTA"), QStringLiteral("9999"));
        f.createDataModule();
        TDM::statusPanelWriter = nullptr;

        QCOMPARE(f.dm->vEmpresa, QStringLiteral("Tolvani Modas Ltda"));
        QCOMPARE(f.dm->DwConexao.PoolerService(), f.server.host());
        QCOMPARE(f.dm->DwConexao.WelcomeMessage(), f.server.selector());
        QCOMPARE(f.dm->DwConexao.Login(), f.server.login());
        QCOMPARE(f.dm->DwConexao.Password(), f.server.password());
        QCOMPARE(f.dm->RESTClientPooler1.Host(), f.server.host());
        QCOMPARE(panels.value(1), QStringLiteral("Server : ") + f.server.host());
    }

    void portIsAlways8083()
    {
        QTemporaryDir dir;
        ClientFixture::writeParamCfg(dir.path(), QStringLiteral("h"), QStringLiteral("|/x.fdb"),
                                     QStringLiteral("u"), QStringLiteral("p"));
        TDM::setApplicationFolder(dir.path());
        TDM dm;
        QCOMPARE(dm.DwConexao.PoolerPort(), 8083);
        QCOMPARE(dm.RESTClientPooler1.Port(), 8083);
        QCOMPARE(dm.vEmpresa, QString());
    }

    void replyLimitFromParamCfg_data()
    {
        QTest::addColumn<QString>("setting"); // [LIMITES] RESPOSTAMB; empty: no key
        QTest::addColumn<int>("rowsMb"); // about what the reply's rows take once stored
        QTest::addColumn<QString>("refusal"); // empty: the read is taken
        const QString over8
            = QStringLiteral("A resposta do servidor passou do limite de 8 MB e foi recusada. O "
                             "limite é a chave RESPOSTAMB da seção [LIMITES] do Param.cfg.");
        QTest::newRow("within 8 MB") << "8" << 6 << "";
        QTest::newRow("over 8 MB") << "8" << 12 << over8;
        QTest::newRow("no key: 512 MB") << "" << 12 << "";
        QTest::newRow("not a number: 512 MB") << "muito" << 12 << "";
    }

    // The key bounds, in MB, the memory a read's rows take. The rows are small integers, whose
    // text (about a quarter of what they take) stays under every limit here.
    void replyLimitFromParamCfg()
    {
        QFETCH(QString, setting);
        QFETCH(int, rowsMb);
        QFETCH(QString, refusal);
        const qint64 rows = qint64(rowsMb) * 1024 * 1024 / 16;
        ReplyStub stub({ "repeat", "integer", "1", "1", QString::number(rows) });
        QVERIFY(stub.port());
        QTemporaryDir dir;
        ClientFixture::writeParamCfg(dir.path(), QStringLiteral("127.0.0.1"), QStringLiteral("|/x.fdb"),
                                     QStringLiteral("u"), QStringLiteral("p"));
        if (!setting.isEmpty())
            IniFile(QDir(dir.path()).filePath(QStringLiteral("Param.cfg")))
                .WriteString(QStringLiteral("LIMITES"), QStringLiteral("RESPOSTAMB"), setting);
        TDM::setApplicationFolder(dir.path());
        TDM dm;
        dm.DwConexao.setPoolerPort(stub.port()); // the stub's port, not 8083
        RestQuery q(QStringLiteral("qryTeste"), &dm.DwConexao);
        q.setSQL(QStringLiteral("select C1 from T"));
        QString text;
        try {
            q.Open();
        } catch (const Exception &e) {
            text = e.message();
        }
        QCOMPARE(text, refusal);
        QCOMPARE(q.Active(), refusal.isEmpty());
        if (q.Active())
            QCOMPARE(q.RecordCount(), int(rows));
    }

    void loginAndStatusPanel()
    {
        ClientFixture f;
        f.createDataModule();
        QMap<int, QString> panels;
        TDM::statusPanelWriter = [&](int panel, const QString &text) {
            panels[panel] = text;
        };
        QVERIFY(f.login(QStringLiteral("admin"), QStringLiteral("admin")));
        QCoreApplication::processEvents();
        TDM::statusPanelWriter = nullptr;
        QCOMPARE(f.dm->qryLogin->FieldByName(QStringLiteral("NOME")).AsString(), QStringLiteral("admin"));
        QVERIFY(panels.value(2).startsWith(QStringLiteral("Status : ")));
    }

    void statusWindowIsReused()
    {
        QTemporaryDir dir;
        ClientFixture::writeParamCfg(dir.path(), QStringLiteral("h"), QString(), QString(), QString());
        TDM::setApplicationFolder(dir.path());
        TDM dm;
        dm.EscondeStatus(); // nothing shown yet: nothing happens
        dm.ExibeStatus(QStringLiteral("Salvando dados..."));
        dm.ExibeStatus(QStringLiteral("Buscando dados..."));
        int shown = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("TfrmStatusDFe") && w->isVisible())
                ++shown;
        QCOMPARE(shown, 1);
        dm.EscondeStatus();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("TfrmStatusDFe"))
                QVERIFY(!w->isVisible());
    }
};

CORV_CLIENT_TEST_MAIN(TestDM)
#include "tst_dm.moc"
