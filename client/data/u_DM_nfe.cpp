// The NF-e of an order: loading its XML file, printing the DANFE and keeping both with the order.

#include "client/data/rvproject.h"
#include "client/data/u_DM.h"
#include "platform/nfe/nfereader.h"
#include "platform/report/report.h"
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

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ExibeMsgErro(
            QStringLiteral("Nota Fiscal"),
            QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(fileName, file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    NFeReader reader;
    NotasFiscais = reader.read(bytes);
    if (NotasFiscais.isEmpty()) {
        // Storing a file that holds no NF-e would leave the order with a corrupt XML.
        ExibeMsgErro(QStringLiteral("Nota Fiscal"),
                     QStringLiteral("O arquivo %1 não contém uma NF-e que possa ser lida.\r\n%2")
                         .arg(QDir::toNativeSeparators(fileName), reader.error()));
        return;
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
