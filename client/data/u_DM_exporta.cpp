/*
 * Exports a grid to a file named through the shared save dialog. The file's extension picks the
 * format, and the chosen name is returned.
 */
#include "u_DM.h"

#include "platform/grid/gridexport.h"
#include "platform/grid/gridview.h"
#include "platform/rtl/exception.h"

#include <QFileInfo>

QString TDM::ExportacxGrid(GridView *grid)
{
    QString result;
    SaveDialog.title = QStringLiteral("Exportar Dados");
    SaveDialog.defaultExt = QStringLiteral("xls");
    SaveDialog.filter = QStringLiteral("Excel (*.xls) |*.xls|XML (*.xml) |*.xml|Arquivo Texto (*.txt) "
                                       "|*.txt|Página Web (*.html)|*.html");
    // A missing saveFile handler counts as a cancel, returning an empty name.
    if (!windows.saveFile || !windows.saveFile(SaveDialog, grid ? grid->window() : nullptr))
        return result;
    // Another extension writes nothing, and there is nothing to open.
    const auto format = GridExport::formatOf(SaveDialog.fileName);
    // For "dados.csv" this throws "Formato não suportado: .csv" and writes nothing.
    if (!format) {
        const QString suffix = QFileInfo(SaveDialog.fileName).suffix();
        throw Exception(QStringLiteral("Formato não suportado: %1")
                            .arg(suffix.isEmpty() ? QStringLiteral("arquivo sem extensão") : u'.' + suffix));
    }
    result = SaveDialog.fileName;
    // With a null grid, the name is returned but no file is written.
    if (grid)
        GridExport::write(*grid, result, *format);
    return result;
}
