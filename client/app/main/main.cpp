#include "client/app/application.h"
#include "client/app/conexaocmd.h"
#include "client/app/startup.h"
#include "client/app/u_frmPrincipal.h"

#include <QCoreApplication>
#include <QDir>
#include <QScreen>
#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv)
{
    // Setting up a workstation from the command line: no window, no display needed.
    if (ConexaoCmd::requested(argc, argv)) {
        QCoreApplication app(argc, argv);
        QTextStream input(stdin), out(stdout), err(stderr);
        return ConexaoCmd::run(
            app.arguments(),
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Param.cfg")), input, out,
            err);
    }
    CorvastelaApplication app(argc, argv);
    TfrmPrincipal *principal = IniciaAplicacao();
    // Without a window manager "maximized" means nothing: take the screen's work area as well.
    if (QScreen *screen = principal->screen())
        principal->setGeometry(screen->availableGeometry());
    principal->showMaximized();
    return app.exec();
}
