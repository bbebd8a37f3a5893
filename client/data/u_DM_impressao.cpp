#include "client/data/rvproject.h"
#include "client/data/u_DM.h"
#include "platform/rtl/exception.h"

#include <QApplication>

void TDM::createImpressao()
{
    RvProject = std::make_unique<TRvProject>(*this);
    RvProject->BeforeOpen = [this](TRvProject &project) {
        RvProjectBeforeOpen(project);
    };
}

void TDM::RvProjectBeforeOpen(TRvProject &Sender)
{
    QString usuario;
    if (qryLogin->Active() && !qryLogin->IsEmpty())
        usuario = qryLogin->FieldByName(QStringLiteral("NOME")).AsString();
    Sender.SetParam(QStringLiteral("Usuario"), usuario);
    Sender.SetParam(QStringLiteral("EMPRESA"), vEmpresa);
}

void TDM::carregaImpressao(const QString &ALoja, int AID)
{
    qryPrintCADORC->Close();
    qryPrintCADIORC->Close();
    qryPrintCADLOJ->Close();
    qryPrintCADORC->ParamByName(QStringLiteral("LOJA")).setAsString(ALoja);
    qryPrintCADORC->ParamByName(QStringLiteral("ORCAMENTO")).setAsInteger(AID);
    qryPrintCADIORC->ParamByName(QStringLiteral("LOJA")).setAsString(ALoja);
    qryPrintCADIORC->ParamByName(QStringLiteral("CODIGO_ORCAMENTO")).setAsInteger(AID);
    qryPrintCADLOJ->ParamByName(QStringLiteral("LOJA")).setAsString(ALoja);
    bool error = false;
    QString errorText;
    DwConexao.OpenDatasets({ qryPrintCADORC, qryPrintCADIORC, qryPrintCADLOJ }, error, errorText);
    if (error)
        ExibeMsgErro(QStringLiteral("Erro ao conectar na NUVEM"),
                     QStringLiteral("Aguarde alguns instantes e tente novamente.\r\nERRO : ") + errorText);
}

void TDM::ImprimePedidoA4(const QString &ALoja, int AID)
{
    carregaImpressao(ALoja, AID);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString failure;
    try {
        RvProject->ExecuteReport(QStringLiteral("relORC"));
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        failure = exceptionText(e);
    }
    QApplication::restoreOverrideCursor();
    if (!failure.isNull())
        ExibeMsgErro(QStringLiteral("Erro"), QStringLiteral("Erro : ") + failure);
}
