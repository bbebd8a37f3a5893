#pragma once

#include "client/data/conexaoparams.h"
#include "platform/danfe/danfe.h"
#include "platform/dataset/datasource.h"
#include "platform/nfe/nfenote.h"
#include "platform/rest/clientevents.h"
#include "platform/rest/restclientpooler.h"
#include "platform/rest/restconnection.h"
#include "platform/rest/restquery.h"
#include "platform/ui/filesavedialog.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class AlertManager;
class GridView;
class TDM;
class TRvProject;
class EscPosPrinter;

// The windows the data module shows, handed to it by client/app at start-up: the module itself
// knows no window class. Without them an error goes to the default error box and a question
// is answered "no".
struct DataModuleWindows
{
    // The error window with its title and message.
    std::function<void(TDM &dm, const QString &titulo, const QString &mensagem)> showError;
    // The status window with a message, and hiding it again.
    std::function<void(const QString &msg)> showStatus;
    std::function<void()> hideStatus;
    // The connection dialog of the first start; it only writes "Param.cfg".
    std::function<void()> editConnection;
    // The confirmation dialog; true only for "OK".
    std::function<bool(const QString &caption, const QString &msg)> ask;
    // The update window offering the server's version, shown modally.
    std::function<void(const QString &local, const QString &remota, const QString &link)> offerUpdate;
    // Runs the save dialog as set up; false when cancelled (as when there is none).
    std::function<bool(FileSaveDialog &dialog, QWidget *parent)> saveFile;
};

// The data module: the connection to the data server, every query of the system with its
// fields, the messages (error window, alerts, status window) and the save and key operations.
class TDM : public QObject
{
    Q_OBJECT
public:
    explicit TDM(QObject *owner = nullptr);
    ~TDM() override;

    QString vEmpresa;

    RestConnection DwConexao;
    RestClientPooler RESTClientPooler1;
    ClientEvents DWClientEvents1 { &RESTClientPooler1 };

    RestQuery *qryFiredac = nullptr;
    RestQuery *qryLogin = nullptr;
    RestQuery *qryUsuarios = nullptr;
    RestQuery *qryCRM = nullptr;
    RestQuery *qryCRM_Resumo = nullptr;
    RestQuery *qryListaVendedor = nullptr;
    RestQuery *qryCADORC = nullptr;
    RestQuery *qryQZ_MOVORC = nullptr;
    RestQuery *qryListaMovOrc = nullptr;
    RestQuery *qryPrintCADORC = nullptr;
    RestQuery *qryPrintCADIORC = nullptr;
    RestQuery *qryPrintCADLOJ = nullptr;
    RestQuery *qryXML_CADORC = nullptr;
    RestQuery *qryCarteira = nullptr;
    RestQuery *qryCADNOT = nullptr;
    RestQuery *qryCADINT = nullptr;
    RestQuery *qryCreditos = nullptr;
    RestQuery *qryCreditosDetalhe = nullptr;

    DataSource *dsUsuarios = nullptr;
    DataSource *dsCADORC = nullptr;
    DataSource *dsQZ_MOVORC = nullptr;
    DataSource *dsListaMovOrc = nullptr;
    DataSource *dsCADNOT = nullptr;
    DataSource *dsCADINT = nullptr;

    // Every query of the module, in declaration order.
    QList<RestQuery *> queries() const;
    RestQuery *query(const QString &name) const;

    // Messages.
    void ExibeMsgErro(const QString &titulo, const QString &mensagem);
    void Alerta(const QString &Caption, const QString &Msg);
    void AlertaSucess(const QString &Caption, const QString &Msg);
    void ExibeStatus(const QString &msg);
    void EscondeStatus();
    void TrataErro(const QString &text);
    // The title and message that TrataErro shows for an error text (the data server's known
    // English refusals in Portuguese).
    static QPair<QString, QString> classificaErro(const QString &text);
    // A file or body size as the messages give it: "32,0 MB (33.554.432 bytes)".
    static QString tamanhoArquivo(qint64 bytes);

    // Version check at start.
    void VerificaVersao(const QString &modulo, QString &versao, QString &link, QString &msg);
    void AtualizaSistema();

    // Keys, required fields, users.
    int GetID(Dataset &DataSet, const QString &Tabela, const QString &Campo, const QString &Generator,
              bool exibeMsg);
    void ObtemID(const QString &Tabela, const QString &ID, const QString &Generator, Dataset &Ds,
                 bool exibeMsg);
    QString VerificaFieldRequired(Dataset &DataSet);
    bool BuscaUsuario(int idusuario, bool editar);

    // Grid export through the one save dialog: the name written, or empty when cancelled; throws
    // Exception for a name of another format (nothing written) or a file that cannot be written.
    FileSaveDialog SaveDialog;
    QString ExportacxGrid(GridView *grid);

    // NF-e of the current order.
    void ConfiguraNFe();
    void CarregaXMLPedido();
    void ImprimeXML();
    // The notes of the last load and the DANFE layout; the report project prints it.
    QList<NFeNote> NotasFiscais;
    Danfe DANFE;
    // The NF-e settings: kept as set, though nothing here signs, validates or transmits.
    struct ConfiguracaoNFe
    {
        bool certificadoCarregado = false;
        QString sslCryptLib, sslHttpLib, sslXmlSignLib, sslType = QStringLiteral("TLS 1.2");
        int modelo = 55;
        QString versao = QStringLiteral("4.00"), versaoQRCode = QStringLiteral("2.00");
        QString formaEmissao = QStringLiteral("normal");
        bool exibirErroSchema = false;
        QString formatoAlerta = QStringLiteral("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
        bool atualizarXMLCancelado = true;
        bool salvar = true, salvarEvento = false, salvarApenasNFeProcessadas = false,
             separarPorModelo = false, separarPorMes = false, separarPorCNPJ = false, emissaoPathNFe = false;
        QString pathSchemas;
        QString ambiente = QStringLiteral("producao"), uf;
        bool visualizar = true;
        int timeOut = 0, aguardarConsultaRet = 0, intervaloTentativas = 0, tentativas = 0;
        bool ajustaAguardaConsultaRet = false;
        QString quebraDeLinha = QStringLiteral("|");
        int idCSRT = 0;
        QString csrt;
    } ConfigNFe;
    // The file dialog of "Carregar XML": filter "Arquivo xml|*.xml".
    QString OpenDialog1Filter = QStringLiteral("Arquivo xml (*.xml)");

    // Order printing: the A4 order document through the report project, the receipt.
    std::unique_ptr<TRvProject> RvProject;
    void ImprimePedidoA4(const QString &ALoja, int AID);
    void RvProjectBeforeOpen(TRvProject &Sender);
    std::unique_ptr<EscPosPrinter> ACBrPosPrinter1;
    void ImprimePedidoESC_POS(const QString &ALoja, int AID);
    void configuraACBrEscPos();
    // The receipt printer's settings file: the executable's path with ".ini" for its extension.
    static QString arquivoConfigEscPos();

    // Sends a query's pending changes (the after-post save). A refusal of the server is shown,
    // unless onRefused takes it (returns true).
    void SalvaDados(RestQuery &query, bool silent,
                    const std::function<bool(const QString &error)> &onRefused = {});
    // Set by the movement dialog while it saves a movement: it tells a step recorded meanwhile
    // by another user apart from other refusals.
    std::function<bool(const QString &error)> movimentoRecusado;

    // Finds the data-aware control bound to a field, to give it the focus.
    static std::function<QWidget *(Dataset &, const QString &field)> fieldControlFinder;

    AlertManager *Alerts() const { return m_alerts.get(); }

    // "Param.cfg" beside the executable (another folder for tests).
    static QString paramFile();
    static void setApplicationFolder(const QString &folder);
    static QString applicationFolder();

    // Writes a panel of the main window's status bar; set by the main window.
    static std::function<void(int panel, const QString &text)> statusPanelWriter;
    static DataModuleWindows windows;
    // The data server's port: always 8083 at a store; tests point it at a server of their own.
    static int serverPort;

    void DataModuleCreate();
    void DataModuleDestroy();
    void DwConexaoStatus(RestConnection &ASender, ConnectionStatus AStatus, const QString &AStatusText);

signals:
    // Every error window and alert, as shown (for the status line and for tests).
    void errorShown(const QString &titulo, const QString &mensagem);
    void alertShown(const QString &caption, const QString &msg, bool success);

private:
    void createQueries();
    void bindHandlers();
    void qryCADORCAfterPost(Dataset &DataSet);
    void qryUsuariosAfterInsert(Dataset &DataSet);
    void qryUsuariosBeforePost(Dataset &DataSet);
    void qryUsuariosAfterPost(Dataset &DataSet);
    void qryUsuariosBeforeDelete(Dataset &DataSet);
    void qryListaVendedorAfterOpen(Dataset &DataSet);
    void qryCarteiraCalcFields(Dataset &DataSet);
    RestQuery *addQuery(const QString &name);
    void createImpressao();
    void carregaImpressao(const QString &ALoja, int AID);

    std::vector<std::unique_ptr<RestQuery>> m_queries;
    std::unique_ptr<AlertManager> m_alerts;
};

extern TDM *DM;
