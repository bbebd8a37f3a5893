#include "u_DM.h"

#include "platform/grid/gridexport.h"
#include "platform/grid/gridview.h"

QString TDM::ExportacxGrid(GridView *grid)
{
    QString result;
    SaveDialog.title = QStringLiteral("Exportar Dados");
    SaveDialog.defaultExt = QStringLiteral("xls");
    SaveDialog.filter = QStringLiteral("Excel (*.xls) |*.xls|XML (*.xml) |*.xml|Arquivo Texto (*.txt) "
                                       "|*.txt|Página Web (*.html)|*.html");
    if (!windows.saveFile || !windows.saveFile(SaveDialog, grid ? grid->window() : nullptr))
        return result;
    result = SaveDialog.fileName;
    // Any other extension writes nothing; the name still goes back to the caller.
    if (const auto format = GridExport::formatOf(result); format && grid)
        GridExport::write(*grid, result, *format);
    return result;
}
