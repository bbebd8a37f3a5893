#include "client/app/application.h"
#include "client/app/startup.h"
#include "client/app/u_frmPrincipal.h"
#include "client/app/u_frmSplash.h"
#include "client/data/u_DM.h"
#include "client/dialogs/u_frmLogin.h"
#include "client/lib/u_Biblioteca.h"
#include "client/resources/imagelists.h"
#include "client/support/clientfixture.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/ribbon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <cstdlib>

namespace {
// Signs in through the login dialog when it shows up.
void answerLogin(ClientFixture &f, const QString &nome, const QString &senha)
{
    f.answerer.onDialog = [nome, senha](QWidget *dialog) {
        if (auto login = qobject_cast<TfrmLogin *>(dialog)) {
            login->edtUsuario->setText(nome);
            login->edtSenha->setText(senha);
            login->butLoginClick();
        }
    };
}

struct Started
{
    TfrmPrincipal *principal = nullptr;
    ~Started()
    {
        delete principal;
        DM = nullptr;
        frmLogin = nullptr;
    }
};

void startAndLogin(ClientFixture &f, Started &s, const QString &nome = QStringLiteral("admin"),
                   const QString &senha = QStringLiteral("admin"))
{
    TDM::setApplicationFolder(f.appDir.path());
    answerLogin(f, nome, senha);
    s.principal = IniciaAplicacao();
    // The tests run against a server on another port than the client's fixed one.
    DM->DwConexao.setPoolerPort(f.server.port());
    QObject::connect(DM, &TDM::alertShown, DM, [&f](const QString &c, const QString &m, bool ok) {
        f.alerts.append({ c, m });
        f.alertSuccess.append(ok);
    });
    s.principal->show();
    QTRY_VERIFY(DM->qryLogin->Active() && DM->qryLogin->RecordCount() > 0);
    QTRY_VERIFY(s.principal->statusPanel(0).startsWith(QStringLiteral("Usuario : ")));
    f.answerer.onDialog = nullptr;
}

QToolButton *ribbonButton(TfrmPrincipal *p, const char *caption)
{
    return p->dxRibbon1->button(QString::fromUtf8(caption));
}
} // namespace

// The main window: start-up texts, translation file, ribbon permissions, user change and exit.
class TestPrincipal : public QObject
{
    Q_OBJECT

private slots:
    void startupTexts()
    {
        ClientFixture f;
        Started s;
        startAndLogin(f, s);
        const QString exe = QCoreApplication::applicationFilePath();
        const QString build = QStringLiteral("Build ")
            + FormatDateTime(QStringLiteral("ddddd tt"), QFileInfo(exe).lastModified());
        QCOMPARE(s.principal->windowTitle(),
                 QStringLiteral("Tolvani Sistemas - Módulo Corvastela Win  |  ") + build);
        QCOMPARE(s.principal->statusPanel(3), QStringLiteral("Versão : ") + ObtemVersaoArquivo(exe));
        QCOMPARE(s.principal->statusPanel(1), QStringLiteral("Server : ") + f.server.host());
        QCOMPARE(s.principal->statusPanel(0), QStringLiteral("Usuario : admin"));
        QVERIFY(frmSplash == nullptr);
        QCOMPARE(s.principal->dxRibbon1->currentIndex(), 0);
        QCOMPARE(s.principal->dxRibbon1->tabCaption(0), QStringLiteral("Movimentações"));
    }

    void translationFile()
    {
        ClientFixture f;
        const QString path = QDir(f.appDir.path()).filePath(QStringLiteral("TradDev.ini"));
        {
            Started s;
            startAndLogin(f, s);
            QFile written(path);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(written.readAll(), resourceDevTraducao());
        }
        // A file already there is loaded as it is, never overwritten.
        QFile own(path);
        QVERIFY(own.open(QIODevice::WriteOnly | QIODevice::Truncate));
        own.write("[1046]\nGridNoData=Nada aqui\n");
        own.close();
        Started s;
        startAndLogin(f, s);
        QFile kept(path);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("[1046]\nGridNoData=Nada aqui\n"));
    }

    void ribbonPermissions_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("granted");
        for (const auto &[button, flag] :
             { std::pair { "Pedido Venda", "PEDIDOS" }, std::pair { "CRM", "CRM" },
               std::pair { "Carteira Clientes", "CRM" }, std::pair { "Créditos", "CRM" },
               std::pair { "Usuarios", "USUARIOS" } }) {
            const QString b = QString::fromUtf8(button);
            QTest::addRow("%s S", button)
                << b << QString::fromLatin1(flag) << QVariant(QStringLiteral("S")) << true;
            QTest::addRow("%s N", button)
                << b << QString::fromLatin1(flag) << QVariant(QStringLiteral("N")) << false;
            QTest::addRow("%s empty", button)
                << b << QString::fromLatin1(flag) << QVariant(QString()) << false;
            QTest::addRow("%s null", button) << b << QString::fromLatin1(flag) << QVariant() << false;
        }
    }

    void ribbonPermissions()
    {
        QFETCH(QString, button);
        QFETCH(QString, flag);
        QFETCH(QVariant, value);
        QFETCH(bool, granted);
        ClientFixture f;
        f.db.execute(QStringLiteral("update qz_usuarios set %1 = ? where nome = 'admin'").arg(flag),
                     { value.isNull() ? QVariant() : value });
        Started s;
        startAndLogin(f, s);
        f.alerts.clear();
        ribbonButton(s.principal, button.toUtf8().constData())->click();
        if (granted) {
            QVERIFY(f.alerts.isEmpty());
        } else {
            QCOMPARE(f.alerts.size(), 1);
            QCOMPARE(f.alerts.first(),
                     qMakePair(QStringLiteral("Atenção!"), QStringLiteral("Acesso negado!")));
            QVERIFY(!frmORC);
        }
        if (granted && button == QStringLiteral("Pedido Venda")) {
            QVERIFY(frmORC);
            QPointer<QWidget> first = frmORC;
            ribbonButton(s.principal, "Pedido Venda")->click();
            QCOMPARE(frmORC.data(), first.data());
            QCOMPARE(s.principal->mdiArea->subWindowList().size(), 1);
            delete frmORC.data();
        }
    }

    void trocarUsuario()
    {
        ClientFixture f;
        Started s;
        startAndLogin(f, s);
        QString seenUser = QStringLiteral("x"), seenPassword = QStringLiteral("x");
        f.answerer.onDialog = [&](QWidget *dialog) {
            if (auto login = qobject_cast<TfrmLogin *>(dialog)) {
                seenUser = login->edtUsuario->text();
                seenPassword = login->edtSenha->text();
                login->edtUsuario->setText(QStringLiteral("vendedor"));
                login->edtSenha->setText(QStringLiteral("1234"));
                login->butLoginClick();
            }
        };
        ribbonButton(s.principal, "Trocar Usuario")->click();
        QCOMPARE(seenUser, QString());
        QCOMPARE(seenPassword, QString());
        QCOMPARE(s.principal->statusPanel(0), QStringLiteral("Usuario : vendedor"));
    }

    void exitQuestion_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("Cancel keeps running") << false;
        QTest::newRow("OK ends the process with 0") << true;
    }

    void exitQuestion()
    {
        QFETCH(bool, answer);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORV_EXIT_SCENARIO"),
                   answer ? QStringLiteral("ok") : QStringLiteral("cancel"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        const QByteArray out = child.readAllStandardOutput();
        if (answer) {
            // The process ended inside the close, before anything after it ran.
            QCOMPARE(child.exitCode(), 0);
            QVERIFY2(!out.contains("asked"), out.constData());
        } else {
            QCOMPARE(child.exitCode(), 3);
            QVERIFY2(out.contains("still running"), out.constData());
        }
    }
};

// The exit scenario runs in a child process, since OK ends the process on the spot.
static int runExitScenario(int argc, char **argv, const QByteArray &scenario)
{
    CorvastelaApplication app(argc, argv);
    QTemporaryDir dir;
    ClientFixture::writeParamCfg(dir.path(), QStringLiteral("127.0.0.1"), QStringLiteral("|/nada.fdb"),
                                 QString(), QString());
    TDM::setApplicationFolder(dir.path());
    ModalAnswerer answerer;
    answerer.answerQuestions({ scenario == "ok" });
    auto principal = new TfrmPrincipal;
    principal->close();
    printf("asked %lld\n", qlonglong(answerer.questions.size()));
    if (answerer.questions.value(0) == QStringLiteral("Sair?|Deseja realmente SAIR do sistema?")
        && principal->isVisible() == false)
        printf("still running\n");
    fflush(stdout);
    return 3;
}

int main(int argc, char **argv)
{
    const QByteArray scenario = qgetenv("CORV_EXIT_SCENARIO");
    if (!scenario.isEmpty())
        return runExitScenario(argc, argv, scenario);
    CorvastelaApplication app(argc, argv);
    TestPrincipal test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_principal.moc"
