#include "texttablewriter.h"

#include "gridexporttable.h"

#include <QIODevice>

#include <algorithm>

namespace {

constexpr qsizetype flushSize = 1 << 16;

// Line breaks and tabs inside a value would break the columns.
QString oneLine(QString s)
{
    for (QChar &c : s) {
        if (c == u'\n' || c == u'\r' || c == u'\t')
            c = u' ';
    }
    return s;
}

} // namespace

int TextTableWriter::textWidth(const QString &text)
{
    int width = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isLowSurrogate() || c.isMark())
            continue;
        ++width;
    }
    return width;
}

bool TextTableWriter::write(const GridExportTable &table, QIODevice &out)
{
    const auto &columns = table.columns();
    const auto &rows = table.rows();
    const int n = int(columns.size());

    // First pass: the widest text of each column.
    QList<int> widths(n, 0);
    for (int c = 0; c < n; ++c)
        widths[c] = textWidth(oneLine(columns.at(c).caption));
    for (size_t r = 0; r < rows.size(); ++r) {
        table.progress(qsizetype(r / 2));
        if (rows[r].isHeading())
            continue;
        for (int c = 0; c < n; ++c)
            widths[c] = std::max(widths[c], textWidth(oneLine(table.cell(rows[r], c).text)));
    }
    for (int c = 0; c < table.footer().size() && c < n; ++c)
        widths[c] = std::max(widths[c], textWidth(oneLine(table.footer().at(c))));

    QString line;
    QByteArray buffer;
    bool ok = true;
    auto flush = [&] {
        ok = ok && out.write(buffer) == buffer.size();
        buffer.clear();
    };
    auto endLine = [&] {
        while (line.endsWith(u' '))
            line.chop(1);
        line += u'\n';
        buffer += line.toUtf8();
        line.clear();
        if (buffer.size() >= flushSize)
            flush();
    };
    auto put = [&](int c, const QString &raw) {
        const QString text = oneLine(raw);
        // One blank between columns keeps neighbouring values apart.
        const int pad = widths.at(c) - textWidth(text) + (c + 1 < n ? 1 : 0);
        if (columns.at(c).rightAligned) {
            line += QString(pad - (c + 1 < n ? 1 : 0), u' ');
            line += text;
            if (c + 1 < n)
                line += u' ';
        } else {
            line += text;
            line += QString(pad, u' ');
        }
    };

    for (int c = 0; c < n; ++c)
        put(c, columns.at(c).caption);
    endLine();
    for (size_t r = 0; r < rows.size(); ++r) {
        table.progress(qsizetype((rows.size() + r) / 2));
        const auto &row = rows[r];
        if (row.isHeading()) {
            line = oneLine(row.heading);
        } else {
            for (int c = 0; c < n; ++c)
                put(c, table.cell(row, c).text);
        }
        endLine();
    }
    if (!table.footer().isEmpty()) {
        for (int c = 0; c < n; ++c)
            put(c, table.footer().value(c));
        endLine();
    }
    flush();
    return ok;
}
