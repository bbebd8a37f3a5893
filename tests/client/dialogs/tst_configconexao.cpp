/*
 * Tests the connection dialog on its own and when opened from the login's gear button, checking
 * the "Param.cfg" it writes in the application folder and the settings it gives the live
 * connection. The standalone tests point TDM at a temporary folder, fill the dialog's edits,
 * accept, and then build a second dialog to see what it reads back. The gear and first-start tests
 * use ClientFixture, whose answerer.onDialog callback drives each modal TfrmConfigConexao as it
 * comes up, through act(). TDM::statusPanelWriter is a static hook shared by everything, so the
 * tests that set it put it back to nullptr.
 */
#include "client/data/u_DM.h"
#include "client/dialogs/u_frmConfigConexao.h"
#include "client/dialogs/u_frmLogin.h"
#include "client/support/clientfixture.h"
#include "client/support/clienttestmain.h"
#include "platform/ui/alertmanager.h"
#include "platform/ui/clickableimage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// The connection dialog and "Param.cfg": the file it writes, what it applies to the running
// connection from the login's gear, and the first start without a file.
class TestConfigConexao : public QObject
{
    Q_OBJECT

private:
    using Records = QList<QPair<QString, QString>>;

    // Returns the raw file, or an empty array when it cannot be opened, so a missing file and an
    // empty file compare the same.
    static QByteArray fileBytes(const QString &folder)
    {
        QFile file(QDir(folder).filePath(QStringLiteral("Param.cfg")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Lines of Param.cfg with LF or CRLF endings treated alike. Latin-1 keeps one character per
    // byte, and blank lines are dropped by SkipEmptyParts.
    static QStringList fileLines(const QString &folder)
    {
        QStringList lines;
        for (QString line :
             QString::fromLatin1(fileBytes(folder)).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // Strips the CR left over from a CRLF line so that the expected lists need no line
            // endings.
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            lines << line;
        }
        return lines;
    }

    static QString paramPath(const QString &folder)
    {
        return QDir(folder).filePath(QStringLiteral("Param.cfg"));
    }

    // What the user does in the connection dialog, when it is shown.
    enum class Action { Ok, Cancel, ClosePicture, Esc };

    // Ends the dialog the way a user would. Each case sends a real mouse click or key press to a
    // widget, so the dialog's own signal wiring is exercised rather than its slot being called.
    static void act(TfrmConfigConexao *dialog, Action action)
    {
        switch (action) {
        case Action::Ok:
            QTest::mouseClick(dialog->btnAceitar, Qt::LeftButton);
            break;
        case Action::Cancel:
            QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
            break;
        case Action::ClosePicture:
            // The close picture is looked up by object name because the dialog exposes it only as
            // a child widget.
            QTest::mouseClick(dialog->findChild<ClickableImage *>(QStringLiteral("butSair")), Qt::LeftButton);
            break;
        case Action::Esc:
            // Escape goes to the host edit, which has focus while the dialog is shown.
            QTest::keyClick(dialog->edtIP, Qt::Key_Escape);
            break;
        }
    }

private slots:
    // Each row gives the four edit values, the exact file lines expected after accepting, and what
    // a new dialog shows when it reads that file. The file lines are the encoded forms, which the
    // test compares byte for byte rather than decoding.
    void fileRoundTrip_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("usuario");
        QTest::addColumn<QString>("senha");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("readBack"); // ip, base, usuario, senha as the next dialog shows them

        QTest::newRow("plain values")
            << "servidor.loja"
            << "10.0.0.5|/dados/vendas.fdb"
            << "corvastela"
            << "s3gredo"
            << QStringList { "[CONEXAO]",
                             "IP=c2Vydmlkb3IubG9qYQ==", "BASE=MTAuMC4wLjV8L2RhZG9zL3ZlbmRhcy5mZGI=",
                             "USUARIO=Y29ydmFzdGVsYQ==", "SENHA=czNncmVkbw==" }
            << QStringList { "servidor.loja", "10.0.0.5|/dados/vendas.fdb", "corvastela", "s3gredo" };
        // Empty values write empty keys ("IP=" and so on) and read back as empty strings.
        QTest::newRow("empty values")
            << ""
            << ""
            << ""
            << "" << QStringList { "[CONEXAO]", "IP=", "BASE=", "USUARIO=", "SENHA=" }
            << QStringList { "", "", "", "" };
        // Leading and trailing blanks in the host survive both the write and the read.
        QTest::newRow("host with blanks kept")
            << " 192.168.0.10 "
            << "|/dados/a.fdb"
            << ""
            << ""
            << QStringList { "[CONEXAO]",
                             "IP=IDE5Mi4xNjguMC4xMCA=", "BASE=fC9kYWRvcy9hLmZkYg==", "USUARIO=", "SENHA=" }
            << QStringList { " 192.168.0.10 ", "|/dados/a.fdb", "", "" };
        QTest::newRow("accents through the code page")
            << "servidor"
            << "|C:\\Vendas\\São João.fdb"
            << "operação"
            << "açaí€"
            << QStringList { "[CONEXAO]", "IP=c2Vydmlkb3I=", "BASE=fEM6XFZlbmRhc1xT428gSm/jby5mZGI=",
                             "USUARIO=b3BlcmHn428=", "SENHA=Yedh7YA=" }
            << QStringList { "servidor", "|C:\\Vendas\\São João.fdb", "operação", "açaí€" };
        QTest::newRow("outside the code page")
            << "サーバー"
            << ""
            << ""
            << "" << QStringList { "[CONEXAO]", "IP=Pz8/Pw==", "BASE=", "USUARIO=", "SENHA=" }
            << QStringList { "????", "", "", "" };
    }

    // The inner block ends the first dialog before the file is checked. The second dialog then
    // shows what a fresh read of the file gives.
    void fileRoundTrip()
    {
        QFETCH(QString, ip);
        QFETCH(QString, base);
        QFETCH(QString, usuario);
        QFETCH(QString, senha);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, readBack);
        QTemporaryDir dir;
        TDM::setApplicationFolder(dir.path());
        {
            TfrmConfigConexao dialog;
            // Built directly, the dialog starts with flag false. The test sets it true before
            // accepting, the value the first-start test sees whenever the program itself shows the
            // dialog.
            QVERIFY(!dialog.flag);
            QCOMPARE(dialog.edtIP->text(), QString()); // no file yet
            dialog.flag = true;
            dialog.edtIP->setText(ip);
            dialog.edtWelcomeMessage->setText(base);
            dialog.edtUsuario->setText(usuario);
            dialog.edtSenha->setText(senha);
            dialog.btnAceitarClick();
        }
        QCOMPARE(fileLines(dir.path()), lines);

        TfrmConfigConexao again;
        QCOMPARE((QStringList { again.edtIP->text(), again.edtWelcomeMessage->text(),
                                again.edtUsuario->text(), again.edtSenha->text() }),
                 readBack);
    }

    // Saving after changing only the host keeps the hidden user and password values and any other
    // line of the file, such as the company entry the fixture writes.
    void otherSectionsAndHiddenFieldsKept()
    {
        QTemporaryDir dir;
        ClientFixture::writeParamCfg(dir.path(), QStringLiteral("velho"), QStringLiteral("|/a.fdb"),
                                     QStringLiteral("login"), QStringLiteral("senha"),
                                     QStringLiteral("Tolvani Modas Ltda"));
        TDM::setApplicationFolder(dir.path());
        TfrmConfigConexao dialog;
        // The user and password edits are hidden but still filled from the file, so accepting
        // writes back their old values.
        QVERIFY(!dialog.edtUsuario->isVisibleTo(&dialog));
        QVERIFY(!dialog.edtSenha->isVisibleTo(&dialog));
        QVERIFY(dialog.edtIP->isVisibleTo(&dialog));
        QVERIFY(dialog.edtWelcomeMessage->isVisibleTo(&dialog));
        QCOMPARE(dialog.edtSenha->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog.edtUsuario->text(), QStringLiteral("login"));
        dialog.flag = true;
        dialog.edtIP->setText(QStringLiteral("novo"));
        dialog.btnAceitarClick();

        // The folder is set again before reading so the second dialog looks in the same place.
        TDM::setApplicationFolder(dir.path());
        TfrmConfigConexao again;
        QCOMPARE(again.edtIP->text(), QStringLiteral("novo"));
        QCOMPARE(again.edtWelcomeMessage->text(), QStringLiteral("|/a.fdb"));
        QCOMPARE(again.edtUsuario->text(), QStringLiteral("login"));
        QCOMPARE(again.edtSenha->text(), QStringLiteral("senha"));
        QVERIFY(fileLines(dir.path()).contains(QStringLiteral("EMPRESA=Tolvani Modas Ltda")));
    }

    // Checks the frameless look, the button captions and default button, and which captions are
    // visible. It then checks the tab order and that Return accepts and writes the file.
    void look()
    {
        QTemporaryDir dir;
        TDM::setApplicationFolder(dir.path());
        TfrmConfigConexao dialog;
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(dialog.btnAceitar->text(), QStringLiteral("OK"));
        QCOMPARE(dialog.BitBtn1->text(), QStringLiteral("Cancel"));
        QVERIFY(dialog.btnAceitar->isDefault());
        QStringList captions;
        for (QLabel *label : dialog.findChildren<QLabel *>())
            if (label->isVisibleTo(&dialog))
                captions << label->text();
        QVERIFY(captions.contains(QStringLiteral("Conexão")));
        QVERIFY(captions.contains(QStringLiteral("Base de Dados")));
        QVERIFY(captions.contains(QStringLiteral("Ip ou Dominio do Servidor")));
        QVERIFY(!captions.contains(QStringLiteral("Usuario Conexão")));
        QVERIFY(!captions.contains(QStringLiteral("Senha Conexão")));
        // The database field shows the form it expects while empty.
        QVERIFY(dialog.edtWelcomeMessage->text().isEmpty());
        QVERIFY(dialog.edtWelcomeMessage->placeholderText().contains(QStringLiteral("host|")));
        // Base first, then the host.
        dialog.show();
        // Key clicks and focusWidget need the dialog to be the active window. Otherwise the Tab
        // press would not move focus.
        QApplication::setActiveWindow(&dialog);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.edtWelcomeMessage->setFocus();
        QTest::keyClick(dialog.edtWelcomeMessage, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog.edtIP);
        // Enter presses "OK".
        QTest::keyClick(dialog.edtIP, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(QFile::exists(paramPath(dir.path())));
    }

    // Each gear press shows the dialog with the host currently in use, types a new host and
    // presses OK. The new host goes to DwConexao and to the file, but not to the event client or
    // to status panel 1.
    void gearOkAppliesTheNewHost()
    {
        ClientFixture f;
        f.createDataModule();
        QList<int> panelsWritten;
        // Records only the panel indices, to prove that panel 1, the server line, is not rewritten
        // by the gear.
        TDM::statusPanelWriter = [&](int panel, const QString &) {
            panelsWritten << panel;
        };
        TfrmLogin login;
        login.show();
        QApplication::setActiveWindow(&login);
        QVERIFY(QTest::qWaitForWindowActive(&login));

        QString typed;
        QStringList shownHosts;
        // Runs for every modal dialog the fixture sees. Only the connection dialog is handled, and
        // the host shown is recorded before the new one is typed.
        f.answerer.onDialog = [&](QWidget *w) {
            if (auto dialog = qobject_cast<TfrmConfigConexao *>(w)) {
                shownHosts << dialog->edtIP->text();
                dialog->edtIP->setText(typed);
                act(dialog, Action::Ok);
            }
        };
        auto gear = [&](const QString &host) {
            typed = host;
            QTest::mouseClick(login.butSeting, Qt::LeftButton);
        };

        // Another address of the machine, where no server listens.
        gear(QStringLiteral("127.0.0.2"));
        // The dialog opened on the host the fixture started with, which is the test server's.
        QCOMPARE(shownHosts, QStringList { f.server.host() });
        QCOMPARE(f.alerts,
                 Records({ { QStringLiteral("Configurações"),
                             QStringLiteral("Configurações aplicadas com Sucesso!") } }));
        QCOMPARE(f.alertSuccess, QList<bool> { true });
        QCOMPARE(f.dm->DwConexao.PoolerService(), QStringLiteral("127.0.0.2"));
        QVERIFY(fileLines(f.appDir.path()).contains(QStringLiteral("IP=MTI3LjAuMC4y")));
        // The server-event client and the status line keep what they got at start.
        QCOMPARE(f.dm->RESTClientPooler1.Host(), f.server.host());
        QVERIFY(!panelsWritten.contains(1));

        login.edtUsuario->setText(QStringLiteral("admin"));
        login.edtSenha->setText(QStringLiteral("admin"));
        login.butLoginClick();
        // With no server at the new host, login gives exactly one connection error carrying the
        // socket error text, and the failed attempt is not counted in tentativas().
        QCOMPARE(f.errors.size(), 1);
        QCOMPARE(f.errors[0].first, QStringLiteral("Erro ao conectar na NUVEM"));
        QVERIFY2(f.errors[0].second.contains(QStringLiteral("Socket Error # ")),
                 qPrintable(f.errors[0].second));
        QCOMPARE(login.tentativas(), 0);

        // Blanks around the host are kept as typed.
        gear(QStringLiteral(" 127.0.0.1 "));
        QCOMPARE(f.dm->DwConexao.PoolerService(), QStringLiteral(" 127.0.0.1 "));
        QVERIFY(fileLines(f.appDir.path()).contains(QStringLiteral("IP=IDEyNy4wLjAuMSA=")));

        // The third press shows the blank-padded host saved by the second, then restores the real
        // server so that login succeeds on the port the module already had.
        gear(f.server.host());
        QCOMPARE(shownHosts.size(), 3);
        QCOMPARE(shownHosts[2], QStringLiteral(" 127.0.0.1 "));
        login.butLoginClick();
        QVERIFY(!login.isVisible());
        QCOMPARE(f.dm->qryLogin->FieldByName(QStringLiteral("NOME")).AsString(), QStringLiteral("admin"));
        QCOMPARE(f.dm->DwConexao.PoolerPort(), f.server.port());
        // The lambda captures a local list by reference, so the hook is cleared before that list
        // goes out of scope.
        TDM::statusPanelWriter = nullptr;
    }

    // The action is stored as int because the data column is an int. It is cast back to Action in
    // the test.
    void gearCancelChangesNothing_data()
    {
        QTest::addColumn<int>("action");
        QTest::newRow("Cancel") << int(Action::Cancel);
        QTest::newRow("close picture") << int(Action::ClosePicture);
        QTest::newRow("Esc") << int(Action::Esc);
    }

    // Typing new values and then leaving by Cancel, the close picture or Esc leaves the file's
    // bytes, the live connection and the alerts exactly as they were, and login still works.
    void gearCancelChangesNothing()
    {
        QFETCH(int, action);
        ClientFixture f;
        f.createDataModule();
        const QByteArray before = fileBytes(f.appDir.path());
        TfrmLogin login;
        login.show();
        int shown = 0;
        f.answerer.onDialog = [&](QWidget *w) {
            if (auto dialog = qobject_cast<TfrmConfigConexao *>(w)) {
                ++shown;
                dialog->edtIP->setText(QStringLiteral("outro.servidor"));
                dialog->edtWelcomeMessage->setText(QStringLiteral("|/outro.fdb"));
                act(dialog, Action(action));
            }
        };
        login.butSetingClick();
        QCOMPARE(shown, 1);
        QCOMPARE(fileBytes(f.appDir.path()), before);
        QCOMPARE(f.dm->DwConexao.PoolerService(), f.server.host());
        QCOMPARE(f.dm->DwConexao.WelcomeMessage(), f.server.selector());
        QCOMPARE(f.alerts, Records());
        login.edtUsuario->setText(QStringLiteral("admin"));
        login.edtSenha->setText(QStringLiteral("admin"));
        login.butLoginClick();
        QVERIFY(!login.isVisible());
        QCOMPARE(f.errors, Records());
    }

    // Without Param.cfg, creating the data module shows the dialog until it is accepted: Cancel
    // and the close picture each bring it back, and the third showing enters the server values and
    // presses OK.
    void firstStartWithoutParamCfg()
    {
        ClientFixture f;
        // Removes the file the fixture wrote so that the module starts without one.
        QVERIFY(QFile::remove(paramPath(f.appDir.path())));
        QList<QStringList> shown; // the four edits each time the dialog came up
        QList<bool> flags;
        // Set before createDataModule, since the dialogs come up during that call.
        f.answerer.onDialog = [&](QWidget *w) {
            auto dialog = qobject_cast<TfrmConfigConexao *>(w);
            if (!dialog)
                return;
            shown << QStringList { dialog->edtIP->text(), dialog->edtWelcomeMessage->text(),
                                   dialog->edtUsuario->text(), dialog->edtSenha->text() };
            flags << dialog->flag;
            switch (shown.size()) {
            case 1:
                act(dialog, Action::Cancel);
                break;
            case 2:
                act(dialog, Action::ClosePicture);
                break;
            default:
                dialog->edtIP->setText(f.server.host());
                dialog->edtWelcomeMessage->setText(f.server.selector());
                act(dialog, Action::Ok);
            }
        };
        QMap<int, QString> panels;
        TDM::statusPanelWriter = [&](int panel, const QString &text) {
            panels[panel] = text;
        };
        // The dialog runs inside this call, so statusPanelWriter is cleared right after it.
        f.createDataModule();
        TDM::statusPanelWriter = nullptr;

        QCOMPARE(shown.size(), 3);
        // Every showing starts empty: cancelled attempts leave nothing behind for the next one.
        for (const QStringList &edits : shown)
            QCOMPARE(edits, QStringList({ "", "", "", "" }));
        QCOMPARE(flags, QList<bool>({ true, true, true }));
        // Only host and base are written. User and password stay as empty keys.
        QCOMPARE(fileLines(f.appDir.path()),
                 QStringList({ "[CONEXAO]", "IP=" + codificaParametro(f.server.host()),
                               "BASE=" + codificaParametro(f.server.selector()), "USUARIO=", "SENHA=" }));
        // The module read the new file; nothing was applied or announced by the dialog.
        QCOMPARE(f.dm->DwConexao.PoolerService(), f.server.host());
        QCOMPARE(f.dm->DwConexao.WelcomeMessage(), f.server.selector());
        QCOMPARE(f.dm->DwConexao.Login(), QString());
        // Panel 1 shows the host from the new file, set by the module itself and not by the
        // dialog.
        QCOMPARE(panels.value(1), QStringLiteral("Server : ") + f.server.host());
        QVERIFY(f.dm->Alerts()->alerts().isEmpty());
        QCOMPARE(f.errors, Records());
    }
};

CORV_CLIENT_TEST_MAIN(TestConfigConexao)
#include "tst_configconexao.moc"
