#include "application.h"

#include "dmwindows.h"

#include "platform/ui/errorbox.h"
#include "platform/ui/qttranslations.h"

CorvastelaApplication::CorvastelaApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Corvastela"));
    setApplicationDisplayName(QStringLiteral("Tolvani - Corvastela Win"));
    installQtTranslations(this);
    installDataModuleWindows();
}

bool CorvastelaApplication::notify(QObject *receiver, QEvent *event)
{
    bool handled = false;
    runShowingErrors([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
