#include "startup.h"

#include "u_frmPrincipal.h"
#include "u_frmSplash.h"

#include <QLabel>

TfrmPrincipal *IniciaAplicacao()
{
    frmSplash = new TfrmSplash;
    frmSplash->show();
    frmSplash->setStatus(QStringLiteral("Criando Tela Principal"));

    auto principal = new TfrmPrincipal;
    principal->setStatusPanel(3, frmSplash->lblVersao->text());
    principal->setWindowTitle(principal->windowTitle() + QStringLiteral("  |  ")
                              + frmSplash->lblCompilacao->text());
    frmSplash->close();
    return principal;
}
