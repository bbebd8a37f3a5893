#include "client/base/closescreen.h"

#include <QMdiSubWindow>

void closeScreen(QWidget *screen)
{
    if (auto sub = qobject_cast<QMdiSubWindow *>(screen->parentWidget()))
        sub->close();
    else
        screen->close();
}
