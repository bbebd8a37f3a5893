/*
 * Turns layout fonts into QFonts, measures single-line texts in millimetres, fits text items to
 * their boxes and paints laid-out pages on a QPainter. Widths come from per-thread TextMeasure
 * objects, one per family, size, bold and italic, whose per-character advance tables fill lazily
 * as characters are met. fitToBox uses these widths to condense or cut a single-line text, and a
 * QTextLayout at the same resolution to keep the wrapped lines that fit. paintPage then draws each
 * item, converting millimetres to device dots and applying the scale fitToBox chose, so measuring
 * and drawing agree.
 */
#include "reportdocument.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QTextLayout>

#include <array>
#include <cmath>
#include <map>
#include <tuple>

namespace {

constexpr double mmPerInch = 25.4;
// Texts are measured at the PDF's resolution, where glyph advances follow the font's design.
constexpr double measureDpi = 1200;
// Layout line widths count pixels of a 96 dpi screen.
constexpr double lineUnitMm = mmPerInch / 96.0;

// Any family other than these two is returned as given.
QString faceOf(const QString &family)
{
    if (family.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Sans");
    if (family.compare(QLatin1String("Arial Narrow"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Sans Narrow");
    return family;
}

} // namespace

QSizeF ReportDocument::pageSizeMm() const
{
    // QPageSize gives A4 as 210 x 297 mm; landscape swaps it to 297 x 210.
    const QSizeF a4 = QPageSize::size(QPageSize::A4, QPageSize::Millimeter);
    return orientation == QPageLayout::Landscape ? a4.transposed() : a4;
}

QPageLayout ReportDocument::pageLayout() const
{
    // Zero margins, so item coordinates, measured from the page's top-left, need no offset.
    return QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

QFont ReportDocument::qfont(const ReportFont &font, double dpi)
{
    QFont f(faceOf(font.family));
    // Points become device pixels at 72 points to the inch: 8 pt at 1200 dpi is 133.33, rounded to
    // 133 px. The floor of 1 px keeps a tiny font at a low dpi from getting a zero size.
    f.setPixelSize(qMax(1, qRound(font.points * dpi / 72.0)));
    f.setBold(font.bold);
    f.setItalic(font.italic);
    // With kerning and hinting off, a text's width is the plain sum of its characters' advances at
    // any resolution, which TextMeasure relies on.
    f.setKerning(false);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

namespace {

// A layout font measured at the measuring resolution. A report measures every text it places:
// Latin texts add up their characters' advances, kept per font (kerning is off, so that is
// their printed width), instead of shaping the whole text each time.
class TextMeasure
{
public:
    explicit TextMeasure(const ReportFont &font)
        : m_metrics(ReportDocument::qfont(font, measureDpi))
    {
        // -1 marks an advance not yet measured.
        m_advances.fill(-1);
    }

    double widthMm(QStringView text) const
    {
        double px = 0;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            // A text holding any character from U+0300 up, surrogates included, is measured whole
            // by QFontMetricsF instead of character by character.
            if (u >= m_advances.size())
                return m_metrics.horizontalAdvance(text.toString()) * mmPerInch / measureDpi;
            // The table is mutable, so this const method measures a character on first use and
            // reads the stored advance afterwards.
            double &advance = m_advances[u];
            if (advance < 0)
                advance = m_metrics.horizontalAdvance(c);
            px += advance;
        }
        // Pixels at 1200 dpi to millimetres: 600 px is 600 * 25.4 / 1200 = 12.7 mm.
        return px * mmPerInch / measureDpi;
    }

private:
    QFontMetricsF m_metrics;
    mutable std::array<double, 0x300> m_advances {}; // up to the combining marks
};

const TextMeasure &measureOf(const ReportFont &font)
{
    // Each thread keeps its own cache, so no locking is needed; entries are never removed, and
    // std::map keeps references valid across later insertions. Colour is not in the key as it does
    // not change widths.
    thread_local std::map<std::tuple<QString, double, bool, bool>, TextMeasure> cache;
    const auto key = std::make_tuple(font.family, font.points, font.bold, font.italic);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, TextMeasure(font)).first;
    return it->second;
}

} // namespace

double ReportDocument::textWidthMm(const ReportFont &font, const QString &text)
{
    return measureOf(font).widthMm(text);
}

void ReportDocument::fitToBox(ReportItem &item, double minScale)
{
    // Reset first, so fitting an item again starts from full width; non-text items and boxes
    // without width keep scale 1.
    item.scale = 1;
    const double room = item.rect.width();
    if (item.kind != ReportItem::Kind::Text || room <= 0)
        return;
    if (item.wrap) {
        // Only the lines that fit the box's height are kept, so that no reader shows more.
        const double k = measureDpi / mmPerInch;
        QTextOption option(item.align);
        option.setWrapMode(QTextOption::WordWrap);
        QTextLayout layout(item.text, qfont(item.font, measureDpi));
        layout.setTextOption(option);
        layout.beginLayout();
        double height = 0;
        qsizetype end = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(room * k);
            height += line.height();
            // The line that first pushes the height past the box (half a pixel of slack) is
            // dropped with all after it; end stays at the last kept line's end, 0 when not even
            // the first line fits, which empties the text.
            if (height > item.rect.height() * k + 0.5)
                break;
            end = line.textStart() + line.textLength();
        }
        layout.endLayout();
        if (end < item.text.size())
            item.text = item.text.left(end).trimmed();
        return;
    }
    const TextMeasure &measure = measureOf(item.font);
    double width = measure.widthMm(item.text);
    // Fits at full width: scale stays 1 and the text is kept whole.
    if (width <= room)
        return;
    // Example: a 60 mm text in a 30 mm box at minScale 0.6 needs 36 mm even condensed, so it is
    // cut to the longest start near 50 mm wide.
    if (width * minScale > room) {
        // Keep the longest start that fits when condensed as far as allowed.
        qsizetype fits = 0, over = item.text.size();
        // Binary search: a start of length `fits` always fits when condensed (0 does), one of
        // length `over` never does (the whole text does not).
        while (over - fits > 1) {
            const qsizetype mid = (fits + over) / 2;
            if (measure.widthMm(QStringView(item.text).left(mid)) * minScale > room)
                over = mid;
            else
                fits = mid;
        }
        qsizetype n = fits;
        // A cut between the two halves of a surrogate pair would leave half a character, so the
        // high surrogate goes too.
        if (n > 0 && item.text.at(n - 1).isHighSurrogate())
            --n;
        item.text = item.text.left(n).trimmed();
        // Measured again after trimming; a start that now fits needs no condensing.
        width = measure.widthMm(item.text);
        if (width <= room)
            return;
    }
    // Whole percents, as the RTF keeps them.
    item.scale = std::floor(room / width * 100) / 100;
}

void ReportDocument::paintPage(QPainter &painter, int index, double dpi) const
{
    // An index outside the pages draws nothing.
    if (index < 0 || index >= pageCount())
        return;
    // Dots per millimetre: 300 dpi gives about 11.81.
    const double k = dpi / mmPerInch;
    auto toDevice = [k](const QRectF &r) {
        return QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k);
    };
    // Everything set on the painter below is undone by the matching restore at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const ReportItem &item : pages[size_t(index)].items) {
        const QRectF r = toDevice(item.rect);
        switch (item.kind) {
        case ReportItem::Kind::Text: {
            painter.setFont(qfont(item.font, dpi));
            painter.setPen(item.color);
            // Clipped and wrapped texts are cut at their box; other single-line texts are drawn
            // with TextDontClip and may run past it.
            if (item.clip || item.wrap) {
                painter.save();
                painter.setClipRect(r);
            }
            const int flags
                = int(item.align) | (item.wrap ? Qt::TextWordWrap : Qt::TextSingleLine | Qt::TextDontClip);
            // Example: scale 0.8 on a 40 mm box draws the text in a 50 mm box, then squeezes it
            // back to 40 mm. Wrapped texts ignore the scale.
            if (item.scale < 1 && item.scale > 0 && !item.wrap) {
                // Condensed: drawn in a box widened by the inverse scale and squeezed back.
                painter.save();
                painter.translate(r.left(), 0);
                painter.scale(item.scale, 1);
                painter.drawText(QRectF(0, r.top(), r.width() / item.scale, r.height()), flags, item.text);
                painter.restore();
            } else {
                painter.drawText(r, flags, item.text);
            }
            if (item.clip || item.wrap)
                painter.restore();
            break;
        }
        case ReportItem::Kind::Rule: {
            // Width 1 is 25.4 / 96, about 0.26 mm, about 3.1 dots at 300 dpi; never thinner than
            // half a dot. Flat caps end the line exactly at the rect's edges.
            QPen pen(item.color, qMax(0.5, item.lineWidth * lineUnitMm * k),
                     item.dotted ? Qt::DotLine : Qt::SolidLine, Qt::FlatCap);
            painter.setPen(pen);
            const QPointF a = r.topLeft();
            // A vertical rule runs down the rect's height, any other along its width.
            painter.drawLine(a, item.vertical ? a + QPointF(0, r.height()) : a + QPointF(r.width(), 0));
            break;
        }
        case ReportItem::Kind::Box:
            painter.setPen(item.border ? QPen(item.color, qMax(0.5, item.lineWidth * lineUnitMm * k))
                                       : QPen(Qt::NoPen));
            painter.setBrush(item.fill.isValid() ? QBrush(item.fill) : QBrush(Qt::NoBrush));
            painter.drawRect(r);
            // The brush is cleared so a fill does not carry on to later items.
            painter.setBrush(Qt::NoBrush);
            break;
        case ReportItem::Kind::Image:
            // A null image is skipped.
            if (!item.image.isNull())
                painter.drawImage(r, item.image);
            break;
        }
    }
    painter.restore();
}
