#include "client/app/application.h"
#include "client/app/startup.h"
#include "client/app/u_frmPrincipal.h"

#include <QScreen>

int main(int argc, char **argv)
{
    CorvastelaApplication app(argc, argv);
    TfrmPrincipal *principal = IniciaAplicacao();
    // Without a window manager "maximized" means nothing: take the screen's work area as well.
    if (QScreen *screen = principal->screen())
        principal->setGeometry(screen->availableGeometry());
    principal->showMaximized();
    return app.exec();
}
