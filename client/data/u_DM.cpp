/*
 * Builds the data module: the connection to the data server, the queries with their stored SQL,
 * update tables and keys, the data sources and the event handlers. It then reads Param.cfg to
 * point the connection at the server. The global DM points to the live module. Saves go through
 * SalvaDados, and server errors pass through classificaErro and TrataErro into the error window.
 * The GUI is reached through the windows hooks and the status panel writer when they are set.
 */
#include "u_DM.h"

#include "client/data/queries/storedstatements.h"
#include "client/data/rvproject.h"
#include "client/lib/u_Biblioteca.h"
#include "client/resources/imagelists.h"
#include "platform/escpos/escposprinter.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/inifile.h"
#include "platform/ui/alertmanager.h"
#include "platform/ui/errorbox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QRegularExpression>
#include <QWidget>

#include <cmath>

// Set during construction before DataModuleCreate runs, and cleared by the destructor only while
// it still points at that module.
TDM *DM = nullptr;

void defineQueryFields(TDM &dm);

namespace {
QString &applicationFolderOverride()
{
    // Empty until setApplicationFolder is called; an empty folder means the executable's own
    // folder.
    static QString folder;
    return folder;
}

// The screen the user works in: the active MDI child of the main window, not the main window.
QWidget *askingScreen()
{
    // Walks from the focused widget up through its parents to the first MDI subwindow. If focus is
    // not inside one, it falls back to the active subwindow of the active window's MDI area, and
    // finally to the active window itself, which may be null.
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (auto sub = qobject_cast<QMdiSubWindow *>(w))
            return sub;
    QWidget *window = QApplication::activeWindow();
    if (window)
        if (auto area = window->findChild<QMdiArea *>())
            if (QMdiSubWindow *sub = area->activeSubWindow())
                return sub;
    return window;
}

void writeStatusPanel(int panel, const QString &text)
{
    // With no writer set, status texts are dropped.
    if (TDM::statusPanelWriter)
        TDM::statusPanelWriter(panel, text);
}
} // namespace

std::function<void(int, const QString &)> TDM::statusPanelWriter;
DataModuleWindows TDM::windows;
// The port is applied at construction and again after every read of the settings file.
int TDM::serverPort = 8083;

TDM::TDM(QObject *owner)
    : QObject(owner)
    , m_alerts(std::make_unique<AlertManager>())
{
    setObjectName(QStringLiteral("DM"));
    DwConexao.setPoolerName(QStringLiteral("TServerMethodDM.RESTDWPoolerDB1"));
    DwConexao.setPoolerPort(serverPort);
    DwConexao.setCompression(true);
    DwConexao.setRequestTimeOut(999999);
    DwConexao.OnStatus = [this](RestConnection &sender, ConnectionStatus status, const QString &text) {
        DwConexaoStatus(sender, status, text);
    };
    RESTClientPooler1.setDataCompression(true);
    RESTClientPooler1.setRequestTimeOut(10000);
    // These parameter names are the ones VerificaVersao fills in and reads back.
    DWClientEvents1.addEvent(QStringLiteral("GetVersoes"),
                             { QStringLiteral("modulo"), QStringLiteral("versao"), QStringLiteral("link"),
                               QStringLiteral("msg") });
    DWClientEvents1.addEvent(QStringLiteral("teste"), {});

    // Queries and printing are created before DataModuleCreate, and DM is set before it, so code
    // reached from the settings read can use the global; a failed read still leaves DM set.
    createQueries();
    createImpressao();
    DM = this;
    // A failure while reading the settings ends only this handler; the module exists.
    try {
        DataModuleCreate();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        ErrorBox::show(exceptionText(e));
    }
}

TDM::~TDM()
{
    // Deactivates the connection while the queries that use it still exist.
    DataModuleDestroy();
    if (DM == this)
        DM = nullptr;
}

RestQuery *TDM::addQuery(const QString &name)
{
    // The module owns each query, and the returned pointer stays valid for the module's lifetime.
    m_queries.push_back(std::make_unique<RestQuery>(name, &DwConexao));
    return m_queries.back().get();
}

void TDM::createQueries()
{
    qryFiredac = addQuery(QStringLiteral("qryFiredac"));
    qryLogin = addQuery(QStringLiteral("qryLogin"));
    qryUsuarios = addQuery(QStringLiteral("qryUsuarios"));
    qryCRM = addQuery(QStringLiteral("qryCRM"));
    qryCRM_Resumo = addQuery(QStringLiteral("qryCRM_Resumo"));
    qryListaVendedor = addQuery(QStringLiteral("qryListaVendedor"));
    qryCADORC = addQuery(QStringLiteral("qryCADORC"));
    qryQZ_MOVORC = addQuery(QStringLiteral("qryQZ_MOVORC"));
    qryListaMovOrc = addQuery(QStringLiteral("qryListaMovOrc"));
    qryPrintCADORC = addQuery(QStringLiteral("qryPrintCADORC"));
    qryPrintCADIORC = addQuery(QStringLiteral("qryPrintCADIORC"));
    qryPrintCADLOJ = addQuery(QStringLiteral("qryPrintCADLOJ"));
    qryXML_CADORC = addQuery(QStringLiteral("qryXML_CADORC"));
    qryCarteira = addQuery(QStringLiteral("qryCarteira"));
    qryCADNOT = addQuery(QStringLiteral("qryCADNOT"));
    qryCADINT = addQuery(QStringLiteral("qryCADINT"));
    qryCreditos = addQuery(QStringLiteral("qryCreditos"));
    qryCreditosDetalhe = addQuery(QStringLiteral("qryCreditosDetalhe"));

    // qryFiredac is skipped because storedStatement throws for it; its SQL is set at each use, as
    // in GetID.
    for (RestQuery *q : queries()) {
        if (q != qryFiredac)
            q->setSQL(storedStatement(q->Name()));
    }

    qryUsuarios->setUpdateTableName(QStringLiteral("QZ_USUARIOS"));
    qryUsuarios->setKeyFields({ QStringLiteral("IDUSUARIO") });
    qryCADORC->setUpdateTableName(QStringLiteral("CADORC"));
    qryCADORC->setKeyFields({ QStringLiteral("LOJA"), QStringLiteral("ID") });
    qryQZ_MOVORC->setUpdateTableName(QStringLiteral("QZ_MOVORC"));
    qryQZ_MOVORC->setKeyFields(
        { QStringLiteral("LOJA"), QStringLiteral("CODIGO_ORCAMENTO"), QStringLiteral("TIPO") });
    qryListaMovOrc->setUpdateTableName(QStringLiteral("QZ_MOVORC"));
    qryListaMovOrc->setKeyFields(
        { QStringLiteral("LOJA"), QStringLiteral("CODIGO_ORCAMENTO"), QStringLiteral("TIPO") });
    // No key marked: the server finds the order by the table's primary key (LOJA, ID).
    qryXML_CADORC->setUpdateTableName(QStringLiteral("CADORC"));

    // Fields are defined once every stored SQL text is set, and before the handlers and data
    // sources are attached.
    defineQueryFields(*this);
    bindHandlers();

    dsUsuarios = new DataSource(qryUsuarios, this);
    dsCADORC = new DataSource(qryCADORC, this);
    dsQZ_MOVORC = new DataSource(qryQZ_MOVORC, this);
    dsListaMovOrc = new DataSource(qryListaMovOrc, this);
    dsCADNOT = new DataSource(qryCADNOT, this);
    dsCADINT = new DataSource(qryCADINT, this);
}

QList<RestQuery *> TDM::queries() const
{
    QList<RestQuery *> list;
    for (const auto &q : m_queries)
        list.append(q.get());
    return list;
}

// A linear, case-sensitive search on the exact name; returns null when nothing matches.
RestQuery *TDM::query(const QString &name) const
{
    for (const auto &q : m_queries)
        if (q->Name() == name)
            return q.get();
    return nullptr;
}

void TDM::setApplicationFolder(const QString &folder)
{
    applicationFolderOverride() = folder;
}

QString TDM::applicationFolder()
{
    const QString &folder = applicationFolderOverride();
    return folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
}

QString TDM::paramFile()
{
    return QDir(applicationFolder()).filePath(QStringLiteral("Param.cfg"));
}

void TDM::DataModuleCreate()
{
    // Each pass recomputes the path, so a changed application folder is picked up. The loop ends
    // by returning after a successful read or by an exception.
    for (;;) {
        const QString path = paramFile();
        if (QFile::exists(path)) {
            const IniFile param(path);
            vEmpresa = param.ReadString(QStringLiteral("EMPRESA"), QStringLiteral("EMPRESA"));
            // A store with a larger list than the default bound raises it here.
            const int replyMb = param.ReadInteger(QStringLiteral("LIMITES"), QStringLiteral("RESPOSTAMB"));
            // A RESPOSTAMB of 64 gives 64 * 1024 * 1024 = 67108864 bytes, computed in qint64 so
            // large values cannot overflow int; zero or a negative value keeps the client's
            // default limit.
            DwConexao.setMaxReplyBytes(replyMb > 0 ? qint64(replyMb) * 1024 * 1024
                                                   : HttpClient::defaultMaxReplyBytes);
            const ConexaoParams conexao = ConexaoParams::read(path);
            DwConexao.setWelcomeMessage(conexao.base);
            DwConexao.setPoolerService(conexao.ip);
            DwConexao.setLogin(conexao.usuario);
            DwConexao.setPassword(conexao.senha);
            // The port always comes from serverPort, never from the file.
            DwConexao.setPoolerPort(serverPort);

            // The event client copies the values just set on the connection, so both use the same
            // host, login and port.
            RESTClientPooler1.setHost(DwConexao.PoolerService());
            RESTClientPooler1.setUserName(DwConexao.Login());
            RESTClientPooler1.setPassword(DwConexao.Password());
            RESTClientPooler1.setPort(DwConexao.PoolerPort());
            ConfiguraNFe();

            try {
                // Only the status write is guarded here; a failure in it is shown as an error and
                // the read still completes.
                writeStatusPanel(1, QStringLiteral("Server : ") + DwConexao.PoolerService());
            } catch (const std::exception &e) {
                TrataErro(exceptionText(e));
            }
            return;
        }
        // First start: the dialog only writes the file, then everything is read again.
        if (!windows.editConnection)
            throw Exception(QStringLiteral("Arquivo não encontrado: ") + path);
        windows.editConnection();
    }
}

void TDM::DataModuleDestroy()
{
    DwConexao.setActive(false);
}

void TDM::DwConexaoStatus(RestConnection &, ConnectionStatus, const QString &AStatusText)
{
    // The text is built here and captured by value, since the panel write may run later; with
    // AutoConnection it runs at once when already on qApp's thread and is queued otherwise.
    const QString text = QStringLiteral("Status : ") + AStatusText;
    // Requests may come from pool threads; the panel is written on the interface thread.
    QMetaObject::invokeMethod(
        qApp, [text] { writeStatusPanel(2, text); }, Qt::AutoConnection);
}

void TDM::ExibeMsgErro(const QString &titulo, const QString &mensagem)
{
    // The signal is emitted before either window is shown, so listeners see every error even when
    // no showError hook is set.
    emit errorShown(titulo, mensagem);
    if (windows.showError)
        windows.showError(*this, titulo, mensagem);
    else
        ErrorBox::show(titulo + QLatin1Char('\n') + mensagem);
}

void TDM::Alerta(const QString &Caption, const QString &Msg)
{
    // The flag is false for an error alert, with the error image, and true for a success alert,
    // with the confirmation image.
    emit alertShown(Caption, Msg, false);
    m_alerts->show(Caption, Msg, imgSmall().value(SmallImage::Erro));
}

void TDM::AlertaSucess(const QString &Caption, const QString &Msg)
{
    emit alertShown(Caption, Msg, true);
    m_alerts->show(Caption, Msg, imgSmall().value(SmallImage::Confirmado));
}

void TDM::ExibeStatus(const QString &msg)
{
    try {
        // Any exception from the hook is swallowed, so a failing status display never interrupts
        // the operation around it.
        if (windows.showStatus)
            windows.showStatus(msg);
    } catch (...) { }
}

void TDM::EscondeStatus()
{
    try {
        if (windows.hideStatus)
            windows.hideStatus();
    } catch (...) { }
}

namespace {

// The data server's refusals that a user can meet are English texts; they are shown in
// Portuguese. Markers the classifier looks for are never part of them, so the title is the
// same either way.
QString emPortugues(const QString &text)
{
    // Most patterns are anchored to the whole text, so only an exact server message is translated;
    // any other text is returned unchanged.
    static const QRegularExpression overLimit(
        QStringLiteral("^request body over the limit of (\\d+) bytes$"));
    static const QRegularExpression keyRows(
        QStringLiteral("^change (\\d+): the key values match (\\d+) rows of (\\S+); nothing was written$"));
    static const QRegularExpression noKey(QStringLiteral("^the table (\\S+) has no primary key: (.*)$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    // Applied to the tail of a noKey message: it finds a parenthesized statement at the very end
    // that begins with "alter table" and keeps the statement without the outer parentheses.
    static const QRegularExpression statement(QStringLiteral("\\((alter table .*\\))\\)$"),
                                              QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression internal(QStringLiteral("^internal error: (.*)$"),
                                             QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression http(QStringLiteral("^HTTP (\\d+)(: .*)?$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    QRegularExpressionMatch m;
    // Example: "request body over the limit of 1048576 bytes" reports the limit as "1,0 MB
    // (1.048.576 bytes)".
    if ((m = overLimit.match(text)).hasMatch())
        return QStringLiteral("O servidor de dados não aceita envios maiores que %1; nada foi gravado.")
            .arg(TDM::tamanhoArquivo(m.captured(1).toLongLong()));
    if (text == QLatin1String("the server is stopping"))
        return QStringLiteral("O servidor de dados está sendo encerrado; o pedido foi cancelado e nada foi "
                              "gravado. Tente novamente em alguns instantes.");
    if ((m = keyRows.match(text)).hasMatch())
        return QStringLiteral(
                   "alteração %1: a chave do registro corresponde a %2 linhas de %3; nada foi gravado.")
            .arg(m.captured(1), m.captured(2), m.captured(3));
    if ((m = noKey.match(text)).hasMatch()) {
        QString pt
            = QStringLiteral("A tabela %1 não tem chave primária; nada foi gravado.").arg(m.captured(1));
        const QRegularExpressionMatch fix = statement.match(m.captured(2));
        if (fix.hasMatch())
            pt += QStringLiteral(" O administrador do banco de dados pode criá-la com: ") + fix.captured(1);
        return pt;
    }
    if ((m = internal.match(text)).hasMatch())
        return QStringLiteral("Erro interno do servidor de dados: ") + m.captured(1);
    if ((m = http.match(text)).hasMatch())
        return QStringLiteral("O servidor de dados respondeu HTTP %1%2").arg(m.captured(1), m.captured(2));
    return text;
}

} // namespace

QString TDM::tamanhoArquivo(qint64 bytes)
{
    static const QLocale brasil(QLocale::Portuguese, QLocale::Brazil);
    // Brazilian formatting uses a decimal comma and dot grouping, so 1572864 bytes prints as "1,5
    // MB (1.572.864 bytes)".
    return QStringLiteral("%1 MB (%2 bytes)")
        .arg(brasil.toString(double(bytes) / (1024 * 1024), 'f', 1), brasil.toString(bytes));
}

QPair<QString, QString> TDM::classificaErro(const QString &source)
{
    // Translation comes first, so the markers below are searched for in the translated text.
    const QString text = emPortugues(source);
    // The checks run in order, so a text containing both "Socket" and a database marker is classed
    // as a connection error.
    if (text.contains(QLatin1String("Socket")))
        return { QStringLiteral("Erro ao conectar na NUVEM"),
                 QStringLiteral("Aguarde alguns instantes e tente novamente.\r\nERRO : ") + text };
    if (text.contains(QLatin1String("[FireDAC][Phys][FB]")))
        return { QStringLiteral("Erro de BANCO DE DADOS"), text };
    if (text.contains(QStringLiteral("[PERMISSÃO NEGADA]")))
        return { QStringLiteral("Acesso Negado"), text };
    return { QStringLiteral("Erro na aplicação"), text };
}

void TDM::TrataErro(const QString &text)
{
    const auto [titulo, mensagem] = classificaErro(text);
    ExibeMsgErro(titulo, mensagem);
}

void TDM::VerificaVersao(const QString &modulo, QString &versao, QString &link, QString &msg)
{
    // The outputs are cleared first, so a refusal leaves all three empty.
    versao.clear();
    link.clear();
    msg.clear();
    // SendEvent fills the same map with the server's answer, so the outputs are read from it
    // afterwards.
    QMap<QString, QString> params = DWClientEvents1.CreateDWParams(QStringLiteral("GetVersoes"));
    params[QStringLiteral("modulo")] = modulo;
    QString error;
    // A transport failure raises and reaches the caller; a refusal only means "no answer".
    DWClientEvents1.SendEvent(QStringLiteral("GetVersoes"), params, error);
    if (!error.isEmpty())
        return;
    versao = params.value(QStringLiteral("versao"));
    link = params.value(QStringLiteral("link"));
    msg = params.value(QStringLiteral("msg"));
}

void TDM::AtualizaSistema()
{
    const QString local = ObtemVersaoArquivo(QCoreApplication::applicationFilePath());
    QString versao, link, msg;
    VerificaVersao(QStringLiteral("QZCORVASTELA"), versao, link, msg);
    // Any other text is offered, older or newer: the texts are not ordered.
    if (versao.isEmpty() || versao == local)
        return;
    // Without an offerUpdate hook, a differing version is noticed but nothing is shown.
    if (windows.offerUpdate)
        windows.offerUpdate(local, versao, link);
}

std::function<QWidget *(Dataset &, const QString &)> TDM::fieldControlFinder;

void TDM::bindHandlers()
{
    // Each AfterPost sends the pending changes at once. qryCADORC and qryXML_CADORC save silently,
    // while the users and movement queries show the success alert.
    qryCADORC->AfterPost = [this](Dataset &ds) {
        qryCADORCAfterPost(ds);
    };
    qryQZ_MOVORC->AfterPost = [this](Dataset &) {
        // movimentoRecusado is consulted first on a refused save of movements; when it returns
        // false, the usual error window follows.
        SalvaDados(*qryQZ_MOVORC, false, movimentoRecusado);
    };
    qryListaMovOrc->AfterPost = [this](Dataset &) {
        SalvaDados(*qryListaMovOrc, false);
    };
    qryXML_CADORC->AfterPost = [this](Dataset &) {
        SalvaDados(*qryXML_CADORC, true);
    };
    qryUsuarios->AfterInsert = [this](Dataset &ds) {
        qryUsuariosAfterInsert(ds);
    };
    qryUsuarios->BeforePost = [this](Dataset &ds) {
        qryUsuariosBeforePost(ds);
    };
    qryUsuarios->AfterPost = [this](Dataset &ds) {
        qryUsuariosAfterPost(ds);
    };
    qryUsuarios->BeforeDelete = [this](Dataset &ds) {
        qryUsuariosBeforeDelete(ds);
    };
    qryListaVendedor->AfterOpen = [this](Dataset &ds) {
        qryListaVendedorAfterOpen(ds);
    };
    qryCarteira->OnCalcFields = [this](Dataset &ds) {
        qryCarteiraCalcFields(ds);
    };
}

void TDM::SalvaDados(RestQuery &query, bool silent, const std::function<bool(const QString &)> &onRefused)
{
    // With no pending changes, nothing is sent and no alert appears.
    if (query.MassiveCount() <= 0)
        return;
    try {
        ExibeStatus(QStringLiteral("Salvando dados..."));
        QString error;
        query.ApplyUpdates(error);
        EscondeStatus();
        if (!error.isEmpty()) {
            // A refused save must never look like a success: the user sees the error window.
            if (!onRefused || !onRefused(error))
                TrataErro(error);
            // A refusal returns without the success alert and without calling Abort.
            return;
        }
        if (!silent)
            AlertaSucess(QStringLiteral("Corvastela Win"), QStringLiteral("Registro salvo com Sucesso!"));
    } catch (const EAbort &) {
        // EAbort passes through after the status is hidden, so an abort that was already reported
        // produces no second message.
        EscondeStatus();
        throw;
    } catch (const std::exception &e) {
        EscondeStatus();
        TrataErro(exceptionText(e));
        // Any other failure is shown first, then Abort stops the caller's operation.
        Abort();
    }
}

void TDM::qryCADORCAfterPost(Dataset &DataSet)
{
    SalvaDados(*qryCADORC, true);
    // The save runs first. The question is asked only when QZ_STATUS is 2 and an ask hook is set.
    if (DataSet.FieldByName(QStringLiteral("QZ_STATUS")).AsInteger() == 2 && windows.ask
        && windows.ask(QStringLiteral("Nota Fiscal"), QStringLiteral("Deseja carregar a nota fiscal?")))
        CarregaXMLPedido();
}

void TDM::qryUsuariosAfterInsert(Dataset &DataSet)
{
    // A new user starts with every listed permission set to "S" and as active, with INATIVO set to
    // "N".
    for (const char *flag : { "CRM", "PEDIDOS", "PED_FINANCEIRO", "PED_SEPARACAO", "PED_FATURAMENTO",
                              "PED_EXPEDICAO", "PED_FINALIZAR", "USUARIOS" })
        DataSet.FieldByName(QString::fromLatin1(flag)).setAsString(QStringLiteral("S"));
    DataSet.FieldByName(QStringLiteral("INATIVO")).setAsString(QStringLiteral("N"));
}

void TDM::qryUsuariosBeforePost(Dataset &DataSet)
{
    // Fills IDUSUARIO from GEN_QZ_USUARIOS_ID without the status message, then checks required
    // fields; either failure aborts the post.
    ObtemID(QStringLiteral("QZ_USUARIOS"), QStringLiteral("IDUSUARIO"), QStringLiteral("GEN_QZ_USUARIOS_ID"),
            DataSet, false);
}

void TDM::qryUsuariosAfterPost(Dataset &)
{
    SalvaDados(*qryUsuarios, false);
    // Changes to the logged-in user's own row take effect at once.
    const int position = qryLogin->RecNo();
    qryLogin->Close();
    qryLogin->Open();
    // After reopening on the first row, moving position - 1 rows returns to the saved row: from
    // row 3, MoveBy(2).
    if (position > 1)
        qryLogin->MoveBy(position - 1);
}

void TDM::qryUsuariosBeforeDelete(Dataset &DataSet)
{
    // Deletion is always refused: the message is shown, a pending edit or insert is cancelled, and
    // Abort stops the delete.
    ExibeMsgErro(QStringLiteral("Erro"), QStringLiteral("Não é permitido excluir. INATIVE O REGISTRO!"));
    if (DataSet.State() == DatasetState::Edit || DataSet.State() == DatasetState::Insert)
        DataSet.Cancel();
    Abort();
}

void TDM::qryListaVendedorAfterOpen(Dataset &DataSet)
{
    // With no logged-in row, the list's current filter is left as it is.
    if (!qryLogin->Active() || qryLogin->IsEmpty())
        return;
    const QString code = qryLogin->FieldByName(QStringLiteral("CODVENDEDOR")).AsString();
    if (code.trimmed().isEmpty()) {
        // A seller logged in earlier in this run must not narrow the list of one without a code.
        DataSet.setFiltered(false);
        return;
    }
    QString quoted = code;
    // Single quotes are doubled so the code stays one literal: A'B becomes 'A''B' inside the
    // filter.
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    DataSet.setFilter(QStringLiteral("VENDEDOR = '") + quoted + QLatin1Char('\''));
    DataSet.setFiltered(true);
}

void TDM::qryCarteiraCalcFields(Dataset &DataSet)
{
    const Field &ultima = DataSet.FieldByName(QStringLiteral("ULTIMA_COMPRA"));
    if (ultima.IsNull())
        return;
    const QDateTime last = ultima.AsDateTime();
    // Today is taken at midnight, so the time of day of the last purchase produces the fraction.
    const QDateTime today(QDate::currentDate(), QTime(0, 0));
    // Whole days between the two, an exact half going to the even number.
    const double days = double(last.msecsTo(today)) / 86400000.0;
    DataSet.FieldByName(QStringLiteral("DIAS")).setAsInteger(qint64(std::nearbyint(days)));
}

int TDM::GetID(Dataset &DataSet, const QString &Tabela, const QString &Campo, const QString &Generator,
               bool exibeMsg)
{
    // -1 is returned when the field already holds text, without any query being run.
    int result = -1;
    try {
        if (exibeMsg)
            ExibeStatus(QStringLiteral("Buscando dados..."));
        if (DataSet.FieldByName(Campo).AsString().isEmpty()) {
            // Draws generator values until one is not already present in the table, so a key
            // written by other means is skipped rather than reused.
            for (;;) {
                qryFiredac->Close();
                qryFiredac->setSQL(QString());
                qryFiredac->setSQL(QStringLiteral("select gen_id(") + Generator
                                   + QStringLiteral(", 1) from rdb$database "));
                qryFiredac->Open();
                // The generator's value is read from a column named GEN_ID.
                const qint64 value = qryFiredac->FieldByName(QStringLiteral("GEN_ID")).AsInteger();

                qryFiredac->Close();
                qryFiredac->setSQL(QString());
                qryFiredac->setSQL(QStringLiteral("select ") + Campo + QStringLiteral(" from ") + Tabela
                                   + QStringLiteral(" where ") + Campo + QStringLiteral(" = ")
                                   + QString::number(value));
                qryFiredac->Open();
                if (qryFiredac->IsEmpty()) {
                    result = int(value);
                    break;
                }
            }
        }
        EscondeStatus();
        return result;
    } catch (const std::exception &e) {
        EscondeStatus();
        ExibeMsgErro(QStringLiteral("Erro"), QStringLiteral("Erro : ") + exceptionText(e));
        qryFiredac->Close();
        // The error has already been shown here, so Abort ends the call without a second message.
        Abort();
    }
}

void TDM::ObtemID(const QString &Tabela, const QString &ID, const QString &Generator, Dataset &Ds,
                  bool exibeMsg)
{
    try {
        if (exibeMsg)
            ExibeStatus(QStringLiteral("Buscando dados..."));
        Field &key = Ds.FieldByName(ID);
        // Only a record being inserted with a blank key gets a new one; a record being edited
        // keeps its key.
        if (Ds.State() == DatasetState::Insert && key.AsString().trimmed().isEmpty()) {
            const int value = GetID(Ds, Tabela, ID, Generator, false);
            // A -1 from GetID, returned when it found the field's untrimmed text non-empty,
            // becomes 1.
            key.setAsInteger(value == -1 ? 1 : value);
        }
        EscondeStatus();
    } catch (const std::exception &e) {
        EscondeStatus();
        ExibeMsgErro(QStringLiteral("Erro ao obter ID para o registro"), exceptionText(e));
        Abort();
    }
    // The required check runs after the key is set, so a key that was just filled never triggers
    // it.
    const QString message = VerificaFieldRequired(Ds);
    if (!message.isEmpty()) {
        ExibeMsgErro(QStringLiteral("Erro ao atualizar"), message);
        Abort();
    }
}

QString TDM::VerificaFieldRequired(Dataset &DataSet)
{
    // Stops at the first required field whose text is empty, focuses its control when the finder
    // returns one, and returns the message for that field only; an empty result means every
    // required field has text.
    for (int i = 0; i < DataSet.FieldCount(); ++i) {
        Field &field = DataSet.Fields(i);
        if (!field.Required() || !field.AsString().isEmpty())
            continue;
        if (fieldControlFinder) {
            if (QWidget *control = fieldControlFinder(DataSet, field.FieldName()))
                control->setFocus();
        }
        return QStringLiteral("O Campo ") + field.DisplayLabel() + QStringLiteral(" deve ser preenchido!");
    }
    return {};
}

bool TDM::BuscaUsuario(int idusuario, bool editar)
{
    // A pending edit or insert is cancelled before the close, so it is dropped rather than carried
    // into the reopened query.
    if (qryUsuarios->State() == DatasetState::Edit || qryUsuarios->State() == DatasetState::Insert)
        qryUsuarios->Cancel();
    qryUsuarios->Close();
    qryUsuarios->ParamByName(QStringLiteral("idusuario")).setAsInteger(idusuario);
    try {
        qryUsuarios->Open();
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        // Taken before the error window, which becomes the active window while it is shown.
        const QPointer<QWidget> screen = askingScreen();
        ExibeMsgErro(QStringLiteral("Erro"), QStringLiteral("Erro : ") + exceptionText(e));
        // The QPointer becomes null if the screen was destroyed while the error window was open,
        // and close is then skipped.
        if (screen)
            screen->close();
        return false;
    }
    // Anything other than exactly one row, whether none or several, returns false without entering
    // edit.
    if (qryUsuarios->RecordCount() != 1)
        return false;
    // Edit is entered only on request; otherwise the row stays in browse state.
    if (editar)
        qryUsuarios->Edit();
    return true;
}
