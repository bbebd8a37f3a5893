#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Independent readers of exported files, for tests and the benchmark: each gives the cells as
// texts, one list per row.
namespace ExportReaders {

struct XlsCell
{
    int type = 0; // FREEXL_CELL_*
    QString text; // numbers with up to 15 digits, dates "yyyy-MM-dd[ HH:mm:ss]"
};
struct XlsBook
{
    QString error; // empty when the file opened
    QStringList sheetNames;
    QList<QList<QList<XlsCell>>> sheets;
    QList<QStringList> texts(int sheet = 0) const;
};
XlsBook readXls(const QString &path);

// The Data of each Cell, its ss:Type in types.
QList<QStringList> readXmlSpreadsheet(const QString &path, QList<QStringList> *types = nullptr,
                                      QStringList *headerStyles = nullptr, QString *error = nullptr);
// The texts of each th/td of each tr.
QList<QStringList> readHtmlTable(const QString &path, QString *error = nullptr);
QStringList readLines(const QString &path);

} // namespace ExportReaders
