#include "htmltablewriter.h"

#include "gridexporttable.h"

#include <QIODevice>

namespace {

constexpr qsizetype flushSize = 1 << 16;

// Escaped for a page that is also well-formed XML; control characters are left out. Appended in
// place: most cells need no escape, and a copy of each would cost more than the page.
void appendEscaped(QString &out, const QString &s)
{
    const QChar *begin = s.constData();
    const QChar *run = begin; // start of the characters not yet copied
    const QChar *end = begin + s.size();
    for (const QChar *p = begin; p != end; ++p) {
        const char16_t c = p->unicode();
        QLatin1StringView replacement;
        switch (c) {
        case u'<':
            replacement = QLatin1StringView("&lt;");
            break;
        case u'>':
            replacement = QLatin1StringView("&gt;");
            break;
        case u'&':
            replacement = QLatin1StringView("&amp;");
            break;
        case u'"':
            replacement = QLatin1StringView("&quot;");
            break;
        case u'\n':
            replacement = QLatin1StringView("<br/>");
            break;
        default:
            if (c >= 0x20 || c == u'\t')
                continue;
        }
        out.append(QStringView(run, p));
        out.append(replacement); // empty for a control character: left out
        run = p + 1;
    }
    out.append(QStringView(run, end));
}

QString escaped(const QString &s)
{
    QString out;
    out.reserve(s.size() + 8);
    appendEscaped(out, s);
    return out;
}

// A spreadsheet opening the page would take such a text for a formula.
bool looksLikeFormula(const QString &s)
{
    return !s.isEmpty() && (s.front() == u'=' || s.front() == u'+' || s.front() == u'-' || s.front() == u'@');
}

} // namespace

bool HtmlTableWriter::write(const GridExportTable &table, QIODevice &out, const QString &title)
{
    const auto &columns = table.columns();
    QString page;
    bool ok = true;
    auto flush = [&] {
        const QByteArray bytes = page.toUtf8();
        ok = ok && out.write(bytes) == bytes.size();
        page.clear();
    };
    auto cell = [&](const char *tag, const QString &text, bool right, bool number = false) {
        page += u'<';
        page += QLatin1String(tag);
        if (right)
            page += QLatin1String(" style=\"text-align:right\"");
        // Kept as text by the text number format of class "t", which spreadsheets honour; the text
        // itself stays as shown.
        if (!number && looksLikeFormula(text))
            page += QLatin1String(" class=\"t\"");
        page += u'>';
        if (text.isEmpty())
            page += QLatin1String("&#160;");
        else
            appendEscaped(page, text);
        page += QLatin1String("</");
        page += QLatin1String(tag);
        page += u'>';
    };

    page
        += QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\"/>\n<title>%1</title>\n"
                          "<style>table{border-collapse:collapse;font-family:Arial,sans-serif;font-size:10pt}"
                          "th,td{border:1px solid #a0a0a0;padding:2px 4px}th{background:#e8e8e8}"
                          ".t{mso-number-format:\"\\@\"}</style>\n"
                          "</head>\n<body>\n<table>\n<tr>")
               .arg(escaped(title));
    for (const auto &c : columns)
        cell("th", c.caption, false);
    page += QLatin1String("</tr>\n");

    const auto &rows = table.rows();
    const QString span = QString::number(std::max<qsizetype>(columns.size(), 1));
    for (size_t r = 0; r < rows.size(); ++r) {
        table.progress(qsizetype(r));
        const auto &row = rows[r];
        page += QLatin1String("<tr>");
        if (row.isHeading()) {
            page += QStringLiteral("<td colspan=\"%1\"><b>%2</b></td>").arg(span, escaped(row.heading));
        } else {
            for (int c = 0; c < columns.size(); ++c) {
                const GridExportTable::Cell value = table.cell(row, c);
                cell("td", value.text, columns.at(c).rightAligned,
                     value.type == GridExportTable::CellType::Number);
            }
        }
        page += QLatin1String("</tr>\n");
        if (page.size() >= flushSize)
            flush();
    }
    if (!table.footer().isEmpty()) {
        page += QLatin1String("<tr>");
        for (int c = 0; c < columns.size(); ++c)
            cell("td", table.footer().value(c), columns.at(c).rightAligned);
        page += QLatin1String("</tr>\n");
    }
    page += QLatin1String("</table>\n</body>\n</html>\n");
    flush();
    return ok;
}
