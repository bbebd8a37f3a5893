#include "client/app/application.h"
#include "client/app/startup.h"
#include "client/app/u_frmPrincipal.h"
#include "client/app/u_frmSplash.h"
#include "client/data/u_DM.h"
#include "client/dialogs/u_frmLogin.h"
#include "client/base/backgroundtask.h"
#include "client/forms/uFrmCarteira.h"
#include "client/forms/ufrmORC.h"
#include "client/lib/u_Biblioteca.h"
#include "client/resources/imagelists.h"
#include "client/support/clientfixture.h"
#include "platform/dataset/dbedit.h"
#include "platform/dataset/dbmemo.h"
#include "platform/grid/gridview.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/formatting.h"
#include "platform/ui/alertmanager.h"
#include "platform/ui/ribbon.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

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
        } else if (auto box = qobject_cast<QDialog *>(dialog)) {
            // None other is expected; a stray window is closed rather than left to hang the test.
            box->reject();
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
        if (granted && (button == QStringLiteral("Pedido Venda") || button == QStringLiteral("Usuarios"))) {
            QPointer<QWidget> &screen = button == QStringLiteral("Usuarios") ? frmUsuarios : frmORC;
            QVERIFY(screen);
            QPointer<QWidget> first = screen;
            ribbonButton(s.principal, button.toUtf8().constData())->click();
            QCOMPARE(screen.data(), first.data());
            QCOMPARE(s.principal->mdiArea->subWindowList().size(), 1);
            delete screen.data();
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

    // The orders screen listing every salesperson's orders closes before the next user can see
    // it; opened again by a salesperson it lists only that salesperson's orders.
    void trocarUsuarioClosesScreens()
    {
        ClientFixture f;
        Started s;
        startAndLogin(f, s);
        const auto sellersListed = [] {
            auto orc = qobject_cast<TfrmORC *>(frmORC.data());
            orc->rgpStatus->button(6)->click();
            QSet<QString> sellers;
            RestQuery *q = DM->qryCADORC;
            for (int row = 0; row < q->RecordCount(); ++row)
                sellers << q->valueAt(row, q->FieldByName(QStringLiteral("VEND")).Index()).toString();
            return sellers;
        };
        ribbonButton(s.principal, "Pedido Venda")->click();
        QVERIFY(frmORC);
        QVERIFY(sellersListed().size() > 1);

        DM->Alerts()->show(QStringLiteral("Erro"), QStringLiteral("Erro ao rastrear objeto : 0001"));
        bool screenSeenAtLogin = true;
        bool alertSeenAtLogin = true;
        f.answerer.onDialog = [&](QWidget *dialog) {
            if (auto login = qobject_cast<TfrmLogin *>(dialog)) {
                screenSeenAtLogin = frmORC && frmORC->isVisible();
                alertSeenAtLogin = !DM->Alerts()->alerts().isEmpty();
                login->edtUsuario->setText(QStringLiteral("vendedor"));
                login->edtSenha->setText(QStringLiteral("1234"));
                login->butLoginClick();
            }
        };
        ribbonButton(s.principal, "Trocar Usuario")->click();
        QVERIFY(!screenSeenAtLogin);
        QVERIFY(!alertSeenAtLogin);
        QCOMPARE(s.principal->statusPanel(0), QStringLiteral("Usuario : vendedor"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!frmORC);
        QVERIFY(s.principal->mdiArea->subWindowList().isEmpty());

        ribbonButton(s.principal, "Pedido Venda")->click();
        QVERIFY(frmORC);
        QCOMPARE(sellersListed(), QSet<QString>({ QStringLiteral("001") }));
    }

    // What the leaving user read stays in no query of the data module: the sales of another
    // seller's customer, which the portfolio screen keeps for its next opening, are not the
    // salesperson's to see there.
    void trocarUsuarioLeavesNoDataOfTheLeavingUser()
    {
        ClientFixture f;
        Started s;
        startAndLogin(f, s);
        const auto waitForReads = [] {
            QTRY_COMPARE_WITH_TIMEOUT(BackgroundTask::pending(), 0, 30000);
            QCoreApplication::processEvents();
        };
        ribbonButton(s.principal, "Carteira Clientes")->click();
        auto carteira = qobject_cast<TFrmCarteira *>(FrmCarteira.data());
        QVERIFY(carteira);
        carteira->cmbVendedor->setCurrentIndex(carteira->cmbVendedor->findText(QStringLiteral("Todos")));
        waitForReads();
        GridView *customers = carteira->cxGrid2;
        int other = -1;
        for (int row : customers->gridModel()->shownRows())
            if (customers->gridModel()->fieldValue(row, QStringLiteral("CODVENDEDOR")).toString()
                    != QLatin1String("001")
                && !customers->gridModel()->fieldValue(row, QStringLiteral("TOTAL")).isNull()) {
                other = row;
                break;
            }
        QVERIFY(other >= 0);
        customers->setFocusedSourceRow(other);
        customers->onCellDblClick(other, nullptr);
        waitForReads();
        QVERIFY(carteira->cxGrid1->rowCount() > 0);

        answerLogin(f, QStringLiteral("vendedor"), QStringLiteral("1234"));
        ribbonButton(s.principal, "Trocar Usuario")->click();
        f.answerer.onDialog = nullptr;
        QCOMPARE(s.principal->statusPanel(0), QStringLiteral("Usuario : vendedor"));
        for (RestQuery *query : DM->queries())
            QVERIFY2(!query->Active() || query == DM->qryLogin, qPrintable(query->Name()));

        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ribbonButton(s.principal, "Carteira Clientes")->click();
        carteira = qobject_cast<TFrmCarteira *>(FrmCarteira.data());
        QVERIFY(carteira);
        carteira->PageControl1->setCurrentIndex(1);
        QCOMPARE(carteira->cxGrid1->rowCount(), 0);
    }

    // An unsaved quick note is not dropped by a user change without asking; Cancel keeps the
    // user and the screen.
    void trocarUsuarioAsksForUnsavedNote()
    {
        ClientFixture f;
        Started s;
        startAndLogin(f, s);
        ribbonButton(s.principal, "Pedido Venda")->click();
        auto orc = qobject_cast<TfrmORC *>(frmORC.data());
        QVERIFY(orc && DM->qryCADORC->RecordCount() > 0);
        orc->Observaes1Click();
        orc->DBMemo1->setPlainText(QStringLiteral("ligar para a cliente"));
        QCOMPARE(DM->qryCADORC->State(), DatasetState::Edit);
        bool loginShown = false;
        f.answerer.onDialog = [&](QWidget *dialog) {
            if (qobject_cast<TfrmLogin *>(dialog))
                loginShown = true;
            if (auto d = qobject_cast<QDialog *>(dialog))
                d->hide();
        };
        f.answerer.answerQuestions({ false });
        ribbonButton(s.principal, "Trocar Usuario")->click();
        QCOMPARE(f.answerer.questions.size(), 1);
        QVERIFY(f.answerer.questions[0].startsWith(QStringLiteral("Observações|")));
        QVERIFY(!loginShown);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(frmORC && frmORC->isVisible());
        QCOMPARE(DM->qryCADORC->State(), DatasetState::Edit);
        QCOMPARE(s.principal->statusPanel(0), QStringLiteral("Usuario : admin"));
        f.answerer.onDialog = nullptr;
    }

    // A save refused for an empty required field puts the cursor in that field's control.
    void requiredFieldGetsFocus()
    {
        ClientFixture f;
        Started s;
        startAndLogin(f, s);
        QWidget form;
        auto edtNome = new DBEdit(&form);
        edtNome->setDataSource(DM->dsUsuarios);
        edtNome->setDataField(QStringLiteral("NOME"));
        auto edtSenha = new DBEdit(&form);
        edtSenha->setDataSource(DM->dsUsuarios);
        edtSenha->setDataField(QStringLiteral("SENHA"));
        edtSenha->move(0, 40);
        form.show();
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        DM->BuscaUsuario(-1, false);
        DM->qryUsuarios->Append();
        edtSenha->setFocus();
        QTest::keyClicks(edtSenha, QStringLiteral("s3nha"));
        bool aborted = false;
        try {
            DM->qryUsuarios->Post();
        } catch (const EAbort &) {
            aborted = true;
        }
        QVERIFY(aborted);
        QCOMPARE(DM->qryUsuarios->State(), DatasetState::Insert);
        QTRY_COMPARE(form.focusWidget(), edtNome);
    }

    void columnsFitTheDemo_data()
    {
        QTest::addColumn<QString>("groupedBy");
        QTest::newRow("not grouped") << QString();
        QTest::newRow("grouped by Vendedor") << QStringLiteral("VENDEDOR");
        QTest::newRow("grouped by Vendedor and Data") << QStringLiteral("VENDEDOR;DATA");
    }

    // On the demo data, in the program's own font, the values of the orders' columns and of the
    // movements' columns fit their widths (notes and free texts aside), grouped or not.
    void columnsFitTheDemo()
    {
        QFETCH(QString, groupedBy);
        ClientFixture f;
        Started s;
        startAndLogin(f, s);
        ribbonButton(s.principal, "Pedido Venda")->click();
        auto orc = qobject_cast<TfrmORC *>(frmORC.data());
        QVERIFY(orc);
        orc->rgpStatus->button(6)->click();
        GridView *grid = orc->cxGrid2;
        for (const QString &field : groupedBy.split(u';', Qt::SkipEmptyParts))
            grid->groupBy(field);
        QVERIFY(grid->rowCount() > 50);

        const QSet<QString> freeText { "CLIENTE", "QZ_CORREIOS_STATUS", "OBS" };
        QStringList cut;
        const auto check = [&](GridView *view, int indent) {
            const QFontMetrics fm(view->treeView()->font());
            const QStringList fields = view->visibleFields();
            for (const QString &field : fields) {
                if (freeText.contains(field))
                    continue;
                const GridColumn *column = view->columnByField(field);
                const int c = view->gridModel()->columnOf(field);
                int widest = 0;
                for (int row : view->gridModel()->shownRows())
                    widest = qMax(
                        widest,
                        fm.horizontalAdvance(
                            view->gridModel()->indexOfSourceRow(row, c).data(Qt::DisplayRole).toString()));
                int needed = widest + 8 + (column->isImageColumn() ? 21 : 0);
                if (field == fields.first())
                    needed += indent;
                if (view->columnWidth(field) < needed)
                    cut << QStringLiteral("%1: %2 < %3").arg(field).arg(view->columnWidth(field)).arg(needed);
            }
        };
        const int indentation = grid->treeView()->indentation();
        check(grid, indentation * int(1 + grid->groupedFields().size()));

        // The movements of an order with every step.
        grid->ungroup(QStringLiteral("DATA"));
        grid->ungroup(QStringLiteral("VENDEDOR"));
        int full = -1;
        for (int row : grid->gridModel()->shownRows())
            if (grid->gridModel()->fieldValue(row, QStringLiteral("QZ_STATUS")).toInt() == 5)
                full = row;
        QVERIFY(full >= 0);
        grid->setDetailExpanded(full, true);
        GridView *detail = grid->detailView(full);
        QVERIFY(detail);
        check(detail, detail->treeView()->rootIsDecorated() ? detail->treeView()->indentation() : 0);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }

    void exitQuestion_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("answer");
        QTest::newRow("Cancel keeps running") << QStringLiteral("cancel") << false;
        QTest::newRow("OK ends the process with 0") << QStringLiteral("ok") << true;
        // OK, but an open screen keeps its unsaved work: the program goes on.
        QTest::newRow("OK, a screen kept") << QStringLiteral("kept") << false;
    }

    void exitQuestion()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, answer);
        // The child's folder is the parent's: a child that ends on the spot removes nothing.
        QTemporaryDir dir;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORV_EXIT_SCENARIO"), scenario);
        env.insert(QStringLiteral("CORV_EXIT_FOLDER"), dir.path());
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
            QCOMPARE(out.contains("screen asked"), scenario == QLatin1String("kept"));
        }
    }
};

// The exit scenario runs in a child process, since OK ends the process on the spot.
static int runExitScenario(int argc, char **argv, const QByteArray &scenario)
{
    CorvastelaApplication app(argc, argv);
    const QString dir = qEnvironmentVariable("CORV_EXIT_FOLDER");
    ClientFixture::writeParamCfg(dir, QStringLiteral("127.0.0.1"), QStringLiteral("|/nada.fdb"), QString(),
                                 QString());
    TDM::setApplicationFolder(dir);
    // The version check at start asks a port of the test's own where nothing listens, never the
    // program's: a developer's demo server may run there.
    {
        QTcpServer taken;
        taken.listen(QHostAddress::LocalHost, 0);
        TDM::serverPort = taken.serverPort();
    }
    ModalAnswerer answerer;
    answerer.answerQuestions({ scenario != "cancel" });
    auto principal = new TfrmPrincipal;
    // A screen with unsaved work whose user keeps it.
    struct KeptScreen : QWidget
    {
        void closeEvent(QCloseEvent *event) override
        {
            printf("screen asked\n");
            event->ignore();
        }
    };
    if (scenario == "kept")
        principal->mdiArea->addSubWindow(new KeptScreen);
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
