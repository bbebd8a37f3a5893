#pragma once

class GridExportTable;
class QIODevice;

// Writes a table as an Excel 97-2003 workbook (BIFF8 in a compound document): bold headers,
// numbers as numbers, dates as dates, text in the shared string table. A sheet holds at most
// 65,536 rows; longer tables go on in further sheets, each with its header row.
class XlsWriter
{
public:
    // False when the device refused a write.
    static bool write(const GridExportTable &table, QIODevice &out);
};
