// The NF-e of an order: loading its XML file, printing the DANFE and keeping both with the order.

#include "client/data/rvproject.h"
#include "client/data/u_DM.h"
#include "platform/nfe/nfereader.h"
#include "platform/report/report.h"
#include "platform/rest/restconnection.h"
#include "platform/rtl/exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

void TDM::ConfiguraNFe()
{
    ConfiguracaoNFe &c = ConfigNFe;
    c.certificadoCarregado = false;
    c.sslCryptLib = QStringLiteral("OpenSSL");
    c.sslHttpLib = QStringLiteral("OpenSSL");
    c.sslXmlSignLib = QStringLiteral("libxml2");
    c.modelo = 55;
    c.versao = QStringLiteral("4.00");
    c.versaoQRCode = QStringLiteral("2.00");
    c.formaEmissao = QStringLiteral("normal");
    c.exibirErroSchema = true;
    c.salvar = false;
    c.salvarEvento = c.salvarApenasNFeProcessadas = c.separarPorModelo = c.separarPorMes = c.separarPorCNPJ
        = c.emissaoPathNFe = true;
    c.pathSchemas = QDir::toNativeSeparators(QCoreApplication::applicationDirPath())
        + QStringLiteral("\\Schemas\\NFe\\");
    c.ambiente = QStringLiteral("producao");
    c.uf = QStringLiteral("MG");
    c.visualizar = false;
    c.timeOut = 15000;
    c.aguardarConsultaRet = 5000;
    c.intervaloTentativas = 3000;
    c.tentativas = 10;
    c.ajustaAguardaConsultaRet = true;
    c.idCSRT = 0;
    c.csrt.clear();
}

namespace {

// The data server's body limit when it does not tell its own (its default).
constexpr qint64 kServerBodyLimit = 32 * 1024 * 1024;
// The request around the XML: pooler, database selector, table, keys and the access key.
constexpr qint64 kRequestAllowance = 4096;

// Why the notes of a file cannot be kept with the order; empty when they can.
QString recusa(const QList<NFeNote> &notas, const QString &arquivo)
{
    for (const NFeNote &n : notas) {
        if (n.model != QLatin1String("55"))
            return QStringLiteral("O arquivo %1 contém uma NF-e de modelo %2 (nº %3)%4: este sistema imprime "
                                  "somente NF-e de modelo 55. Nada foi impresso nem gravado.")
                .arg(arquivo, n.model.isEmpty() ? QStringLiteral("desconhecido") : n.model,
                     Danfe::noteNumber(n.number),
                     n.model == QLatin1String("65") ? QStringLiteral(", uma NFC-e") : QString());
        // The order would keep one key and the DANFE print another.
        if (!n.protocolKey.isEmpty() && n.protocolKey != n.documentKey)
            return QStringLiteral(
                       "O arquivo %1 é inconsistente: a chave do protocolo de autorização (%2) não "
                       "é a chave da NF-e (%3). Nada foi impresso nem gravado.")
                .arg(arquivo, n.protocolKey, n.documentKey);
    }
    return {};
}

void openXmlRow(TDM &dm)
{
    dm.qryXML_CADORC->Close();
    dm.qryXML_CADORC->ParamByName(QStringLiteral("LOJA"))
        .setAsString(dm.qryCADORC->FieldByName(QStringLiteral("LOJA")).AsString());
    dm.qryXML_CADORC->ParamByName(QStringLiteral("ID"))
        .setAsInteger(dm.qryCADORC->FieldByName(QStringLiteral("ID")).AsInteger());
    dm.qryXML_CADORC->Open();
}

} // namespace

void TDM::CarregaXMLPedido()
{
    if (qryLogin->FieldByName(QStringLiteral("PED_FATURAMENTO")).AsString() == QLatin1String("N")) {
        Alerta(QStringLiteral("Atenção!"), QStringLiteral("Acesso negado!"));
        return;
    }
    openXmlRow(*this);
    NotasFiscais.clear();

    const QString fileName = QFileDialog::getOpenFileName(nullptr, {}, {}, OpenDialog1Filter);
    if (fileName.isEmpty())
        return;

    const QString shown = QDir::toNativeSeparators(fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ExibeMsgErro(QStringLiteral("Nota Fiscal"),
                     QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(shown, file.errorString()));
        return;
    }
    // Refused before anything is read or printed: the whole file goes to the data server in
    // one request, as base64 text beside the XML it replaces (the save carries what it read).
    const qint64 limit = DwConexao.MaxBody() > 0 ? DwConexao.MaxBody() : kServerBodyLimit;
    const qint64 stored = qryXML_CADORC->FieldByName(QStringLiteral("QZ_XML")).AsBytes().size();
    const qint64 room = limit - kRequestAllowance - RestConnection::blobWireSize(stored);
    if (RestConnection::blobWireSize(file.size()) > room) {
        ExibeMsgErro(
            QStringLiteral("Nota Fiscal"),
            QStringLiteral("O arquivo %1 tem %2 e não pode ser guardado no pedido: o servidor de dados "
                           "aceita no máximo %3 por envio, o que dá para um XML de até %4.\r\n"
                           "Nada foi impresso nem gravado.")
                .arg(shown, tamanhoArquivo(file.size()), tamanhoArquivo(limit),
                     tamanhoArquivo(std::max<qint64>(0, room) / 4 * 3)));
        return;
    }
    const QByteArray bytes = file.readAll();
    NFeReader reader;
    NotasFiscais = reader.read(bytes);
    if (NotasFiscais.isEmpty()) {
        // Storing a file that holds no NF-e would leave the order with a corrupt XML.
        ExibeMsgErro(QStringLiteral("Nota Fiscal"),
                     QStringLiteral("O arquivo %1 não contém uma NF-e que possa ser lida.\r\n%2")
                         .arg(shown, reader.error()));
        return;
    }
    const QString refusal = recusa(NotasFiscais, shown);
    if (!refusal.isEmpty()) {
        NotasFiscais.clear();
        ExibeMsgErro(QStringLiteral("Nota Fiscal"), refusal);
        return;
    }

    // Kept, since the store may need the file, but never taken for a valid note.
    for (const NFeNote &n : std::as_const(NotasFiscais))
        if (n.canceled)
            ExibeMsgErro(
                QStringLiteral("NF-e CANCELADA"),
                QStringLiteral("A NF-e nº %1 do arquivo %2 foi cancelada (protocolo de cancelamento %3): o "
                               "DANFE sai com a marca \"NF-e CANCELADA\".")
                    .arg(Danfe::noteNumber(n.number), shown, n.cancelProtocol));

    // A protocol that does not authorise the note: kept like a note without protocol, so the
    // order gets no key and is without NF-e; the DANFE says what the note is. Told once the file
    // is stored, as it also says what became of the key the order had.
    const QString formerKey = qryXML_CADORC->FieldByName(QStringLiteral("QZ_CHAVE_NFE")).AsString().trimmed();
    QList<QPair<QString, QString>> notices;
    for (qsizetype i = 0; i < NotasFiscais.size(); ++i) {
        const NFeNote &n = NotasFiscais[i];
        if (n.protocolKey.isEmpty() || !n.accessKey.isEmpty())
            continue;
        const QString status = n.protocolReason.isEmpty()
            ? n.protocolStatus
            : n.protocolStatus + QStringLiteral(" - ") + n.protocolReason;
        QString order;
        if (i == 0 && formerKey.isEmpty())
            order = QStringLiteral(" A chave de acesso não fica no pedido, que continua sem NF-e.");
        else if (i == 0)
            order = QStringLiteral(" A chave de acesso que o pedido tinha (%1) foi retirada dele, e o pedido "
                                   "agora está sem NF-e.")
                        .arg(formerKey);
        if (n.denied)
            notices.append(
                { QStringLiteral("NF-e DENEGADA"),
                  QStringLiteral("A NF-e nº %1 do arquivo %2 teve o uso denegado pela SEFAZ (protocolo "
                                 "de denegação %3, situação %4): ela não acoberta a operação e o DANFE "
                                 "sai com a marca \"NF-e DENEGADA\".%5")
                      .arg(Danfe::noteNumber(n.number), shown, n.protocolNumber, status, order) });
        else
            notices.append(
                { QStringLiteral("Nota Fiscal"),
                  QStringLiteral("A NF-e nº %1 do arquivo %2 não tem autorização de uso: o protocolo "
                                 "traz a situação %3. O DANFE sai como nota sem protocolo, "
                                 "\"SEM VALOR FISCAL\".%4")
                      .arg(Danfe::noteNumber(n.number), shown, status, order) });
    }

    std::exception_ptr printFailure;
    try {
        RvProject->ExecuteReport(QStringLiteral("DANFE"));
    } catch (...) {
        printFailure = std::current_exception();
    }

    qryXML_CADORC->Edit();
    qryXML_CADORC->FieldByName(QStringLiteral("QZ_XML")).setAsBytes(bytes);
    qryXML_CADORC->FieldByName(QStringLiteral("QZ_CHAVE_NFE")).setAsString(NotasFiscais.first().accessKey);
    qryXML_CADORC->Post();
    qryCADORC->Refresh();

    for (const auto &[titulo, mensagem] : std::as_const(notices))
        ExibeMsgErro(titulo, mensagem);
    if (printFailure)
        std::rethrow_exception(printFailure);
}

void TDM::ImprimeXML()
{
    openXmlRow(*this);
    NotasFiscais.clear();
    NFeReader reader;
    NotasFiscais = reader.read(qryXML_CADORC->FieldByName(QStringLiteral("QZ_XML")).AsBytes());
    if (NotasFiscais.isEmpty())
        throw Exception(QStringLiteral("O XML guardado no pedido não contém uma NF-e: ") + reader.error());
    RvProject->ExecuteReport(QStringLiteral("DANFE"));
}

void relDANFE(Report &report, TDM &dm, const TRvProject &)
{
    report.setPages([&dm] { return dm.DANFE.document(dm.NotasFiscais); });
}
