/*
 * Tests the login dialog against a data server from ClientFixture, covering which users get in,
 * the attempt counter, the recorded error windows and the keyboard paths. main checks
 * CORV_LOGIN_SCENARIO before starting the test runner. When the variable is set, the process is a
 * child started by endsTheProcess and runs one scenario through runScenario. The parent then
 * compares the child's printed lines and exit code against endsTheProcess_data. The in-process
 * tests use attempt, which calls the login handler directly. keys alone goes through the keyboard
 * and the Entrar button.
 */
#include "client/app/application.h"
#include "client/data/u_DM.h"
#include "client/dialogs/u_frmLogin.h"
#include "client/support/clientfixture.h"
#include "platform/ui/clickableimage.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <cstdio>

// The scenarios that end the process run in a child: this same program, started with
// CORV_LOGIN_SCENARIO set, drives the dialog against the parent's data server and prints every
// error window it shows; "RETURNED" means the process was not ended.
namespace {

// Names of the environment variables the parent passes to the child: the scenario to run and the
// port of the parent's data server.
const char *const kScenario = "CORV_LOGIN_SCENARIO";
const char *const kPort = "CORV_LOGIN_PORT";

using Records = QList<QPair<QString, QString>>;

// Skips keystrokes and clicks entirely: both fields are set and the login handler is called
// synchronously.
void attempt(TfrmLogin &dialog, const QString &nome, const QString &senha)
{
    dialog.edtUsuario->setText(nome);
    dialog.edtSenha->setText(senha);
    dialog.butLoginClick();
}

// Shows the dialog as the main window does and waits until it has the focus.
bool showActive(TfrmLogin &dialog)
{
    dialog.show();
    // Activation is requested and waited for, so focus checks such as focusWidget() == edtUsuario
    // run against a window that holds the keyboard focus.
    QApplication::setActiveWindow(&dialog);
    return QTest::qWaitForWindowActive(&dialog);
}

// The dialog active again once an error window has closed (the window manager's part).
bool reactivate(TfrmLogin &dialog)
{
    QApplication::setActiveWindow(&dialog);
    return QTest::qWaitForWindowActive(&dialog);
}

// "Trocar Usuario": the fields emptied and the same dialog shown again.
bool trocarUsuario(TfrmLogin &dialog)
{
    // Nothing here resets the attempt counter. trocarUsuarioCountsFromZero checks that it reads
    // zero after this.
    dialog.edtUsuario->clear();
    dialog.edtSenha->clear();
    return showActive(dialog);
}

int runScenario(const QString &scenario)
{
    // The child's working directory is set by the parent to the fixture's application directory,
    // so the data module finds the same setup as the parent.
    TDM::setApplicationFolder(QDir::currentPath());
    TDM dm;
    // If the variable is missing or not a number, qEnvironmentVariableIntValue yields 0.
    dm.DwConexao.setPoolerPort(qEnvironmentVariableIntValue(kPort));
    QObject::connect(&dm, &TDM::errorShown, [](const QString &titulo, const QString &mensagem) {
        // One line per window: line breaks of the message written as "\\n".
        QString line = titulo + QLatin1Char('|') + mensagem;
        // Escaping CR and LF keeps a multi-line message on one output line, so the parent's split
        // on newlines gives exactly one entry per error window.
        line.replace(QLatin1Char('\r'), QLatin1String("\\r"))
            .replace(QLatin1Char('\n'), QLatin1String("\\n"));
        std::printf("%s\n", qPrintable(line));
        // Flushed at once, so each line has reached the parent before the process may be ended.
        std::fflush(stdout);
    });
    ModalAnswerer answerer;
    TfrmLogin dialog;
    // Exit code 2 marks a scenario that could not be set up or is unknown. The parent expects exit
    // code 0, so the test fails.
    if (!showActive(dialog))
        return 2;

    const QString wrong = QStringLiteral("errada");
    // Wrong attempts one to three show the numbered error. The fourth is expected to show the
    // exhausted-attempts window and end the process.
    if (scenario == QLatin1String("fourth failure")) {
        for (int i = 0; i < 4; ++i)
            attempt(dialog, QStringLiteral("admin"), wrong);
    } else if (scenario == QLatin1String("close before a first login")) {
        dialog.butSairClick();
    } else if (scenario == QLatin1String("window closed before a first login")) {
        dialog.close();
    } else if (scenario == QLatin1String("close after a failed attempt")) {
        attempt(dialog, QStringLiteral("admin"), QStringLiteral("admin"));
        // A right login first hides the dialog and trocarUsuario shows it again, so the later
        // close follows an earlier successful login in this run.
        if (dialog.isVisible() || !trocarUsuario(dialog))
            return 2;
        attempt(dialog, QStringLiteral("admin"), wrong);
        dialog.butSairClick();
    } else if (scenario == QLatin1String("close after a connection failure")) {
        attempt(dialog, QStringLiteral("admin"), QStringLiteral("admin"));
        if (dialog.isVisible() || !trocarUsuario(dialog))
            return 2;
        dm.DwConexao.setPoolerPort(1); // nobody listens there
        attempt(dialog, QStringLiteral("admin"), QStringLiteral("admin"));
        dialog.butSairClick();
    } else {
        return 2;
    }
    // Reached only if nothing above ended the process. Both RETURNED and exit code 3 make the
    // parent fail.
    std::printf("RETURNED\n");
    return 3;
}

} // namespace

class TestLogin : public QObject
{
    Q_OBJECT

private:
    // Creates the data module right away. users builds its own fixture instead, so it can insert
    // rows before the data module exists.
    std::unique_ptr<ClientFixture> fixture()
    {
        auto f = std::make_unique<ClientFixture>();
        f->createDataModule();
        return f;
    }

    static QPair<QString, QString> invalid(int n)
    {
        // The expected error window for the nth counted wrong login. The count appears in brackets
        // in the message.
        return { QStringLiteral("Erro Login"), QStringLiteral("Usuario ou senha inválidos (%1)").arg(n) };
    }

private slots:
    // A connection failure is not counted as an attempt. One wrong password gives 1, the login
    // against the stopped server leaves 1 with qryLogin closed, and two more wrong passwords give
    // 3.
    void countsWithAConnectionFailureBetween()
    {
        auto f = fixture();
        TfrmLogin dialog;
        QVERIFY(showActive(dialog));
        const QString wrong = QStringLiteral("errada");
        attempt(dialog, QStringLiteral("admin"), wrong);
        QCOMPARE(dialog.tentativas(), 1);

        f->server.stop();
        attempt(dialog, QStringLiteral("admin"), QStringLiteral("admin"));
        QCOMPARE(dialog.tentativas(), 1);
        QVERIFY(dialog.isVisible());
        QVERIFY(!f->dm->qryLogin->Active());

        f->server.start();
        // The data module is pointed at whatever port the server reports after it restarts.
        f->dm->DwConexao.setPoolerPort(f->server.port());
        attempt(dialog, QStringLiteral("admin"), wrong);
        attempt(dialog, QStringLiteral("vendedor"), wrong);
        QCOMPARE(dialog.tentativas(), 3);
        QVERIFY(dialog.isVisible());

        QCOMPARE(f->errors.size(), 4);
        QCOMPARE(f->errors[0], invalid(1));
        QCOMPARE(f->errors[1].first, QStringLiteral("Erro ao conectar na NUVEM"));
        // Only the fixed start of the message is compared. The socket error details after it are
        // left unchecked.
        QVERIFY2(f->errors[1].second.startsWith(QStringLiteral("Aguarde alguns instantes : Socket Error # ")),
                 qPrintable(f->errors[1].second));
        QCOMPARE(f->errors[2], invalid(2));
        QCOMPARE(f->errors[3], invalid(3));

        // The right login after three failures still gets in.
        attempt(dialog, QStringLiteral("admin"), QStringLiteral("admin"));
        // Three counted failures still allow one more try, and the right login then succeeds
        // without adding an error.
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(f->dm->qryLogin->Active());
        QCOMPARE(f->dm->qryLogin->FieldByName(QStringLiteral("NOME")).AsString(), QStringLiteral("admin"));
        QCOMPARE(f->errors.size(), 4);
        // The fields keep what was typed; the focus went back to the user field after each failure.
        QCOMPARE(dialog.edtUsuario->text(), QStringLiteral("admin"));
    }

    void users_data()
    {
        QTest::addColumn<QString>("nome");
        QTest::addColumn<QString>("senha");
        QTest::addColumn<int>("id"); // 0: refused
        QTest::newRow("admin") << "admin"
                               << "admin" << 1;
        QTest::newRow("salesperson") << "vendedor"
                                     << "1234" << 2;
        QTest::newRow("accented name") << "débora"
                                       << "deb123" << 11;
        QTest::newRow("inactive") << "antigo"
                                  << "antigo" << 0;
        // A user with no INATIVO value is expected to be refused, like an inactive one.
        QTest::newRow("INATIVO empty") << "semstatus"
                                       << "sem123" << 0;
        QTest::newRow("wrong password") << "admin"
                                        << "admin1" << 0;
        // Passwords are expected to be compared case-sensitively.
        QTest::newRow("password in another case") << "admin"
                                                  << "ADMIN" << 0;
        QTest::newRow("empty fields") << ""
                                      << "" << 0;
        QTest::newRow("same name and password: first row") << "dupla"
                                                           << "dupla" << 20;
    }

    void users()
    {
        QFETCH(QString, nome);
        QFETCH(QString, senha);
        QFETCH(int, id);
        auto f = std::make_unique<ClientFixture>();
        // Two rows have the same name and password and both have INATIVO 'N'. They differ only in
        // CRM, 'S' for 20 and 'N' for 21. The expected id 20 requires the first matching row to be
        // taken.
        for (int dup : { 20, 21 })
            f->db.execute(
                QStringLiteral("insert into QZ_USUARIOS (IDUSUARIO, NOME, SENHA, CRM, INATIVO) values "
                               "(?, 'dupla', 'dupla', ?, 'N')"),
                { dup, dup == 20 ? QStringLiteral("S") : QStringLiteral("N") });
        // Created after the inserts, so the data module sees the extra rows.
        f->createDataModule();
        TfrmLogin dialog;
        QVERIFY(showActive(dialog));
        attempt(dialog, nome, senha);
        if (id) {
            QVERIFY(!dialog.isVisible());
            QCOMPARE(f->errors, Records());
            QCOMPARE(f->dm->qryLogin->FieldByName(QStringLiteral("IDUSUARIO")).AsInteger(), id);
        } else {
            QVERIFY(dialog.isVisible());
            QCOMPARE(f->errors, Records({ invalid(1) }));
            QVERIFY(!f->dm->qryLogin->Active());
            QCOMPARE(dialog.focusWidget(), dialog.edtUsuario);
            dialog.hide();
        }
    }

    void trocarUsuarioCountsFromZero()
    {
        auto f = fixture();
        TfrmLogin dialog;
        QVERIFY(showActive(dialog));
        attempt(dialog, QStringLiteral("admin"), QStringLiteral("x"));
        attempt(dialog, QStringLiteral("admin"), QStringLiteral("y"));
        attempt(dialog, QStringLiteral("admin"), QStringLiteral("admin"));
        QVERIFY(!dialog.isVisible());
        // The two wrong passwords count 2. The successful third attempt adds nothing.
        QCOMPARE(dialog.tentativas(), 2);

        QVERIFY(trocarUsuario(dialog));
        QCOMPARE(dialog.tentativas(), 0);
        QCOMPARE(dialog.edtUsuario->text(), QString());
        QCOMPARE(QApplication::focusWidget(), dialog.edtUsuario);
        // Until the first attempt the previous user is still logged in.
        QCOMPARE(f->dm->qryLogin->FieldByName(QStringLiteral("NOME")).AsString(), QStringLiteral("admin"));
        // The earlier errors are cleared so the compare below sees only new ones. Its "(1)" shows
        // that the numbering restarted after the user switch.
        f->clearRecords();
        attempt(dialog, QStringLiteral("vendedor"), QStringLiteral("z"));
        QCOMPARE(f->errors, Records({ invalid(1) }));
        attempt(dialog, QStringLiteral("vendedor"), QStringLiteral("1234"));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(f->dm->qryLogin->FieldByName(QStringLiteral("NOME")).AsString(), QStringLiteral("vendedor"));
    }

    void closeBeforeAnyAttemptKeepsThePreviousUser_data()
    {
        QTest::addColumn<bool>("picture");
        QTest::newRow("close picture") << true;
        QTest::newRow("other close request") << false;
    }

    // The dialog is closed right after trocarUsuario, before any new attempt. This must only hide
    // it and keep vendedor logged in. The child scenarios that close after a new failed attempt
    // end the process instead.
    void closeBeforeAnyAttemptKeepsThePreviousUser()
    {
        QFETCH(bool, picture);
        auto f = fixture();
        TfrmLogin dialog;
        QVERIFY(showActive(dialog));
        attempt(dialog, QStringLiteral("vendedor"), QStringLiteral("1234"));
        QVERIFY(!dialog.isVisible());
        QVERIFY(trocarUsuario(dialog));
        if (picture)
            QTest::mouseClick(dialog.butSair, Qt::LeftButton);
        else
            dialog.close();
        QVERIFY(!dialog.isVisible()); // still running: the process was not ended
        QCOMPARE(f->dm->qryLogin->FieldByName(QStringLiteral("NOME")).AsString(), QStringLiteral("vendedor"));
        QCOMPARE(f->errors, Records());
    }

    void escDoesNotClose()
    {
        auto f = fixture();
        TfrmLogin dialog;
        QVERIFY(showActive(dialog));
        // Escape in the user field must leave the dialog open, unlike the question dialog, where
        // Escape cancels.
        QTest::keyClick(dialog.edtUsuario, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        dialog.hide();
    }

    void keys_data()
    {
        QTest::addColumn<QString>("leave"); // how the password field is left
        QTest::newRow("Enter") << "enter";
        QTest::newRow("Tab") << "tab";
        QTest::newRow("click on Entrar") << "click";
    }

    // Return in the user field moves the focus to the password field. Each way of leaving the
    // password field must trigger exactly one login attempt.
    void keys()
    {
        QFETCH(QString, leave);
        auto f = fixture();
        TfrmLogin dialog;
        QVERIFY(showActive(dialog));
        QCOMPARE(QApplication::focusWidget(), dialog.edtUsuario);
        QTest::keyClicks(dialog.edtUsuario, QStringLiteral("admin"));
        QTest::keyClick(dialog.edtUsuario, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), dialog.edtSenha);
        QCOMPARE(f->errors, Records());

        // A wrong password first: one attempt, however the field is left.
        QTest::keyClicks(dialog.edtSenha, QStringLiteral("errada"));
        auto leaveField = [&] {
            if (leave == QLatin1String("enter"))
                QTest::keyClick(dialog.edtSenha, Qt::Key_Return);
            else if (leave == QLatin1String("tab"))
                QTest::keyClick(dialog.edtSenha, Qt::Key_Tab);
            else
                QTest::mouseClick(dialog.butLogin, Qt::LeftButton);
        };
        leaveField();
        // QTRY_COMPARE processes events while waiting, in case the attempt runs only after the key
        // or click has returned.
        QTRY_COMPARE(f->errors.size(), 1);
        QCOMPARE(f->errors, Records({ invalid(1) }));
        QCOMPARE(dialog.tentativas(), 1);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.focusWidget(), dialog.edtUsuario);
        QVERIFY(reactivate(dialog));

        // Enter in the user field again, the right password, and out of the field.
        QTest::keyClick(dialog.edtUsuario, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), dialog.edtSenha);
        // The password field still holds the wrong password, so it is emptied before the right one
        // is typed.
        dialog.edtSenha->clear();
        QTest::keyClicks(dialog.edtSenha, QStringLiteral("admin"));
        leaveField();
        QTRY_VERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(f->errors.size(), 1);
        // A successful login leaves the counter at the number of earlier failures.
        QCOMPARE(dialog.tentativas(), 1);
        QCOMPARE(f->dm->qryLogin->FieldByName(QStringLiteral("IDUSUARIO")).AsInteger(), 1);
    }

    void look()
    {
        auto f = fixture();
        TfrmLogin dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Tolvani Sistemas - Módulo Corvastela Win"));
        QCOMPARE(dialog.Label1->text(), QStringLiteral("Login"));
        QCOMPARE(dialog.butLogin->text(), QStringLiteral("Entrar"));
        QCOMPARE(dialog.edtSenha->echoMode(), QLineEdit::Password);
        QVERIFY(dialog.edtUsuario->font().bold());
        QVERIFY(dialog.edtSenha->font().bold());
        QVERIFY(dialog.butLogin->font().bold());
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(dialog.butSeting->size(), QSize(28, 28));
        dialog.show();
        // The settings button must lie to the left of the close picture and share its parent.
        // Positions are read only after show, once the layout has placed them.
        QVERIFY(dialog.butSeting->mapTo(&dialog, QPoint()).x()
                < dialog.butSair->mapTo(&dialog, QPoint()).x());
        QCOMPARE(dialog.butSeting->parentWidget(), dialog.butSair->parentWidget());
        dialog.hide();
    }

    void endsTheProcess_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("shown"); // error windows before the end, as "titulo|mensagem"
        QTest::newRow("fourth failure") << "fourth failure"
                                        << QStringList { "Erro Login|Usuario ou senha inválidos (1)",
                                                         "Erro Login|Usuario ou senha inválidos (2)",
                                                         "Erro Login|Usuario ou senha inválidos (3)",
                                                         "Erro Login|Tentativas esgotadas!" };
        QTest::newRow("close before a first login") << "close before a first login" << QStringList {};
        QTest::newRow("window closed before a first login")
            << "window closed before a first login" << QStringList {};
        QTest::newRow("close after a failed attempt")
            << "close after a failed attempt" << QStringList { "Erro Login|Usuario ou senha inválidos (1)" };
        QTest::newRow("close after a connection failure")
            << "close after a connection failure"
            << QStringList { "Erro ao conectar na NUVEM|Aguarde alguns instantes : Socket Error # " };
    }

    void endsTheProcess()
    {
        QFETCH(QString, scenario);
        QFETCH(QStringList, shown);
        // Only the server and the application directory are used here. The child creates its own
        // data module.
        ClientFixture f;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kScenario), scenario);
        env.insert(QString::fromLatin1(kPort), QString::number(f.server.port()));
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(f.appDir.path());
        // The child's stderr goes straight to this process's stderr, while its stdout is captured
        // for the comparison.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        // Waits up to 120000 ms, that is two minutes, for the child to finish.
        QVERIFY(child.waitForFinished(120000));
        const QStringList lines
            = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // Checked before the exit code so that a scenario which returned prints its whole output
        // in the failure message.
        QVERIFY2(!lines.contains(QStringLiteral("RETURNED")), qPrintable(lines.join(QLatin1Char('\n'))));
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(lines.size() == shown.size(), qPrintable(lines.join(QLatin1Char('\n'))));
        for (int i = 0; i < shown.size(); ++i)
            QVERIFY2(lines[i].startsWith(shown[i]), qPrintable(lines[i]));
    }
};

int main(int argc, char **argv)
{
    // The application object is created before the mode is chosen, so both the child scenario and
    // the test runner use it.
    CorvastelaApplication app(argc, argv);
    const QString scenario = qEnvironmentVariable(kScenario);
    // A non-empty scenario variable means this process is the child started by endsTheProcess.
    if (!scenario.isEmpty())
        return runScenario(scenario);
    TestLogin test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_login.moc"
