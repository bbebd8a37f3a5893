/*
 * Support code for client tests. A timer-driven answerer closes modal windows as they appear. A
 * fixture brings up a test database and a server on it, and points the client's data module at
 * that server. It also writes the connection file into a temporary application folder, which
 * becomes the current directory for the fixture's lifetime. Members are built in declaration
 * order, so db exists before server reads db.path(). Tests call createDataModule after
 * construction, then login. They read back the errors, alerts and questions that the signal
 * handlers and the answerer record.
 */
#include "clientfixture.h"

#include "client/data/u_DM.h"
#include "client/dialogs/u_frmErro.h"
#include "client/dialogs/u_frmQuestionar.h"
#include "platform/rtl/inifile.h"

#include <QApplication>
#include <QDir>
#include <QTextEdit>

ModalAnswerer::ModalAnswerer(QObject *parent)
    : QObject(parent)
{
    // Polling every 20 ms catches a modal window soon after its exec() starts, because the timer
    // keeps firing inside that nested event loop.
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
    m_timer.start();
}

void ModalAnswerer::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    // A modal widget that exists but is not yet shown is skipped, and a later tick retries it.
    if (!modal || !modal->isVisible())
        return;
    if (auto erro = qobject_cast<TfrmErro *>(modal)) {
        erro->reject();
        return;
    }
    if (auto question = qobject_cast<TfrmQuestionar *>(modal)) {
        questions << question->windowTitle() + QLatin1Char('|') + question->MemoAviso->toPlainText();
        // Each confirmation consumes one queued answer in order, and an empty queue means reject.
        // For example, answers {true, false} accept the first confirmation and reject the second
        // and every later one.
        const bool ok = m_answers.isEmpty() ? false : m_answers.takeFirst();
        if (ok)
            question->accept();
        else
            question->reject();
        return;
    }
    // This is reached only after the two known window types, so onDialog never receives error or
    // confirmation windows.
    if (onDialog) {
        onDialog(modal);
        return;
    }
    // A modal widget that is not a QDialog is left open.
    if (auto dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
}

ClientFixture::ClientFixture(const TestDatabase::Options &options)
    : db(options)
    , server(db.path())
{
    server.start();
    // Also the main window's own data module asks this server, never one on the program's port.
    TDM::serverPort = server.port();
    // Error windows write their screenshots into the current folder.
    m_previousCurrent = QDir::currentPath();
    QDir::setCurrent(appDir.path());
    writeParamCfg(appDir.path(), server.host(), server.selector(), server.login(), server.password(),
                  QStringLiteral("Tolvani Modas Ltda"));
}

ClientFixture::~ClientFixture()
{
    // The data module is destroyed before the static port and the current folder it was set up
    // with are restored.
    dm.reset();
    TDM::serverPort = 8083;
    QDir::setCurrent(m_previousCurrent);
}

void ClientFixture::writeParamCfg(const QString &folder, const QString &host, const QString &selector,
                                  const QString &login, const QString &password, const QString &empresa)
{
    const QString file = QDir(folder).filePath(QStringLiteral("Param.cfg"));
    ConexaoParams { selector, host, login, password }.write(file);
    // With an empty name, no EMPRESA key is written, and the file holds only the connection
    // values.
    if (!empresa.isEmpty())
        IniFile(file).WriteString(QStringLiteral("EMPRESA"), QStringLiteral("EMPRESA"), empresa);
}

void ClientFixture::createDataModule()
{
    TDM::setApplicationFolder(appDir.path());
    dm = std::make_unique<TDM>();
    // The data module is the connection context, so both handlers disconnect when dm is reset or
    // replaced.
    QObject::connect(dm.get(), &TDM::errorShown, dm.get(), [this](const QString &t, const QString &m) {
        errors.append({ t, m });
    });
    QObject::connect(dm.get(), &TDM::alertShown, dm.get(),
                     [this](const QString &c, const QString &m, bool ok) {
                         alerts.append({ c, m });
                         alertSuccess.append(ok);
                     });
}

bool ClientFixture::login(const QString &nome, const QString &senha)
{
    // Requires createDataModule to have run, since dm is null until then. Parameters go by
    // position, first the name and then the password, and any returned row counts as success.
    RestQuery *q = dm->qryLogin;
    q->Close();
    q->params()[0].setAsString(nome);
    q->params()[1].setAsString(senha);
    q->Open();
    return q->RecordCount() > 0;
}

void ClientFixture::clearRecords()
{
    errors.clear();
    alerts.clear();
    alertSuccess.clear();
    // Queued answers are not cleared here, only the recorded results.
    answerer.questions.clear();
}

void ClientFixture::addUser(int id, const QString &nome, const QVariant &codvendedor)
{
    // codvendedor is bound as the third parameter, so a null QVariant stores SQL null in
    // CODVENDEDOR.
    db.execute(QStringLiteral("insert into QZ_USUARIOS (IDUSUARIO, NOME, SENHA, CRM, PEDIDOS, PED_FINANCEIRO, "
                              "PED_SEPARACAO, PED_FATURAMENTO, PED_EXPEDICAO, PED_FINALIZAR, USUARIOS, INATIVO, "
                              "CODVENDEDOR) values (?, ?, 'pw', 'S', 'S', 'S', 'S', 'S', 'S', 'S', 'S', 'N', ?)"),
               { id, nome, codvendedor });
}
