#include "client/data/u_DM.h"
#include "client/support/clientfixture.h"
#include "client/support/clienttestmain.h"
#include "platform/rtl/inifile.h"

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
