#include "dmwindows.h"

#include "client/data/u_DM.h"
#include "client/dialogs/u_frmAtualizacao.h"
#include "client/dialogs/u_frmConfigConexao.h"
#include "client/dialogs/u_frmErro.h"
#include "client/dialogs/u_frmQuestionar.h"
#include "client/dialogs/u_frmStatusDFe.h"

#include <QApplication>
#include <QLabel>

void installDataModuleWindows()
{
    DataModuleWindows &w = TDM::windows;
    w.showError = [](TDM &dm, const QString &titulo, const QString &mensagem) {
        TfrmErro erro(mensagem);
        erro.lblErro->setText(titulo);
        erro.setEmpresa(dm.vEmpresa);
        erro.setAlertaSucesso(
            [&dm](const QString &caption, const QString &msg) { dm.AlertaSucess(caption, msg); });
        erro.exec();
    };
    w.showStatus = [](const QString &msg) {
        if (!frmStatusDFe)
            frmStatusDFe = new TfrmStatusDFe(nullptr);
        frmStatusDFe->setStatusText(msg);
        frmStatusDFe->show();
        frmStatusDFe->raise();
        QApplication::processEvents();
    };
    w.hideStatus = [] {
        if (frmStatusDFe)
            frmStatusDFe->hide();
    };
    w.editConnection = [] {
        TfrmConfigConexao dialog;
        dialog.flag = true;
        dialog.exec();
    };
    w.ask = [](const QString &caption, const QString &msg) {
        return Pergunta(caption, msg);
    };
    w.offerUpdate = [](const QString &local, const QString &remota, const QString &link) {
        TfrmAtualizacao frm;
        frm.linkDownload = link;
        frm.Label1->setText(QStringLiteral("Versão Atual : ") + local + QStringLiteral(" Remota : ")
                            + remota);
        frm.exec();
    };
    w.saveFile = [](FileSaveDialog &dialog, QWidget *parent) {
        return dialog.execute(parent);
    };
}
