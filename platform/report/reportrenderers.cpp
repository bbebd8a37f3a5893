/*
 * Turns a laid-out report document into PDF or RTF bytes and hands them to writeWhole, which
 * replaces the target file only once every byte is written and throws Exception otherwise. The PDF
 * is painted page by page into a memory buffer by the document's own paintPage. The RTF is built
 * as text: font and colour tables gathered from the items, the paper size in twips, then each
 * page's items as page-positioned frames and drawing objects followed by one anchoring paragraph.
 * all lists both writers with their titles and filters, in the fixed order that renderer indexes
 * refer to.
 */
#include "reportrenderers.h"

#include "reportdocument.h"

#include "platform/rtl/exception.h"
#include "platform/rtl/filefailure.h"

#include <QBuffer>
#include <QDir>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>

namespace ReportRenderers {

namespace {

// Passed to paintPage as the dots per inch the PDF is painted at.
constexpr double pdfDpi = 1200;
constexpr double twipsPerMm = 1440.0 / 25.4;

// Millimetres to twips (1440 per inch), rounded: a 210 mm width gives 11906.
int tw(double mm)
{
    return qRound(mm * twipsPerMm);
}

// RTF text: control characters escaped, everything outside ASCII as \uN with a '?' fallback.
// A run of blanks keeps its width: a word processor narrows the second and later plain blanks of
// a run, not non-breaking ones.
QByteArray rtfEscape(const QString &text)
{
    QByteArray out;
    QChar previous;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // Only a blank right after a blank becomes a non-breaking space, so three blanks come out
        // as a blank and two \~.
        const bool repeatedBlank = u == ' ' && previous == QLatin1Char(' ');
        previous = c;
        if (repeatedBlank) {
            out += "\\~";
        } else if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            // The trailing space ends the control word, so the text that follows is not read as
            // part of it.
            out += "\\tab ";
        } else if (u == '\n') {
            out += "\\line ";
        } else if (u == '\r') {
            // A carriage return is dropped, because the line feed of a CR LF pair already gives
            // the line break.
            continue;
        } else if (u < 0x80) {
            out += char(u);
        } else {
            out += "\\u" + QByteArray::number(qint16(u)) + "?";
        }
    }
    return out;
}

QByteArray colorIndexTable(const ReportDocument &doc, QList<QRgb> &colors)
{
    // Black always takes the first slot, so the table is never empty. The table's leading ';' is
    // the reader's automatic colour, entry 0, so colors[k] is entry k+1.
    colors = { qRgb(0, 0, 0) };
    for (const ReportPage &p : doc.pages)
        for (const ReportItem &i : p.items) {
            // Text colours and box fills are both collected, compared as opaque RGB so later
            // lookups match; invalid colours are left out.
            for (const QColor &c : { i.color, i.fill })
                if (c.isValid() && !colors.contains(c.rgb() | 0xff000000u))
                    colors.append(c.rgb() | 0xff000000u);
        }
    QByteArray t = "{\\colortbl;";
    for (QRgb c : colors)
        t += "\\red" + QByteArray::number(qRed(c)) + "\\green" + QByteArray::number(qGreen(c)) + "\\blue"
            + QByteArray::number(qBlue(c)) + ";";
    return t + "}\n";
}

// Written beside the old file and put in its place only when whole: a full disk or a folder
// that takes no files leaves the old file as it was.
void writeWhole(const QString &path, const QByteArray &bytes)
{
    const QString shown = QDir::toNativeSeparators(path);
    // QSaveFile writes to a temporary file that commit renames over path.
    QSaveFile file(path);
    // Each failure becomes an Exception naming the native path and the reason FileFailure gives.
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Não foi possível criar o arquivo \"%1\": %2.")
                            .arg(shown, FileFailure::reason(file)));
    // The reason is read before the unfinished copy goes, while its disk is still as full as it got.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString why = FileFailure::reason(file);
        file.cancelWriting();
        throw Exception(QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2.").arg(shown, why));
    }
    if (!file.commit())
        throw Exception(QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2.")
                            .arg(shown, FileFailure::reason(file)));
}

} // namespace

void writePdf(const ReportDocument &doc, const QString &path)
{
    // Laid out in memory first: the file on disk is then written in one piece or not at all.
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(int(pdfDpi));
    // Page size and orientation of the PDF follow the document's layout.
    writer.setPageLayout(doc.pageLayout());
    writer.setTitle(doc.title);
    writer.setCreator(QStringLiteral("Tolvani Sistemas"));
    QPainter painter;
    if (!painter.begin(&writer))
        throw Exception(
            QStringLiteral("Não foi possível gerar o arquivo \"%1\".").arg(QDir::toNativeSeparators(path)));
    for (int i = 0; i < doc.pageCount(); ++i) {
        // A page break goes before every page but the first.
        if (i > 0)
            writer.newPage();
        doc.paintPage(painter, i, pdfDpi);
    }
    // Ending the painter completes the PDF in the buffer; only after that are the bytes written.
    painter.end();
    writeWhole(path, pdf);
}

QByteArray rtfText(const ReportDocument &doc)
{
    const QSizeF page = doc.pageSizeMm();
    QList<QRgb> colors;
    const QByteArray colorTable = colorIndexTable(doc, colors);
    // A colour's \cf or \cbpat number is its list position plus one, so black is 1, and a colour
    // absent from the table, such as an invalid one, gives 0, the automatic colour.
    auto colorIndex = [&colors](const QColor &c) {
        return QByteArray::number(colors.indexOf(c.rgb() | 0xff000000u) + 1);
    };
    // Each distinct family of the text items, in first-use order, resolved at 96 dpi. A fixed
    // family is listed when there is no text, so \deff0 still has an entry.
    QStringList fonts;
    for (const ReportPage &p : doc.pages)
        for (const ReportItem &i : p.items)
            if (i.kind == ReportItem::Kind::Text) {
                const QString face = ReportDocument::qfont(i.font, 96).family();
                if (!fonts.contains(face))
                    fonts.append(face);
            }
    if (fonts.isEmpty())
        fonts.append(QStringLiteral("Liberation Sans"));

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    for (int i = 0; i < fonts.size(); ++i)
        out += "{\\f" + QByteArray::number(i) + "\\fswiss\\fcharset0 " + rtfEscape(fonts[i]) + ";}";
    out += "}\n" + colorTable;
    out += "{\\info{\\title " + rtfEscape(doc.title) + "}}\n";
    // Margins are zero because every item carries its own position on the page.
    out += "\\paperw" + QByteArray::number(tw(page.width())) + "\\paperh"
        + QByteArray::number(tw(page.height())) + "\\margl0\\margr0\\margt0\\margb0\\deftab709";
    if (doc.orientation == QPageLayout::Landscape)
        out += "\\landscape";
    out += "\n";

    // Each page: its frames and drawings, then one empty body paragraph they are anchored to;
    // that paragraph of a later page starts a new page.
    for (int pi = 0; pi < doc.pageCount(); ++pi) {
        const std::vector<ReportItem> &items = doc.pages[size_t(pi)].items;
        std::vector<const ReportItem *> filled; // the filled boxes drawn so far on the page
        for (const ReportItem &i : items) {
            const QRectF r = i.rect;
            switch (i.kind) {
            case ReportItem::Kind::Text: {
                const QFont f = ReportDocument::qfont(i.font, 96);
                // A family missing from the table falls back to font 0.
                const int fi = qMax(0, int(fonts.indexOf(f.family())));
                QByteArray align = "\\ql";
                if (i.align & Qt::AlignRight)
                    align = "\\qr";
                else if (i.align & Qt::AlignHCenter)
                    align = "\\qc";
                // A reader wraps a line that does not fit its frame: the frame of a single-line
                // text takes its whole width, grown on the side its alignment leaves free.
                QRectF frame = r;
                if (!i.wrap) {
                    // Measured width times scale, plus 2% and 0.5 mm: 40 mm of text at scale 1
                    // needs 41.3 mm. In a 30 mm right-aligned box the frame then starts 41.3 mm
                    // left of the right edge, which stays put. A left-aligned frame keeps its left
                    // edge and grows rightward.
                    const double need = ReportDocument::textWidthMm(i.font, i.text) * i.scale * 1.02 + 0.5;
                    if (need > frame.width()) {
                        if (i.align & Qt::AlignRight)
                            frame.setLeft(r.right() - need);
                        else if (i.align & Qt::AlignHCenter)
                            frame.setLeft(r.center().x() - need / 2);
                        frame.setWidth(need);
                    }
                }
                // \pvpg and \phpg place the frame relative to the page, not to margins or
                // paragraphs.
                out += "{\\pard\\plain\\pvpg\\phpg\\posx" + QByteArray::number(tw(frame.x())) + "\\posy"
                    + QByteArray::number(tw(frame.y())) + "\\absw"
                    + QByteArray::number(qMax(1, tw(frame.width())));
                // A negative \absh fixes the frame's height exactly to the item's box. Single-line
                // frames get no height and size themselves.
                if (i.wrap)
                    out += "\\absh-" + QByteArray::number(qMax(1, tw(r.height())));
                // No padding, no space before or after and automatic line spacing keep the text
                // where the layout put it.
                out += "\\nowrap\\dxfrtext0\\dfrmtxtx0\\dfrmtxty0" + align + "\\sb0\\sa0\\sl0";
                // A word processor paints a frame white: one standing on a filled box takes the
                // box's colour instead.
                const auto under
                    = std::find_if(filled.rbegin(), filled.rend(), [&frame](const ReportItem *b) {
                          // Searched newest first, so the box drawn last, the one on top, gives
                          // the colour. The 0.2 mm of slack lets a frame touching the box edge
                          // still count. Only boxes earlier in the page's item order are seen.
                          return b->rect.adjusted(-0.2, -0.2, 0.2, 0.2).contains(frame);
                      });
                if (under != filled.rend())
                    out += "\\cbpat" + colorIndex((*under)->fill);
                // \fs takes half-points: 10 pt becomes 20.
                out += "\\f" + QByteArray::number(fi) + "\\fs" + QByteArray::number(qRound(i.font.points * 2))
                    + "\\cf" + colorIndex(i.color);
                if (i.font.bold)
                    out += "\\b";
                if (i.font.italic)
                    out += "\\i";
                // Narrowed single-line text is squeezed horizontally: a scale of 0.85 becomes
                // \charscalex85.
                if (i.scale < 1 && !i.wrap)
                    out += "\\charscalex" + QByteArray::number(qRound(i.scale * 100));
                out += " " + rtfEscape(i.text) + "\\par}\n";
                break;
            }
            case ReportItem::Kind::Rule:
            case ReportItem::Kind::Box: {
                const bool rule = i.kind == ReportItem::Kind::Rule;
                // Filled boxes are recorded so that later text frames over them can take their
                // colour.
                if (!rule && i.fill.isValid())
                    filled.push_back(&i);
                // A horizontal rule has zero height and a vertical one zero width; a box uses its
                // whole rectangle.
                const double w = rule && i.vertical ? 0 : r.width();
                const double h = rule && !i.vertical ? 0 : r.height();
                out += "{\\*\\do\\dobxpage\\dobypage";
                // A line runs from the object's origin to (w, h) in twips, relative to \dpx and
                // \dpy.
                out += rule ? "\\dpline\\dpptx0\\dppty0\\dpptx" + QByteArray::number(tw(w)) + "\\dppty"
                        + QByteArray::number(tw(h))
                            : QByteArray("\\dprect");
                out += "\\dpx" + QByteArray::number(tw(r.x())) + "\\dpy" + QByteArray::number(tw(r.y()))
                    + "\\dpxsize" + QByteArray::number(tw(w)) + "\\dpysize" + QByteArray::number(tw(h));
                if (rule || i.border) {
                    // Line width is lineWidth times 15 twips, at least 5: 0.2 gives 3 and is
                    // raised to 5, while 1 gives 15.
                    out += "\\dplinew" + QByteArray::number(qMax(5, qRound(i.lineWidth * 15)))
                        + (i.dotted ? "\\dplinedot" : "\\dplinesolid");
                    const QColor c = i.color;
                    // Drawing objects carry their RGB inline rather than through the colour table.
                    out += "\\dplinecor" + QByteArray::number(c.red()) + "\\dplinecog"
                        + QByteArray::number(c.green()) + "\\dplinecob" + QByteArray::number(c.blue());
                } else {
                    // A box without a border draws no outline.
                    out += "\\dplinehollow";
                }
                if (!rule && i.fill.isValid()) {
                    const QColor c = i.fill;
                    // The pattern's foreground and background get the same colour, so the fill
                    // shows as that one colour.
                    out += "\\dpfillfgcr" + QByteArray::number(c.red()) + "\\dpfillfgcg"
                        + QByteArray::number(c.green()) + "\\dpfillfgcb" + QByteArray::number(c.blue())
                        + "\\dpfillbgcr" + QByteArray::number(c.red()) + "\\dpfillbgcg"
                        + QByteArray::number(c.green()) + "\\dpfillbgcb" + QByteArray::number(c.blue())
                        + "\\dpfillpat1";
                }
                out += "}\n";
                break;
            }
            case ReportItem::Kind::Image: {
                // A null image writes nothing at all, not even an empty frame.
                if (i.image.isNull())
                    break;
                QByteArray png;
                QBuffer buf(&png);
                buf.open(QIODevice::WriteOnly);
                // Embedded as hex-encoded PNG. \picw and \pich give its pixel size, and the goal
                // sizes in twips stretch it to the item's rectangle.
                i.image.save(&buf, "PNG");
                out += "{\\pard\\plain\\pvpg\\phpg\\posx" + QByteArray::number(tw(r.x())) + "\\posy"
                    + QByteArray::number(tw(r.y())) + "\\absw" + QByteArray::number(qMax(1, tw(r.width())))
                    + "{\\pict\\pngblip\\picw" + QByteArray::number(i.image.width()) + "\\pich"
                    + QByteArray::number(i.image.height()) + "\\picwgoal" + QByteArray::number(tw(r.width()))
                    + "\\pichgoal" + QByteArray::number(tw(r.height())) + "\n" + png.toHex() + "}\\par}\n";
                break;
            }
            }
        }
        // The anchoring paragraph is 1 pt high (\fs2) so it takes almost no room. From the second
        // page on, \pagebb puts it, and the frames anchored to it, on a new page.
        out += pi > 0 ? "{\\pard\\plain\\pagebb\\fs2\\par}\n" : "{\\pard\\plain\\fs2\\par}\n";
    }
    // Closes the group opened by \rtf1.
    out += "}\n";
    return out;
}

void writeRtf(const ReportDocument &doc, const QString &path)
{
    writeWhole(path, rtfText(doc));
}

const Renderer *all(int *count)
{
    // Built once and shared by every caller, so the returned pointer stays valid for the program's
    // life. *count must match the array's length, and count must point to a writable int.
    static const Renderer renderers[] = {
        { QStringLiteral("Adobe Acrobat (PDF)"), QStringLiteral("*.pdf"), &writePdf },
        { QStringLiteral("Rich Text Format (RTF)"), QStringLiteral("*.rtf"), &writeRtf },
    };
    *count = 2;
    return renderers;
}

} // namespace ReportRenderers
