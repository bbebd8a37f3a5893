#include "exportreaders.h"

#include <QFile>
#include <QHash>

#include <freexl.h>
#include <pugixml.hpp>

namespace ExportReaders {

namespace {

QString localName(const pugi::xml_node &n)
{
    const QString name = QString::fromUtf8(n.name());
    return name.mid(name.indexOf(u':') + 1);
}

QString attribute(const pugi::xml_node &n, const char *local)
{
    for (const pugi::xml_attribute &a : n.attributes()) {
        QString name = QString::fromUtf8(a.name());
        if (name.mid(name.indexOf(u':') + 1) == QLatin1String(local))
            return QString::fromUtf8(a.value());
    }
    return {};
}

QList<pugi::xml_node> children(const pugi::xml_node &n, const char *local)
{
    QList<pugi::xml_node> out;
    for (const pugi::xml_node &c : n.children()) {
        if (c.type() == pugi::node_element && localName(c) == QLatin1String(local))
            out << c;
    }
    return out;
}

QString allText(const pugi::xml_node &n)
{
    QString out;
    for (const pugi::xml_node &c : n.children()) {
        if (c.type() == pugi::node_pcdata)
            out += QString::fromUtf8(c.value());
        else if (c.type() == pugi::node_element)
            out += QString::fromUtf8(c.name()) == QLatin1String("br") ? QStringLiteral("\n") : allText(c);
    }
    return out;
}

bool load(pugi::xml_document &doc, const QString &path, QString *error)
{
    const pugi::xml_parse_result parsed = doc.load_file(QFile::encodeName(path).constData());
    if (!parsed && error)
        *error = QString::fromUtf8(parsed.description());
    return bool(parsed);
}

} // namespace

QList<QStringList> XlsBook::texts(int sheet) const
{
    QList<QStringList> out;
    for (const auto &row : sheets.value(sheet)) {
        QStringList r;
        for (const XlsCell &c : row)
            r << c.text;
        out << r;
    }
    return out;
}

XlsBook readXls(const QString &path)
{
    XlsBook book;
    const void *handle = nullptr;
    const QByteArray local = QFile::encodeName(path);
    if (int rc = freexl_open(local.constData(), &handle); rc != FREEXL_OK) {
        book.error = QStringLiteral("freexl_open: %1").arg(rc);
        return book;
    }
    unsigned int count = 0;
    freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count);
    for (unsigned short s = 0; s < count; ++s) {
        const char *name = nullptr;
        freexl_get_worksheet_name(handle, s, &name);
        book.sheetNames << QString::fromUtf8(name);
        freexl_select_active_worksheet(handle, s);
        unsigned int rows = 0;
        unsigned short columns = 0;
        freexl_worksheet_dimensions(handle, &rows, &columns);
        QList<QList<XlsCell>> sheet;
        for (unsigned int r = 0; r < rows; ++r) {
            QList<XlsCell> row;
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue v;
                XlsCell cell;
                if (freexl_get_cell_value(handle, r, c, &v) == FREEXL_OK) {
                    cell.type = v.type;
                    switch (v.type) {
                    case FREEXL_CELL_INT:
                        cell.text = QString::number(v.value.int_value);
                        break;
                    case FREEXL_CELL_DOUBLE:
                        cell.text = QString::number(v.value.double_value, 'g', 15);
                        break;
                    case FREEXL_CELL_NULL:
                        break;
                    default:
                        cell.text = QString::fromUtf8(v.value.text_value);
                    }
                }
                row << cell;
            }
            sheet << row;
        }
        book.sheets << sheet;
    }
    freexl_close(handle);
    return book;
}

QList<QStringList> readXmlSpreadsheet(const QString &path, QList<QStringList> *types,
                                      QStringList *headerStyles, QString *error)
{
    QList<QStringList> out;
    pugi::xml_document doc;
    if (!load(doc, path, error))
        return out;
    const pugi::xml_node workbook = doc.document_element();
    QHash<QString, bool> bold;
    for (const auto &styles : children(workbook, "Styles")) {
        for (const auto &style : children(styles, "Style")) {
            bool b = false;
            for (const auto &font : children(style, "Font"))
                b = b || attribute(font, "Bold") == QLatin1String("1");
            bold.insert(attribute(style, "ID"), b);
        }
    }
    for (const auto &sheet : children(workbook, "Worksheet")) {
        for (const auto &table : children(sheet, "Table")) {
            for (const auto &row : children(table, "Row")) {
                QStringList texts;
                QStringList kinds;
                for (const auto &cell : children(row, "Cell")) {
                    const auto data = children(cell, "Data");
                    texts << (data.isEmpty() ? QString() : allText(data.first()));
                    kinds << (data.isEmpty() ? QString() : attribute(data.first(), "Type"));
                    if (headerStyles && out.isEmpty())
                        *headerStyles
                            << (bold.value(attribute(cell, "StyleID")) ? QStringLiteral("bold") : QString());
                }
                out << texts;
                if (types)
                    *types << kinds;
            }
        }
    }
    return out;
}

QList<QStringList> readHtmlTable(const QString &path, QString *error)
{
    QList<QStringList> out;
    pugi::xml_document doc;
    if (!load(doc, path, error))
        return out;
    for (const pugi::xpath_node &tr : doc.select_nodes("/html/body/table/tr")) {
        QStringList cells;
        for (const pugi::xml_node &c : tr.node().children()) {
            if (c.type() == pugi::node_element)
                cells << allText(c).replace(QChar(0xA0), QString());
        }
        out << cells;
    }
    return out;
}

QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace ExportReaders
