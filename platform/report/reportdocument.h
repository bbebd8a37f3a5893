#pragma once

#include <QColor>
#include <QImage>
#include <QPageLayout>
#include <QRectF>
#include <QString>

#include <vector>

class QPainter;

// A font as a layout names it; "Arial" and "Arial Narrow" resolve to their metric-compatible
// free faces (Liberation Sans, Liberation Sans Narrow).
struct ReportFont
{
    QString family = QStringLiteral("Arial");
    double points = 8;
    bool bold = false;
    bool italic = false;
};

// One thing drawn on a laid-out page; every measure in millimetres from the page's top-left.
struct ReportItem
{
    enum class Kind { Text, Rule, Box, Image };
    Kind kind = Kind::Text;
    QRectF rect; // text box, box, image; a rule runs from topLeft along its width (or height)
    // Text: single line aligned in its box (cut at the box unless overflow is allowed), or
    // wrapped over the box's lines (cut at its bottom).
    QString text;
    ReportFont font;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop;
    bool wrap = false;
    bool clip = false;
    // Single-line text: horizontal scale of its glyphs (0..1) that keeps it inside its box.
    double scale = 1;
    // Rule and box border: width in printer's points/10 as layouts give it (1 = thin), dotted.
    double lineWidth = 1;
    bool dotted = false;
    bool vertical = false;
    QColor color = Qt::black; // text, rule and border colour
    QColor fill; // box fill; invalid: none
    bool border = false;
    QImage image;
};

struct ReportPage
{
    std::vector<ReportItem> items;
};

// The laid-out result of a run: page size and orientation, and the pages in order. Painting
// and the file renderers read only this.
class ReportDocument
{
public:
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QString title;
    std::vector<ReportPage> pages;

    QSizeF pageSizeMm() const; // A4 in the document's orientation
    QPageLayout pageLayout() const;
    int pageCount() const { return int(pages.size()); }

    // Draws page `index` on a painter whose device maps `dpi` dots to the inch, the page's
    // top-left at the painter's origin.
    void paintPage(QPainter &painter, int index, double dpi) const;

    // The QFont of a layout font, sized for a device of the given dpi.
    static QFont qfont(const ReportFont &font, double dpi);
    // The width of a single line of text in millimetres, as a PDF prints it.
    static double textWidthMm(const ReportFont &font, const QString &text);
    // Fits a single-line text to its box's width: a longer text is condensed, down to
    // `minScale`, and what still sticks out is cut at the end. A wrapped text keeps the lines
    // that fit its box's height.
    static void fitToBox(ReportItem &item, double minScale = 0.6);
};
