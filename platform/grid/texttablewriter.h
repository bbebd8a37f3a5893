#pragma once

#include <QString>

class GridExportTable;
class QIODevice;

// Writes a table as plain UTF-8 text: no column separator, no line prefix or suffix; each
// column padded to its widest text so that the columns line up, numbers to the right.
class TextTableWriter
{
public:
    static bool write(const GridExportTable &table, QIODevice &out);
    // Columns a text takes on a line: combining marks none, CJK and emoji two.
    static int textWidth(const QString &text);
};
