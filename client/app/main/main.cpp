#include "client/app/application.h"
#include "client/app/startup.h"
#include "client/app/u_frmPrincipal.h"

int main(int argc, char **argv)
{
    CorvastelaApplication app(argc, argv);
    TfrmPrincipal *principal = IniciaAplicacao();
    principal->showMaximized();
    return app.exec();
}
