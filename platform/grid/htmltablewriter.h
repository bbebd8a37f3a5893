#pragma once

#include <QString>

class GridExportTable;
class QIODevice;

// Writes a table as a UTF-8 web page with one table: the headers as header cells, group
// headings across the whole row, every text escaped.
class HtmlTableWriter
{
public:
    static bool write(const GridExportTable &table, QIODevice &out, const QString &title = {});
};
