#include "client/base/exportgrid.h"

#include "client/data/u_DM.h"
#include "platform/grid/gridview.h"
#include "platform/os/shell.h"

#include <QWidget>

void exportScreenGrid(QWidget *screen)
{
    const QString arquivo = DM->ExportacxGrid(screen->findChild<GridView *>(QStringLiteral("cxGrid2")));
    if (!arquivo.isEmpty())
        Shell::openOrThrow(arquivo);
}
