#include "xmlspreadsheetwriter.h"

#include "gridexporttable.h"

#include <QIODevice>
#include <QLocale>
#include <QXmlStreamWriter>

namespace {

const QString ss = QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet");

// Characters that XML 1.0 cannot carry.
bool xmlChar(char16_t u)
{
    return (u >= 0x20 && u <= 0xD7FF) || (u >= 0xE000 && u <= 0xFFFD) || u == 0x9 || u == 0xA || u == 0xD;
}

// The text appended escaped, without what XML 1.0 cannot carry (a surrogate pair passes whole).
void appendText(QString &out, QStringView s)
{
    qsizetype run = 0;
    auto cut = [&](qsizetype i, const char *replacement) {
        out += s.sliced(run, i - run);
        out += QLatin1String(replacement);
        run = i + 1;
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        const char16_t u = c.unicode();
        if (u == u'<')
            cut(i, "&lt;");
        else if (u == u'>')
            cut(i, "&gt;");
        else if (u == u'&')
            cut(i, "&amp;");
        else if (u == u'"')
            cut(i, "&quot;");
        else if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        else if (!xmlChar(u))
            cut(i, "");
    }
    out += s.sliced(run);
}

// For the stream writer, which escapes by itself.
QString xmlText(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            out += c;
            out += s.at(++i);
        } else if (xmlChar(c.unicode())) {
            out += c;
        }
    }
    return out;
}

// A cell written straight into the text, unindented and in the default namespace: the writer's
// per-tag bookkeeping costs more than the rows, and whitespace between tags is most of a file.
void appendCell(QString &out, QStringView styleId, QStringView type, QStringView value)
{
    if (type.isEmpty()) {
        out += QLatin1String("<Cell/>");
        return;
    }
    out += QLatin1String("<Cell");
    if (!styleId.isEmpty()) {
        out += QLatin1String(" ss:StyleID=\"");
        out += styleId;
        out += u'"';
    }
    out += QLatin1String("><Data ss:Type=\"");
    out += type;
    out += QLatin1String("\">");
    appendText(out, value);
    out += QLatin1String("</Data></Cell>");
}

} // namespace

bool XmlSpreadsheetWriter::write(const GridExportTable &table, QIODevice &out)
{
    // The writer fills a text that goes to the file a megabyte at a time: written straight to
    // the device, every tag and attribute would be a write of its own.
    QString text;
    QXmlStreamWriter x(&text);
    bool written = true;
    auto flush = [&] {
        const QByteArray utf8 = text.toUtf8();
        written = written && out.write(utf8) == utf8.size();
        text.clear();
    };
    x.writeStartDocument();
    // Written to a text the writer leaves the encoding out; the file says it as before.
    text.replace(QLatin1String("<?xml version=\"1.0\"?>"),
                 QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    x.writeProcessingInstruction(QStringLiteral("mso-application"), QStringLiteral("progid=\"Excel.Sheet\""));
    // Declared last, the default namespace names the elements; attributes need the prefix.
    x.writeNamespace(ss, QStringLiteral("ss"));
    x.writeDefaultNamespace(ss);
    x.writeNamespace(QStringLiteral("urn:schemas-microsoft-com:office:office"), QStringLiteral("o"));
    x.writeNamespace(QStringLiteral("urn:schemas-microsoft-com:office:excel"), QStringLiteral("x"));
    x.writeStartElement(ss, QStringLiteral("Workbook"));

    const auto &columns = table.columns();
    QStringList numberFormats;
    QStringList numberStyle;
    for (const auto &c : columns) {
        int i = c.numberFormat.isEmpty() ? -1 : int(numberFormats.indexOf(c.numberFormat));
        if (!c.numberFormat.isEmpty() && i < 0) {
            i = int(numberFormats.size());
            numberFormats << c.numberFormat;
        }
        numberStyle << (i < 0 ? QString() : QStringLiteral("n%1").arg(i));
    }
    auto style = [&](const QString &id, const QString &format, bool bold) {
        x.writeStartElement(ss, QStringLiteral("Style"));
        x.writeAttribute(ss, QStringLiteral("ID"), id);
        if (bold) {
            x.writeEmptyElement(ss, QStringLiteral("Font"));
            x.writeAttribute(ss, QStringLiteral("Bold"), QStringLiteral("1"));
        }
        if (!format.isEmpty()) {
            x.writeEmptyElement(ss, QStringLiteral("NumberFormat"));
            x.writeAttribute(ss, QStringLiteral("Format"), format);
        }
        x.writeEndElement();
    };
    x.writeStartElement(ss, QStringLiteral("Styles"));
    style(QStringLiteral("h"), {}, true);
    style(QStringLiteral("d"), QStringLiteral("dd/mm/yyyy"), false);
    style(QStringLiteral("dt"), QStringLiteral("dd/mm/yyyy hh:mm:ss"), false);
    for (int i = 0; i < numberFormats.size(); ++i)
        style(QStringLiteral("n%1").arg(i), numberFormats.at(i), false);
    x.writeEndElement();

    x.writeStartElement(ss, QStringLiteral("Worksheet"));
    x.writeAttribute(ss, QStringLiteral("Name"), QStringLiteral("Plan1"));
    x.writeStartElement(ss, QStringLiteral("Table"));
    for (const auto &c : columns) {
        x.writeEmptyElement(ss, QStringLiteral("Column"));
        x.writeAttribute(ss, QStringLiteral("Width"), QString::number(c.width * 3 / 4)); // points
    }

    auto cell = [&](const QString &styleId, const QString &type, const QString &value) {
        x.writeStartElement(ss, QStringLiteral("Cell"));
        if (!styleId.isEmpty())
            x.writeAttribute(ss, QStringLiteral("StyleID"), styleId);
        if (!type.isEmpty()) {
            x.writeStartElement(ss, QStringLiteral("Data"));
            x.writeAttribute(ss, QStringLiteral("Type"), type);
            x.writeCharacters(value);
            x.writeEndElement();
        }
        x.writeEndElement();
    };
    const QString string = QStringLiteral("String");
    const QString number = QStringLiteral("Number");
    const QString dateTime = QStringLiteral("DateTime");

    x.writeStartElement(ss, QStringLiteral("Row"));
    for (const auto &c : columns)
        cell(QStringLiteral("h"), string, xmlText(c.caption));
    x.writeEndElement();

    // The rows go into the text by hand, between the writer's header row and its end of the table.
    const auto &rows = table.rows();
    for (size_t r = 0; r < rows.size(); ++r) {
        table.progress(qsizetype(r));
        const auto &row = rows[r];
        text += QLatin1String("<Row>");
        if (row.isHeading()) {
            appendCell(text, {}, string, row.heading);
        } else {
            for (int c = 0; c < columns.size(); ++c) {
                const GridExportTable::Cell v = table.cell(row, c, false);
                switch (v.type) {
                case GridExportTable::CellType::Empty:
                    appendCell(text, {}, {}, {});
                    break;
                case GridExportTable::CellType::Text:
                    appendCell(text, {}, string, v.text);
                    break;
                case GridExportTable::CellType::Number:
                    appendCell(text, numberStyle.at(c), number,
                               QString::number(v.number, 'g', QLocale::FloatingPointShortest));
                    break;
                case GridExportTable::CellType::Date:
                    appendCell(text, u"d", dateTime,
                               v.when.date().toString(Qt::ISODate) + QStringLiteral("T00:00:00.000"));
                    break;
                case GridExportTable::CellType::DateTime:
                    appendCell(text, u"dt", dateTime,
                               v.when.date().toString(Qt::ISODate) + u'T'
                                   + v.when.time().toString(QStringLiteral("HH:mm:ss.zzz")));
                    break;
                }
            }
        }
        text += QLatin1String("</Row>");
        if (text.size() >= (1 << 19))
            flush();
    }
    if (!table.footer().isEmpty()) {
        x.writeStartElement(ss, QStringLiteral("Row"));
        for (const QString &f : table.footer())
            f.isEmpty() ? cell({}, {}, {}) : cell({}, string, xmlText(f));
        x.writeEndElement();
    }
    x.writeEndElement(); // Table
    x.writeEndElement(); // Worksheet
    x.writeEndElement(); // Workbook
    x.writeEndDocument();
    flush();
    return written && !x.hasError();
}
