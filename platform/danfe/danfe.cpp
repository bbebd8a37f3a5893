#include "danfe.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QLocale>

#include <zint.h>

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

namespace {

constexpr double kLeft = 6; // margins as the printed form keeps them
constexpr double kTop = 8;
constexpr double kWidth = 198;
constexpr double kBottom = 297 - 8;
constexpr double kSystemLine = 3.5; // the system field below the frame
constexpr double kRowH = 4.2; // one item row
constexpr int kDupsPerRow = 6; // installment boxes side by side
constexpr double kDupH = 9; // one row of installment boxes
constexpr double kAdicH = 32; // additional information block of the first sheet
constexpr double kFrameBottom = kBottom - kSystemLine;
constexpr double kAdicGap = 4.5; // above an additional information block: gap and heading
constexpr double kInfoWidth = 130.4; // the text of "INFORMAÇÕES COMPLEMENTARES"
constexpr double kMarkSlot = 20; // one mark ("NF-e CANCELADA", "SEM VALOR FISCAL") and its spacing
constexpr double kMeasureDpi = 1200; // the PDF's resolution; texts are measured at it
// Lines are broken a little short of their column: a printer of another resolution rounds the
// glyphs' widths its own way and must not need a line more than was measured.
constexpr double kLineRoom = 0.97;
// A text longer than its box gets a smaller font, in half points as an RTF keeps sizes, down to
// the captions' size less a half point, and then is condensed down to the share the reports
// allow.
constexpr double kPointStep = 0.5;
constexpr double kMinPoints = 4.5;
constexpr double kMinScale = 0.6;

const QLocale &brazil()
{
    static const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}

ReportFont font(double points, bool bold = false)
{
    ReportFont f;
    f.points = points;
    f.bold = bold;
    return f;
}

QString dateOf(const QString &iso)
{
    if (iso.isEmpty())
        return {};
    const QDate d = QDate::fromString(iso.left(10), Qt::ISODate);
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : iso;
}

QString timeOf(const QString &iso)
{
    return iso.size() >= 19 ? iso.mid(11, 8) : QString();
}

QString zip(const QString &cep)
{
    return cep.size() == 8 ? cep.left(5) + QLatin1Char('-') + cep.mid(5) : cep;
}

QString freightMode(const QString &mode)
{
    static const QStringList names = { QStringLiteral("0-Emitente"),      QStringLiteral("1-Destinatário"),
                                       QStringLiteral("2-Terceiros"),     QStringLiteral("3-Próprio Rem."),
                                       QStringLiteral("4-Próprio Dest."), QStringLiteral("9-Sem Frete") };
    for (const QString &n : names)
        if (n.startsWith(mode + QLatin1Char('-')))
            return n;
    return mode;
}

// The contingency text the DANFE prints for a note's emission type; empty for a normal one.
QString contingencyText(const QString &tpEmis)
{
    if (tpEmis.isEmpty() || tpEmis == QLatin1String("1"))
        return {};
    if (tpEmis == QLatin1String("2") || tpEmis == QLatin1String("5"))
        return QStringLiteral("DANFE em contingência - impresso em decorrência de problemas técnicos");
    if (tpEmis == QLatin1String("4"))
        return QStringLiteral(
            "DANFE impresso em contingência - EPEC regularmente recebido pela Receita Federal do Brasil");
    if (tpEmis == QLatin1String("3"))
        return QStringLiteral("NF-e emitida em contingência SCAN");
    if (tpEmis == QLatin1String("6"))
        return QStringLiteral("NF-e emitida em contingência SVC-AN");
    if (tpEmis == QLatin1String("7"))
        return QStringLiteral("NF-e emitida em contingência SVC-RS");
    return QStringLiteral("NF-e emitida em contingência (tipo de emissão %1)").arg(tpEmis);
}

double lineHeight(const ReportFont &f)
{
    // Asked for at every line and value placed.
    thread_local std::map<std::tuple<QString, double, bool, bool>, double> known;
    const auto key = std::make_tuple(f.family, f.points, f.bold, f.italic);
    auto it = known.find(key);
    if (it == known.end()) {
        const QFontMetricsF metrics(ReportDocument::qfont(f, kMeasureDpi));
        it = known.emplace(key, metrics.lineSpacing() * 25.4 / kMeasureDpi).first;
    }
    return it->second;
}

// The lines of a text in `width` mm of the font: broken at blanks, and inside a word only
// where the word alone is wider than the line (product codes, long numbers), after a
// separator where one is near the end. Without `breakWords` such a word stays whole and
// `overflow` says that a line is too wide. Line breaks of the text and the blanks between
// the words of a line stay.
QStringList wrapLines(const QString &text, double width, const ReportFont &f, bool breakWords = true,
                      bool *overflow = nullptr)
{
    const QFontMetricsF metrics(ReportDocument::qfont(f, kMeasureDpi));
    const double room = width * kLineRoom * kMeasureDpi / 25.4;
    const auto fits = [&metrics, room](const QString &s) {
        return metrics.horizontalAdvance(s) <= room;
    };
    if (overflow)
        *overflow = false;
    QStringList lines;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        qsizetype blanks = -1; // before the next word; the first part has none
        for (QString word : paragraph.split(QLatin1Char(' '))) {
            ++blanks;
            if (word.isEmpty())
                continue;
            const QString gap(line.isEmpty() ? 0 : blanks, QLatin1Char(' '));
            blanks = 0;
            if (fits(line + gap + word)) {
                line += gap + word;
                continue;
            }
            if (fits(word) || !breakWords) {
                if (!line.isEmpty())
                    lines.append(line);
                line = word;
                if (overflow && !fits(word))
                    *overflow = true;
                continue;
            }
            // Wider than a whole line: it goes on from where the line has room.
            QString head = line.isEmpty() ? QString() : line + gap;
            while (!fits(head + word)) {
                qsizetype n = word.size() - 1;
                while (n > 0 && !fits(head + word.left(n)))
                    --n;
                if (n < 3 && !head.isEmpty()) {
                    lines.append(line);
                    head.clear();
                    continue;
                }
                n = std::max<qsizetype>(n, 1);
                for (qsizetype i = n - 1; i >= n / 2; --i)
                    if (QStringView(u".,/-").contains(word.at(i))) {
                        n = i + 1;
                        break;
                    }
                lines.append(head + word.left(n));
                head.clear();
                word = word.mid(n);
            }
            line = head + word;
        }
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

// A text set to a box of fixed size: its lines, in the font and the horizontal scale that
// hold them.
struct FittedText
{
    QStringList lines;
    ReportFont font;
    double scale = 1;
    bool cut = false; // not even the smallest font, condensed, holds it: its end is left out
};

// Fits a text to `width` x `height` mm: at its own size when it fits, else at the largest
// smaller size, in half points down to kMinPoints, that holds its lines; then condensed, down
// to kMinScale; then with words broken. What still does not fit is cut after a word, marked
// with "…". Sizes are measured with kLineRoom to spare, so no printer needs more.
FittedText fitText(const QString &text, double width, double height, const ReportFont &f)
{
    FittedText t;
    t.font = f;
    // Most values are one short line.
    const QString line = text.trimmed();
    if (!line.contains(QLatin1Char('\n')) && lineHeight(f) <= height + 1e-6
        && ReportDocument::textWidthMm(f, line) <= width * kLineRoom) {
        if (!line.isEmpty())
            t.lines.append(line);
        return t;
    }
    const auto holds = [&](double points, double scale, bool breakWords) {
        t.font.points = points;
        t.scale = scale;
        bool overflow = false;
        t.lines = wrapLines(text, width / scale, t.font, breakWords, &overflow);
        return !overflow && t.lines.size() * lineHeight(t.font) <= height + 1e-6;
    };
    for (double points = f.points; points > kMinPoints; points -= kPointStep)
        if (holds(points, 1, false))
            return t;
    for (const bool breakWords : { false, true })
        for (int percent = 100; percent >= qRound(kMinScale * 100); --percent)
            if (holds(kMinPoints, percent / 100.0, breakWords))
                return t;
    t.cut = true;
    const qsizetype keep = std::max<qsizetype>(1, qsizetype(height / lineHeight(t.font) + 1e-6));
    t.lines = t.lines.mid(0, keep);
    QString &last = t.lines.last();
    const QString ellipsis = QStringLiteral("…");
    const double room = width / t.scale * kLineRoom;
    while (!last.isEmpty() && ReportDocument::textWidthMm(t.font, last + ellipsis) > room) {
        const qsizetype blank = last.lastIndexOf(QLatin1Char(' '));
        last = blank > 0 ? last.left(blank).trimmed() : last.left(last.size() - 1);
    }
    last += ellipsis;
    return t;
}

// Draws on one page.
class Painter
{
public:
    explicit Painter(ReportPage &page)
        : m_page(page)
    { }

    void box(double x, double y, double w, double h, double line = 1)
    {
        ReportItem it;
        it.kind = ReportItem::Kind::Box;
        it.rect = QRectF(x, y, w, h);
        it.border = true;
        it.lineWidth = line;
        m_page.items.push_back(it);
    }
    void fill(double x, double y, double w, double h)
    {
        ReportItem it;
        it.kind = ReportItem::Kind::Box;
        it.rect = QRectF(x, y, w, h);
        it.fill = Qt::black;
        m_page.items.push_back(it);
    }
    void rule(double x, double y, double w, bool dotted = false)
    {
        ReportItem it;
        it.kind = ReportItem::Kind::Rule;
        it.rect = QRectF(x, y, w, 0);
        it.dotted = dotted;
        m_page.items.push_back(it);
    }
    void vrule(double x, double y, double h)
    {
        ReportItem it;
        it.kind = ReportItem::Kind::Rule;
        it.rect = QRectF(x, y, 0, h);
        it.vertical = true;
        m_page.items.push_back(it);
    }
    void text(const QString &s, double x, double y, double w, double h, const ReportFont &f,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop, bool wrap = false,
              const QColor &color = Qt::black, double scale = 1)
    {
        ReportItem it;
        it.kind = ReportItem::Kind::Text;
        it.rect = QRectF(x, y, w, h);
        it.text = s;
        it.font = f;
        it.align = align;
        it.wrap = wrap;
        it.clip = true;
        it.color = color;
        it.scale = scale;
        m_page.items.push_back(it);
    }
    // Lines one below the other at the font's line spacing. One wrapped text would give each
    // line a whole number of device pixels, more than measured here at a printer's resolution,
    // and its last lines would fall out of the box.
    void lines(const QStringList &texts, double x, double y, double w, const ReportFont &f,
               Qt::Alignment align = Qt::AlignLeft, double scale = 1)
    {
        const double h = lineHeight(f);
        for (qsizetype i = 0; i < texts.size(); ++i)
            text(texts[i], x, y + i * h, w, h, f, (align & Qt::AlignHorizontal_Mask) | Qt::AlignTop, false,
                 Qt::black, scale);
    }
    // A text fitted to its box (fitText); a single line is aligned in the whole box, more
    // lines stand one by one, their block aligned in the box's height.
    void fitted(const FittedText &t, double x, double y, double w, double h, Qt::Alignment align)
    {
        if (t.lines.size() == 1) {
            text(t.lines.front(), x, y, w, h, t.font, align, false, Qt::black, t.scale);
            return;
        }
        const double used = t.lines.size() * lineHeight(t.font);
        if (align & Qt::AlignVCenter)
            y += (h - used) / 2;
        else if (align & Qt::AlignBottom)
            y += h - used;
        lines(t.lines, x, y, w, t.font, align, t.scale);
    }
    void fitted(const QString &s, double x, double y, double w, double h, const ReportFont &f,
                Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop)
    {
        fitted(fitText(s, w, h, f), x, y, w, h, align);
    }
    // A framed field: small caption on top, value below.
    void cell(double x, double y, double w, double h, const QString &caption, const QString &value,
              Qt::Alignment align = Qt::AlignLeft, double points = 8, bool bold = false)
    {
        box(x, y, w, h);
        text(caption, x + 0.6, y + 0.3, w - 1.2, 2.6, font(5));
        fitted(value, x + 0.6, y + 2.8, w - 1.2, h - 3, font(points, bold), align | Qt::AlignVCenter);
    }
    void heading(const QString &s, double y) { text(s, kLeft, y, kWidth, 3, font(6.5, true)); }

private:
    ReportPage &m_page;
};

struct Column
{
    const char *caption;
    double width;
    Qt::Alignment align;
};

const Column kColumns[] = {
    { "CÓDIGO PRODUTO", 16, Qt::AlignLeft }, { "DESCRIÇÃO DO PRODUTO / SERVIÇO", 47, Qt::AlignLeft },
    { "NCM/SH", 12, Qt::AlignHCenter },      { "O/CST", 7, Qt::AlignHCenter },
    { "CFOP", 8, Qt::AlignHCenter },         { "UN", 7, Qt::AlignHCenter },
    { "QUANT.", 13, Qt::AlignRight },        { "VALOR UNIT.", 14, Qt::AlignRight },
    { "VALOR TOTAL", 14, Qt::AlignRight },   { "VALOR DESC.", 11, Qt::AlignRight },
    { "B.CÁLC ICMS", 13, Qt::AlignRight },   { "VALOR ICMS", 11, Qt::AlignRight },
    { "VALOR IPI", 9, Qt::AlignRight },      { "ALÍQ. ICMS", 8, Qt::AlignRight },
    { "ALÍQ. IPI", 8, Qt::AlignRight },
};

constexpr int kCodeColumn = 0;
constexpr int kDescriptionColumn = 1;

ReportFont infoFont()
{
    return font(6.5);
}

// Height of an additional information box holding `lines` lines below its caption.
double infoBoxHeight(qsizetype lines)
{
    return 3 + lines * lineHeight(infoFont()) + 0.6;
}

// Lines of additional information that a box of `height` mm holds.
qsizetype infoLinesIn(double height)
{
    return std::max<qsizetype>(0, qsizetype((height - infoBoxHeight(0)) / lineHeight(infoFont()) + 1e-6));
}

// What one sheet of a note holds: item rows, and the installments and lines of the additional
// information that the first sheet's blocks could not hold (below the last rows, or on sheets
// after the items).
struct Sheet
{
    size_t rowsFrom = 0, rowsTo = 0;
    double rowsHeight = 0;
    bool table = true;
    qsizetype dupsFrom = 0, dupsTo = 0;
    qsizetype linesFrom = 0, linesTo = 0;
};

// Where a following sheet puts its blocks, top to bottom: the items' table down to
// `tableBottom`, the rows of installments from `dupsTop`, the information's box from
// `infoTop`; the marks go in the free band from `freeTop` to `freeBottom`.
struct Places
{
    double tableBottom = 0, dupsTop = 0, infoTop = 0, freeTop = 0, freeBottom = 0;
};

qsizetype dupRows(qsizetype installments)
{
    return (installments + kDupsPerRow - 1) / kDupsPerRow;
}

// One item as its table row prints it: code and description (with the item's additional
// information below it) over as many lines as they need.
struct ItemRow
{
    QList<FittedText> values; // each to its column, but for code and description
    QStringList code, description; // their lines
    double height = kRowH;
};

QStringList itemValues(const NFeItem &it)
{
    return { it.code,
             it.description,
             it.ncm,
             it.cst,
             it.cfop,
             it.unit,
             Danfe::amount(it.quantity),
             Danfe::amount(it.unitValue),
             Danfe::amount(it.value),
             Danfe::amount(it.discount),
             Danfe::amount(it.icmsBase),
             Danfe::amount(it.icms),
             Danfe::amount(it.ipi),
             Danfe::amount(it.icmsRate),
             Danfe::amount(it.ipiRate) };
}

class NoteLayout
{
public:
    NoteLayout(const NFeNote &note, const QString &systemText)
        : m_note(note)
        , m_system(systemText)
    { }

    void add(ReportDocument &doc) const
    {
        const std::vector<ItemRow> rows = itemRows();
        const QStringList info = infoLines();
        const std::vector<Sheet> sheets = paginate(rows, info, firstSheetDups(rows));
        const int count = int(sheets.size());
        // Where the installments and the information that the first sheet cannot hold go on.
        int dupsOn = 0, linesOn = 0;
        for (int i = count - 1; i > 0; --i) {
            const Sheet &s = sheets[size_t(i)];
            if (s.dupsTo > s.dupsFrom)
                dupsOn = i + 1;
            if (s.linesTo > s.linesFrom)
                linesOn = i + 1;
        }

        for (int sheet = 1; sheet <= count; ++sheet) {
            const Sheet &s = sheets[size_t(sheet - 1)];
            doc.pages.emplace_back();
            Painter p(doc.pages.back());
            const bool first = sheet == 1;
            const QStringList lines = info.mid(s.linesFrom, s.linesTo - s.linesFrom);
            const bool goesOn = !lines.isEmpty() || s.dupsTo > s.dupsFrom;
            marks(p, first || !goesOn ? -1 : markTop(s));
            double y = header(p, first ? stub(p, kTop) : kTop, sheet, count);
            if (first) {
                y = firstBlocks(p, y, s.dupsTo, dupsOn);
                itemTable(p, y, rows, s.rowsFrom, s.rowsTo, kFrameBottom - kAdicH - kAdicGap);
                additional(p, lines, linesOn);
            } else {
                const Places at = places(s);
                if (s.table)
                    itemTable(p, y, rows, s.rowsFrom, s.rowsTo, at.tableBottom);
                if (s.dupsTo > s.dupsFrom) {
                    p.heading(QStringLiteral("FATURA / DUPLICATAS (CONTINUAÇÃO)"), at.dupsTop - 3);
                    installments(p, at.dupsTop, s.dupsFrom, s.dupsTo);
                }
                if (!lines.isEmpty())
                    continuation(p, at.infoTop, kFrameBottom - at.infoTop, lines);
            }
            p.text(QStringLiteral("SISTEMA: ") + m_system, kLeft, kBottom - kSystemLine + 0.5, kWidth, 3,
                   font(5.5));
        }
    }

private:
    // Installments that the first sheet's block holds: all of them while they leave the table
    // room for its first row, else the whole rows of them that do, one at least. A first row
    // that does not fit beside one row of installments starts the next sheet; the table then
    // keeps room for an ordinary row.
    qsizetype firstSheetDups(const std::vector<ItemRow> &rows) const
    {
        const qsizetype all = m_note.installments.size();
        if (all == 0)
            return 0;
        const double room = rowsRoom(true, 0) - kAdicGap;
        const double first = rows.empty() ? 0 : rows.front().height;
        const double keep = first <= room - kDupH ? first : kRowH;
        const qsizetype fit = std::max<qsizetype>(1, qsizetype((room - keep) / kDupH + 1e-6));
        return std::min(all, fit * kDupsPerRow);
    }

    // Sheets break between item rows, never inside one; the count is known before the first
    // sheet prints it. The first sheet's installments and additional information keep their
    // room: what they cannot hold goes on, the installments first, below the last rows when
    // they leave room, then on sheets of its own.
    std::vector<Sheet> paginate(const std::vector<ItemRow> &rows, const QStringList &info,
                                qsizetype firstDups) const
    {
        std::vector<Sheet> sheets;
        const double firstRoom = rowsRoom(true, firstDups);
        const double otherRoom = rowsRoom(false);
        size_t next = 0;
        do {
            Sheet s;
            const double room = sheets.empty() ? firstRoom : otherRoom;
            s.rowsFrom = s.rowsTo = next;
            // A following sheet holds any row (none is higher than its table); the first one's
            // table is shorter and leaves a row higher than it to the next sheet.
            const bool any = !sheets.empty();
            while (s.rowsTo < rows.size()
                   && ((any && s.rowsTo == next) || s.rowsHeight + rows[s.rowsTo].height <= room))
                s.rowsHeight += rows[s.rowsTo++].height;
            sheets.push_back(s);
            next = s.rowsTo;
        } while (next < rows.size());

        const qsizetype dups = m_note.installments.size();
        qsizetype dup = sheets.front().dupsTo = firstDups;
        qsizetype line = sheets.front().linesTo
            = std::min(info.size(), infoLinesIn(kAdicH - contingencyHeight()));
        // Puts on a sheet, in `room` mm below what it holds, whole rows of the installments
        // left and then the lines of the information; `above` is taken by what stands above
        // the first block (its heading, and the gap after a table).
        const auto goOn = [&](Sheet &s, double room, double above) {
            if (dup < dups) {
                const qsizetype fit = std::max<qsizetype>(0, qsizetype((room - above) / kDupH + 1e-6));
                s.dupsFrom = dup;
                s.dupsTo = dup = std::min(dups, dup + fit * kDupsPerRow);
                room -= above + dupRows(s.dupsTo - s.dupsFrom) * kDupH;
                above = kAdicGap;
            }
            if (dup < dups || line >= info.size())
                return;
            const qsizetype fit = std::min(info.size() - line, infoLinesIn(room - above));
            // A line or two there and the rest on the next sheet would only scatter the text.
            if (fit >= std::min<qsizetype>(info.size() - line, 3)) {
                s.linesFrom = line;
                s.linesTo = line += fit;
            }
        };
        // The marks keep a free band of their own where the blocks go on, or these would hide them.
        const double marks = marksHeight();
        if (sheets.size() > 1)
            goOn(sheets.back(), otherRoom - sheets.back().rowsHeight - marks, kAdicGap);
        while (dup < dups || line < info.size()) {
            Sheet s;
            s.table = false;
            goOn(s, kFrameBottom - itemsTop(false) - marks, 3);
            sheets.push_back(s);
        }
        return sheets;
    }

    // A note whose use the authority denied still holds a protocol, of denial; any other
    // status authorises nothing, and such a note prints as one without protocol.
    bool unauthorised() const
    {
        return (m_note.accessKey.isEmpty() && !m_note.denied) || m_note.environment == QLatin1String("2");
    }

    bool marked() const { return m_note.denied || m_note.canceled; }

    double marksHeight() const { return kMarkSlot * ((marked() ? 1 : 0) + (unauthorised() ? 1 : 0)); }

    Places places(const Sheet &s) const
    {
        Places at;
        const double top = itemsTop(false);
        const double dupsH = dupRows(s.dupsTo - s.dupsFrom) * kDupH;
        const qsizetype lines = s.linesTo - s.linesFrom;
        if (s.table) {
            // Below the rows, stacked up from the frame's bottom.
            at.infoTop = kFrameBottom - (lines ? infoBoxHeight(lines) : 0);
            const double above = lines ? at.infoTop - kAdicGap : kFrameBottom;
            at.dupsTop = above - dupsH;
            at.tableBottom = dupsH > 0 ? at.dupsTop - kAdicGap : above;
            at.freeTop = top + 3 + 6 + s.rowsHeight;
            at.freeBottom = at.tableBottom;
        } else {
            // Right below the header; the information's box goes down to the frame's bottom.
            at.dupsTop = top + 3;
            at.infoTop = dupsH > 0 ? at.dupsTop + dupsH + kAdicGap : top + 3;
            at.freeTop = lines ? at.infoTop + infoBoxHeight(lines) : at.dupsTop + dupsH;
            at.freeBottom = kFrameBottom;
        }
        return at;
    }

    // Where the marks go on a following sheet that carries installments or information: in the
    // free band between the last item rows (or the blocks) and what follows.
    double markTop(const Sheet &s) const
    {
        const Places at = places(s);
        return at.freeTop + (at.freeBottom - at.freeTop - marksHeight()) / 2;
    }

    // Drawn first on every sheet, under the blocks and over the items area, so that they hide
    // no data; stacked from `top`, or where the items area has them (top < 0).
    void marks(Painter &p, double top) const
    {
        double y = top < 0 ? (marked() ? 176 : 196) : top;
        // The authority registers no cancellation of a denied note: one of the two at most.
        if (marked()) {
            p.text(m_note.denied ? QStringLiteral("NF-e DENEGADA") : QStringLiteral("NF-e CANCELADA"), kLeft, y,
                   kWidth, 18, font(40, true), Qt::AlignCenter, false, QColor(225, 150, 150));
            y += kMarkSlot;
        }
        if (unauthorised())
            p.text(QStringLiteral("SEM VALOR FISCAL"), kLeft, y, kWidth, 16, font(36, true), Qt::AlignCenter,
                   false, QColor(190, 190, 190));
    }

    double stub(Painter &p, double y) const
    {
        const NFeNote &n = m_note;
        p.box(kLeft, y, 160, 9);
        p.fitted(QStringLiteral(
                     "RECEBEMOS DE %1 OS PRODUTOS E/OU SERVIÇOS CONSTANTES DA NOTA FISCAL ELETRÔNICA "
                     "INDICADA AO LADO. EMISSÃO: %2 VALOR TOTAL: R$ %3 DESTINATÁRIO: %4 - %5, %6 %7 %8-%9")
                     .arg(n.issuer.name, dateOf(n.issueDate), Danfe::amount(n.totals.total), n.recipient.name,
                          n.recipient.address.street, n.recipient.address.number,
                          n.recipient.address.district, n.recipient.address.city, n.recipient.address.state),
                 kLeft + 0.6, y + 0.4, 158.8, 8.4, font(5.5));
        p.cell(kLeft, y + 9, 40, 9, QStringLiteral("DATA DE RECEBIMENTO"), {});
        p.cell(kLeft + 40, y + 9, 120, 9, QStringLiteral("IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR"), {});
        p.box(kLeft + 160, y, kWidth - 160, 18);
        p.text(QStringLiteral("NF-e"), kLeft + 160, y + 1, kWidth - 160, 5, font(11, true), Qt::AlignHCenter);
        p.text(QStringLiteral("Nº ") + Danfe::noteNumber(n.number), kLeft + 160, y + 7, kWidth - 160, 4,
               font(8, true), Qt::AlignHCenter);
        p.text(QStringLiteral("SÉRIE ") + n.series.rightJustified(3, QLatin1Char('0')), kLeft + 160, y + 11.5,
               kWidth - 160, 4, font(8, true), Qt::AlignHCenter);
        p.rule(kLeft, y + 20, kWidth, true);
        return y + 22;
    }

    // Issuer, DANFE block, key and barcode, operation and protocol, issuer's registrations.
    double header(Painter &p, double y, int sheet, int sheets) const
    {
        const NFeNote &n = m_note;
        const double h = 34;
        p.box(kLeft, y, 80, h);
        p.text(QStringLiteral("IDENTIFICAÇÃO DO EMITENTE"), kLeft + 0.6, y + 0.4, 78, 2.6, font(5));
        p.fitted(n.issuer.name, kLeft + 1, y + 4, 78, 9, font(10, true), Qt::AlignHCenter | Qt::AlignVCenter);
        const NFeAddress &a = n.issuer.address;
        p.fitted(QStringLiteral("%1, %2 %3\n%4 - CEP %5\n%6 - %7\nFone: %8")
                     .arg(a.street, a.number, a.complement, a.district, zip(a.zip), a.city, a.state, a.phone),
                 kLeft + 1, y + 14, 78, 19, font(7), Qt::AlignHCenter | Qt::AlignTop);

        const double dx = kLeft + 80;
        p.box(dx, y, 34, h);
        p.text(QStringLiteral("DANFE"), dx, y + 1, 34, 5, font(12, true), Qt::AlignHCenter);
        p.text(QStringLiteral("DOCUMENTO AUXILIAR DA NOTA FISCAL ELETRÔNICA"), dx + 1, y + 6.5, 32, 6,
               font(6), Qt::AlignHCenter | Qt::AlignTop, true);
        p.text(QStringLiteral("0 - ENTRADA\n1 - SAÍDA"), dx + 3, y + 13, 20, 6.5, font(6.5),
               Qt::AlignLeft | Qt::AlignVCenter, true);
        p.box(dx + 24, y + 13.5, 6, 5.5);
        p.text(n.direction, dx + 24, y + 13.5, 6, 5.5, font(10, true), Qt::AlignCenter);
        p.text(QStringLiteral("Nº ") + Danfe::noteNumber(n.number), dx, y + 21, 34, 4, font(8, true),
               Qt::AlignHCenter);
        p.text(QStringLiteral("SÉRIE ") + n.series.rightJustified(3, QLatin1Char('0')), dx, y + 25, 34, 4,
               font(8, true), Qt::AlignHCenter);
        p.text(QStringLiteral("FOLHA %1/%2").arg(sheet).arg(sheets), dx, y + 29, 34, 4, font(8, true),
               Qt::AlignHCenter);

        const double kx = dx + 34;
        const double kw = kWidth - 114;
        p.box(kx, y, kw, 14);
        const QList<QPair<double, double>> bars = Danfe::code128(n.documentKey);
        const double bw = kw - 8;
        for (const auto &bar : bars)
            p.fill(kx + 4 + bar.first * bw, y + 1.5, bar.second * bw, 11);
        p.cell(kx, y + 14, kw, 8, QStringLiteral("CHAVE DE ACESSO"), Danfe::keyGroups(n.documentKey),
               Qt::AlignHCenter, 8, true);
        p.box(kx, y + 22, kw, 12);
        p.text(QStringLiteral(
                   "Consulta de autenticidade no portal nacional da NF-e www.nfe.fazenda.gov.br/portal "
                   "ou no site da Sefaz Autorizadora"),
               kx + 1, y + 23, kw - 2, 10, font(7.5), Qt::AlignCenter, true);
        y += h;

        p.cell(kLeft, y, 114, 8, QStringLiteral("NATUREZA DA OPERAÇÃO"), n.operation);
        const QString protocol = n.accessKey.isEmpty() && !n.denied
            ? QStringLiteral("NF-e sem protocolo de autorização de uso")
            : QStringLiteral("%1 - %2 %3")
                  .arg(n.protocolNumber, dateOf(n.protocolDate), timeOf(n.protocolDate));
        p.cell(kLeft + 114, y, kWidth - 114, 8,
               n.denied ? QStringLiteral("PROTOCOLO DE DENEGAÇÃO DE USO")
                        : QStringLiteral("PROTOCOLO DE AUTORIZAÇÃO DE USO"),
               protocol, Qt::AlignHCenter, 8, true);
        y += 8;
        p.cell(kLeft, y, 66, 8, QStringLiteral("INSCRIÇÃO ESTADUAL"), n.issuer.stateRegistration);
        p.cell(kLeft + 66, y, 66, 8, QStringLiteral("INSCRIÇÃO ESTADUAL DO SUBST. TRIBUT."),
               n.issuer.stateRegistrationSt);
        p.cell(kLeft + 132, y, 66, 8, QStringLiteral("CNPJ / CPF"), Danfe::taxId(n.issuer.document));
        return y + 8 + 1.5;
    }

    // Recipient, the first `dups` installments, tax totals, carrier and volumes; `continuedOn`
    // names the sheet where the other installments go on (0: none).
    double firstBlocks(Painter &p, double y, qsizetype dups, int continuedOn) const
    {
        const NFeNote &n = m_note;
        const NFeParty &d = n.recipient;
        const NFeAddress &a = d.address;
        const double h = 7.5;
        p.heading(QStringLiteral("DESTINATÁRIO / REMETENTE"), y);
        y += 3;
        p.cell(kLeft, y, 124, h, QStringLiteral("NOME / RAZÃO SOCIAL"), d.name);
        p.cell(kLeft + 124, y, 44, h, QStringLiteral("CNPJ / CPF"), Danfe::taxId(d.document),
               Qt::AlignHCenter);
        p.cell(kLeft + 168, y, 30, h, QStringLiteral("DATA DA EMISSÃO"), dateOf(n.issueDate),
               Qt::AlignHCenter);
        y += h;
        QString street = a.street + QStringLiteral(", ") + a.number;
        if (!a.complement.isEmpty())
            street += QStringLiteral(" - ") + a.complement;
        p.cell(kLeft, y, 98, h, QStringLiteral("ENDEREÇO"), street);
        p.cell(kLeft + 98, y, 48, h, QStringLiteral("BAIRRO / DISTRITO"), a.district);
        p.cell(kLeft + 146, y, 22, h, QStringLiteral("CEP"), zip(a.zip), Qt::AlignHCenter);
        p.cell(kLeft + 168, y, 30, h, QStringLiteral("DATA DA SAÍDA/ENTRADA"), dateOf(n.exitDate),
               Qt::AlignHCenter);
        y += h;
        p.cell(kLeft, y, 72, h, QStringLiteral("MUNICÍPIO"), a.city);
        p.cell(kLeft + 72, y, 34, h, QStringLiteral("FONE / FAX"), a.phone);
        p.cell(kLeft + 106, y, 10, h, QStringLiteral("UF"), a.state, Qt::AlignHCenter);
        p.cell(kLeft + 116, y, 52, h, QStringLiteral("INSCRIÇÃO ESTADUAL"), d.stateRegistration);
        p.cell(kLeft + 168, y, 30, h, QStringLiteral("HORA DA SAÍDA/ENTRADA"), timeOf(n.exitDate),
               Qt::AlignHCenter);
        y += h + 1.5;

        if (dups > 0) {
            QString heading = QStringLiteral("FATURA / DUPLICATAS");
            if (continuedOn)
                heading += QStringLiteral(" (CONTINUA NA FOLHA %1)").arg(continuedOn);
            p.heading(heading, y);
            y = installments(p, y + 3, 0, dups) + 1.5;
        }

        const NFeTotals &t = n.totals;
        p.heading(QStringLiteral("CÁLCULO DO IMPOSTO"), y);
        y += 3;
        const QList<QPair<QString, QString>> row1 = {
            { QStringLiteral("BASE DE CÁLC. DO ICMS"), t.icmsBase },
            { QStringLiteral("VALOR DO ICMS"), t.icms },
            { QStringLiteral("BASE DE CÁLC. ICMS S.T."), t.icmsStBase },
            { QStringLiteral("VALOR DO ICMS SUBST."), t.icmsSt },
            { QStringLiteral("V. IMP. IMPORTAÇÃO"), t.importTax },
            { QStringLiteral("V. ICMS DESONERADO"), t.icmsRelief },
            { QStringLiteral("V. FCP"), t.fcp },
            { QStringLiteral("VALOR DO PIS"), t.pis },
            { QStringLiteral("V. TOTAL PRODUTOS"), t.products },
        };
        const QList<QPair<QString, QString>> row2 = {
            { QStringLiteral("VALOR DO FRETE"), t.freight },
            { QStringLiteral("VALOR DO SEGURO"), t.insurance },
            { QStringLiteral("DESCONTO"), t.discount },
            { QStringLiteral("OUTRAS DESPESAS"), t.otherCosts },
            { QStringLiteral("VALOR TOTAL IPI"), t.ipi },
            { QStringLiteral("V. TOT. TRIB."), t.approxTaxes },
            { QStringLiteral("VALOR DA COFINS"), t.cofins },
            { QStringLiteral(""), QString() },
            { QStringLiteral("V. TOTAL DA NOTA"), t.total },
        };
        // Wider where the captions are long, so that none is cut.
        const double widths[9] = { 24, 20, 24, 23, 22, 22, 19, 21, 23 };
        double cx = kLeft;
        for (int i = 0; i < 9; ++i) {
            const double cw = widths[i];
            p.cell(cx, y, cw, h, row1[i].first, Danfe::amount(row1[i].second), Qt::AlignRight);
            p.cell(cx, y + h, cw, h, row2[i].first, Danfe::amount(row2[i].second), Qt::AlignRight, 8, i == 8);
            cx += cw;
        }
        y += 2 * h + 1.5;

        const NFeTransport &tr = n.transport;
        p.heading(QStringLiteral("TRANSPORTADOR / VOLUMES TRANSPORTADOS"), y);
        y += 3;
        p.cell(kLeft, y, 66, h, QStringLiteral("NOME / RAZÃO SOCIAL"), tr.name);
        p.cell(kLeft + 66, y, 30, h, QStringLiteral("FRETE POR CONTA"), freightMode(tr.freightMode));
        p.cell(kLeft + 96, y, 22, h, QStringLiteral("CÓDIGO ANTT"), tr.rntc);
        p.cell(kLeft + 118, y, 22, h, QStringLiteral("PLACA DO VEÍCULO"), tr.plate);
        p.cell(kLeft + 140, y, 10, h, QStringLiteral("UF"), tr.plateState, Qt::AlignHCenter);
        p.cell(kLeft + 150, y, 48, h, QStringLiteral("CNPJ / CPF"), Danfe::taxId(tr.document),
               Qt::AlignHCenter);
        y += h;
        p.cell(kLeft, y, 96, h, QStringLiteral("ENDEREÇO"), tr.address);
        p.cell(kLeft + 96, y, 44, h, QStringLiteral("MUNICÍPIO"), tr.city);
        p.cell(kLeft + 140, y, 10, h, QStringLiteral("UF"), tr.state, Qt::AlignHCenter);
        p.cell(kLeft + 150, y, 48, h, QStringLiteral("INSCRIÇÃO ESTADUAL"), tr.stateRegistration);
        y += h;
        p.cell(kLeft, y, 30, h, QStringLiteral("QUANTIDADE"), tr.volumes, Qt::AlignRight);
        p.cell(kLeft + 30, y, 36, h, QStringLiteral("ESPÉCIE"), tr.kind);
        p.cell(kLeft + 66, y, 36, h, QStringLiteral("MARCA"), tr.brand);
        p.cell(kLeft + 102, y, 32, h, QStringLiteral("NUMERAÇÃO"), tr.numbering);
        p.cell(kLeft + 134, y, 32, h, QStringLiteral("PESO BRUTO"), Danfe::amount(tr.grossWeight, 3),
               Qt::AlignRight);
        p.cell(kLeft + 166, y, 32, h, QStringLiteral("PESO LÍQUIDO"), Danfe::amount(tr.netWeight, 3),
               Qt::AlignRight);
        return y + h + 1.5;
    }

    // Installments [from, to), six boxes to a row from `y`; gives the bottom of their rows.
    double installments(Painter &p, double y, qsizetype from, qsizetype to) const
    {
        const double w = kWidth / kDupsPerRow;
        for (qsizetype i = from; i < to; ++i) {
            const NFeInstallment &dup = m_note.installments[i];
            const double x = kLeft + ((i - from) % kDupsPerRow) * w;
            const double yy = y + ((i - from) / kDupsPerRow) * kDupH;
            p.box(x, yy, w, kDupH);
            p.fitted(QStringLiteral("Num.  %1\nVenc. %2\nValor R$ %3")
                         .arg(dup.number, dateOf(dup.dueDate), Danfe::amount(dup.value)),
                     x + 1, yy + 0.3, w - 2, 8.6, font(6.5));
        }
        return y + dupRows(to - from) * kDupH;
    }

    // Where the item table's heading goes, below the first sheet's blocks with its first `dups`
    // installments or below a following sheet's header.
    double itemsTop(bool first, qsizetype dups = 0) const
    {
        // Measured by laying out on a scratch page.
        ReportDocument scratch;
        scratch.pages.emplace_back();
        Painter p(scratch.pages.back());
        double y = kTop;
        if (first)
            y = stub(p, y);
        y = header(p, y, 1, 1);
        if (first)
            y = firstBlocks(p, y, dups, 0);
        return y;
    }

    // Room for item rows below the heading and the column captions, down to the first sheet's
    // additional information or the frame's bottom.
    double rowsRoom(bool first, qsizetype dups = 0) const
    {
        return kFrameBottom - (first ? kAdicH + kAdicGap : 0) - (itemsTop(first, dups) + 3 + 6);
    }

    // The rows of the items, each as high as its longest text needs; one row higher than a
    // whole sheet is cut to a sheet.
    std::vector<ItemRow> itemRows() const
    {
        const ReportFont f = font(6);
        const double lineH = lineHeight(f);
        const double pad = (kRowH - lineH) / 2;
        const double most = rowsRoom(false);
        std::vector<ItemRow> rows;
        rows.reserve(size_t(m_note.items.size()));
        for (const NFeItem &it : m_note.items) {
            ItemRow row;
            row.description = wrapLines(it.description, kColumns[kDescriptionColumn].width - 1.2, f);
            row.description += wrapLines(it.extra, kColumns[kDescriptionColumn].width - 1.2, f);
            row.code = wrapLines(it.code, kColumns[kCodeColumn].width - 1.2, f);
            double textH = std::max<qsizetype>({ 1, row.description.size(), row.code.size() }) * lineH;
            // The other values on the row's first line, smaller where they are wider than their
            // column; one that even so needs more lines takes them.
            const QStringList values = itemValues(it);
            for (int c = 0; c < values.size(); ++c) {
                FittedText v;
                for (int lines = 1; lines <= 4 && c != kCodeColumn && c != kDescriptionColumn; ++lines) {
                    v = fitText(values[c], kColumns[c].width - 1.2, lines * lineH, f);
                    if (!v.cut)
                        break;
                }
                textH = std::max(textH, v.lines.size() * lineHeight(v.font));
                row.values.append(v);
            }
            row.height = std::min(most, std::max(kRowH, textH + 2 * pad + 0.1));
            // A row cut to a sheet keeps the lines it holds.
            const qsizetype fit = qsizetype((row.height - 2 * pad) / lineH + 1e-6);
            row.description = row.description.mid(0, fit);
            row.code = row.code.mid(0, fit);
            rows.push_back(row);
        }
        return rows;
    }

    void itemTable(Painter &p, double y, const std::vector<ItemRow> &rows, size_t from, size_t to,
                   double bottom) const
    {
        p.heading(QStringLiteral("DADOS DOS PRODUTOS / SERVIÇOS"), y);
        y += 3;
        p.box(kLeft, y, kWidth, bottom - y);
        p.rule(kLeft, y + 6, kWidth);
        double x = kLeft;
        for (const Column &c : kColumns) {
            p.text(QString::fromUtf8(c.caption), x + 0.3, y + 0.3, c.width - 0.6, 5.4, font(5),
                   Qt::AlignCenter, true);
            if (x > kLeft)
                p.vrule(x, y, bottom - y);
            x += c.width;
        }
        y += 6;
        const ReportFont f = font(6);
        const double pad = (kRowH - lineHeight(f)) / 2;
        for (size_t i = from; i < to; ++i) {
            const ItemRow &row = rows[i];
            double cx = kLeft;
            for (int c = 0; c < row.values.size(); ++c) {
                // Every value on the row's first line; code and description go on below it, at
                // the line spacing that gave the row its height.
                const double x = cx + 0.6;
                const double w = kColumns[c].width - 1.2;
                if (c == kCodeColumn)
                    p.lines(row.code, x, y + pad, w, f);
                else if (c == kDescriptionColumn)
                    p.lines(row.description, x, y + pad, w, f);
                else
                    p.fitted(row.values[c], x, y + pad, w, row.height - 2 * pad,
                             kColumns[c].align | Qt::AlignTop);
                cx += kColumns[c].width;
            }
            y += row.height;
        }
    }

    // The fisco's information first, then the taxpayer's, broken into the lines of their box.
    QStringList infoLines() const
    {
        QString info = m_note.complementaryInfo;
        if (!m_note.fiscoInfo.isEmpty())
            info = m_note.fiscoInfo + QLatin1Char('\n') + info;
        return wrapLines(info, kInfoWidth, infoFont());
    }

    QString contingency() const
    {
        QString text = contingencyText(m_note.emissionType);
        if (!text.isEmpty() && (!m_note.contingencyDate.isEmpty() || !m_note.contingencyReason.isEmpty()))
            text += QStringLiteral("\nEntrada em contingência: %1 %2 - %3")
                        .arg(dateOf(m_note.contingencyDate), timeOf(m_note.contingencyDate),
                             m_note.contingencyReason);
        return text;
    }

    // Taken by the contingency text at the top of the first sheet's box.
    double contingencyHeight() const
    {
        const QString text = contingency();
        if (text.isEmpty())
            return 0;
        const ReportFont bold = font(6.5, true);
        return wrapLines(text, kInfoWidth, bold).size() * lineHeight(bold) + 0.5;
    }

    // The first sheet's block; `continuedOn` names the sheet where the lines it cannot hold go
    // on (0: none).
    void additional(Painter &p, const QStringList &lines, int continuedOn) const
    {
        const double y = kFrameBottom - kAdicH;
        p.heading(QStringLiteral("DADOS ADICIONAIS"), y - 3);
        p.box(kLeft, y, 132, kAdicH);
        QString caption = QStringLiteral("INFORMAÇÕES COMPLEMENTARES");
        if (continuedOn)
            caption += QStringLiteral(" (CONTINUA NA FOLHA %1)").arg(continuedOn);
        p.text(caption, kLeft + 0.6, y + 0.3, 130, 2.6, font(5));
        // The contingency text comes first, where no long information can push it out.
        double top = y + 3;
        const QString text = contingency();
        if (!text.isEmpty()) {
            p.lines(wrapLines(text, kInfoWidth, font(6.5, true)), kLeft + 0.8, top, kInfoWidth, font(6.5, true));
            top += contingencyHeight();
        }
        p.lines(lines, kLeft + 0.8, top, kInfoWidth, infoFont());
        p.box(kLeft + 132, y, kWidth - 132, kAdicH);
        p.text(QStringLiteral("RESERVADO AO FISCO"), kLeft + 132.6, y + 0.3, 60, 2.6, font(5));
    }

    // The same block on a following sheet, `h` mm high from `y`, with the lines that go on.
    void continuation(Painter &p, double y, double h, const QStringList &lines) const
    {
        p.heading(QStringLiteral("DADOS ADICIONAIS (CONTINUAÇÃO)"), y - 3);
        p.box(kLeft, y, 132, h);
        p.text(QStringLiteral("INFORMAÇÕES COMPLEMENTARES (CONTINUAÇÃO)"), kLeft + 0.6, y + 0.3, 130, 2.6, font(5));
        p.lines(lines, kLeft + 0.8, y + 3, kInfoWidth, infoFont());
        p.box(kLeft + 132, y, kWidth - 132, h);
        p.text(QStringLiteral("RESERVADO AO FISCO"), kLeft + 132.6, y + 0.3, 60, 2.6, font(5));
    }

    const NFeNote &m_note;
    QString m_system;
};

} // namespace

ReportDocument Danfe::document(const QList<NFeNote> &notes) const
{
    ReportDocument doc;
    doc.orientation = QPageLayout::Portrait;
    doc.title = QStringLiteral("DANFE");
    for (const NFeNote &note : notes)
        NoteLayout(note, systemText).add(doc);
    return doc;
}

QString Danfe::keyGroups(const QString &key)
{
    QStringList groups;
    for (qsizetype i = 0; i < key.size(); i += 4)
        groups.append(key.mid(i, 4));
    return groups.join(QLatin1Char(' '));
}

QString Danfe::taxId(const QString &id)
{
    if (id.size() == 14)
        return QStringLiteral("%1.%2.%3/%4-%5")
            .arg(id.left(2), id.mid(2, 3), id.mid(5, 3), id.mid(8, 4), id.mid(12, 2));
    if (id.size() == 11)
        return QStringLiteral("%1.%2.%3-%4").arg(id.left(3), id.mid(3, 3), id.mid(6, 3), id.mid(9, 2));
    return id;
}

QString Danfe::amount(const QString &xmlValue, int decimals)
{
    if (xmlValue.isEmpty())
        return {};
    bool ok = false;
    const double v = xmlValue.toDouble(&ok); // the XML's decimals always use a dot
    return ok ? brazil().toString(v, 'f', decimals) : xmlValue;
}

QString Danfe::noteNumber(const QString &nNF)
{
    const QString n = nNF.rightJustified(9, QLatin1Char('0'));
    return n.size() == 9 ? n.left(3) + QLatin1Char('.') + n.mid(3, 3) + QLatin1Char('.') + n.mid(6) : nNF;
}

QList<QPair<double, double>> Danfe::code128(const QString &text)
{
    QList<QPair<double, double>> bars;
    if (text.isEmpty())
        return bars;
    std::unique_ptr<zint_symbol, void (*)(zint_symbol *)> symbol(ZBarcode_Create(), ZBarcode_Delete);
    if (!symbol)
        return bars;
    symbol->symbology = BARCODE_CODE128;
    symbol->show_hrt = 0;
    symbol->whitespace_width = 0;
    const QByteArray data = text.toLatin1();
    if (ZBarcode_Encode_and_Buffer_Vector(
            symbol.get(), reinterpret_cast<const unsigned char *>(data.constData()), int(data.size()), 0)
        >= ZINT_ERROR)
        return bars;
    const double width = symbol->vector ? symbol->vector->width : 0;
    if (width <= 0)
        return bars;
    for (const zint_vector_rect *r = symbol->vector->rectangles; r; r = r->next)
        bars.append({ r->x / width, r->width / width });
    return bars;
}
