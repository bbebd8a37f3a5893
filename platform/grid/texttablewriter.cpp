#include "texttablewriter.h"

#include "gridexporttable.h"

#include <QIODevice>
#include <QTextBoundaryFinder>

#include <algorithm>

#include <locale.h>
#include <wchar.h>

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
    // Below U+0300 every character takes one column: most texts end here.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x300; }))
        return int(text.size());

    // The C library knows the width of each character (CJK and emoji two, marks none) in a
    // UTF-8 locale, whatever the program's own locale is.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    const locale_t previous = uselocale(utf8 ? utf8 : LC_GLOBAL_LOCALE);
    // What the eye sees as one character (a base with its marks, an emoji sequence, a flag)
    // takes the width of its first character; a variation selector asks for emoji width.
    int width = 0;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = clusters.toNextBoundary(); end > 0; end = clusters.toNextBoundary()) {
        const QStringView cluster = QStringView(text).sliced(start, end - start);
        start = end;
        char32_t first = cluster.front().unicode();
        if (cluster.size() > 1 && cluster.front().isHighSurrogate())
            first = QChar::surrogateToUcs4(cluster.at(0), cluster.at(1));
        int w = wcwidth(wchar_t(first));
        if (w < 0)
            w = first < 0x20 || (first >= 0x7F && first < 0xA0) ? 0 : 1;
        const bool flag = first >= 0x1F1E6 && first <= 0x1F1FF;
        if (w == 1 && (flag || cluster.contains(QChar(0xFE0F))))
            w = 2;
        width += w;
    }
    uselocale(previous);
    return width;
}

bool TextTableWriter::write(const GridExportTable &table, QIODevice &out)
{
    const auto &columns = table.columns();
    const auto &rows = table.rows();
    const int n = int(columns.size());

    // Reading a cell from the grid is most of the work, so each is read once: the first pass
    // keeps every row's texts (UTF-8, one after another) and their widths for the second.
    struct Span
    {
        quint32 end = 0; // in its row's bytes
        int width = 0;
    };
    std::vector<QByteArray> rowTexts(rows.size());
    std::vector<Span> spans(rows.size() * size_t(n));
    QList<int> widths(n, 0);
    for (int c = 0; c < n; ++c)
        widths[c] = textWidth(oneLine(columns.at(c).caption));
    for (size_t r = 0; r < rows.size(); ++r) {
        table.progress(qsizetype(r / 2));
        if (rows[r].isHeading())
            continue;
        QByteArray &bytes = rowTexts[r];
        for (int c = 0; c < n; ++c) {
            const QString text = oneLine(table.cell(rows[r], c).text);
            Span &span = spans[r * size_t(n) + size_t(c)];
            span.width = textWidth(text);
            bytes += text.toUtf8();
            span.end = quint32(bytes.size());
            widths[c] = std::max(widths[c], span.width);
        }
        bytes.squeeze(); // kept for the whole list: no room to grow
    }
    for (int c = 0; c < table.footer().size() && c < n; ++c)
        widths[c] = std::max(widths[c], textWidth(oneLine(table.footer().at(c))));

    QByteArray buffer;
    qsizetype lineStart = 0;
    bool ok = true;
    auto flush = [&] {
        ok = ok && out.write(buffer) == buffer.size();
        buffer.clear();
    };
    auto spaces = [&](int count) {
        if (count > 0)
            buffer.append(count, ' ');
    };
    auto endLine = [&] {
        qsizetype end = buffer.size();
        while (end > lineStart && buffer.at(end - 1) == ' ')
            --end;
        buffer.truncate(end);
        buffer += '\n';
        if (buffer.size() >= flushSize)
            flush();
        lineStart = buffer.size();
    };
    auto put = [&](int c, QByteArrayView text, int width) {
        // One blank between columns keeps neighbouring values apart.
        const int gap = c + 1 < n ? 1 : 0;
        if (columns.at(c).rightAligned) {
            spaces(widths.at(c) - width);
            buffer += text;
            spaces(gap);
        } else {
            buffer += text;
            spaces(widths.at(c) - width + gap);
        }
    };
    auto putText = [&](int c, const QString &raw) {
        const QString text = oneLine(raw);
        put(c, text.toUtf8(), textWidth(text));
    };

    for (int c = 0; c < n; ++c)
        putText(c, columns.at(c).caption);
    endLine();
    for (size_t r = 0; r < rows.size(); ++r) {
        table.progress(qsizetype((rows.size() + r) / 2));
        const auto &row = rows[r];
        if (row.isHeading()) {
            buffer += oneLine(row.heading).toUtf8();
        } else {
            const QByteArray &bytes = rowTexts[r];
            quint32 begin = 0;
            for (int c = 0; c < n; ++c) {
                const Span &span = spans[r * size_t(n) + size_t(c)];
                put(c, QByteArrayView(bytes.constData() + begin, span.end - begin), span.width);
                begin = span.end;
            }
            // The texts are written: their memory goes as the file grows.
            rowTexts[r] = QByteArray();
        }
        endLine();
    }
    if (!table.footer().isEmpty()) {
        for (int c = 0; c < n; ++c)
            putText(c, table.footer().value(c));
        endLine();
    }
    flush();
    return ok;
}
