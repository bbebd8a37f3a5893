#pragma once

class GridExportTable;
class QIODevice;

// Writes a table as an XML spreadsheet (the Excel 2003 XML format), UTF-8: bold headers,
// numbers as numbers, dates as dates.
class XmlSpreadsheetWriter
{
public:
    static bool write(const GridExportTable &table, QIODevice &out);
};
