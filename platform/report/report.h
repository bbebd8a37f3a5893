#pragma once

// A small banded report engine.
//
// A Report is a region on an A4 page (portrait or landscape) that holds bands. Bands are
// placed top-down; one that does not fit the rest of the region starts a new page. A band
// holds elements placed in millimetres from its top-left corner: texts (fixed or computed
// when the band is placed), field texts of a DataView, totals with a format, rules (width,
// dotted, vertical), boxes (fill, border), wrapped text boxes and pictures.
//
// What runs:
//   report.addBand(h)            once, in order with the loops (title, summary, ...)
//   report.addLoop(view)         a data loop: for each row of the view
//     loop.addHeader(h, repeat)    before the first row; `repeat` prints it again at the top
//                                  of each page the loop continues on (table headings)
//     loop.addGroup(field)         group header before a row whose field differs from the
//                                  previous row's, group footer after the last row of a group
//     loop.addRowBand(h)           the row's bands, in order
//     loop.addDetail(view)         a nested loop run after the row's bands
//     loop.addFooter(h)            after the last row (also when there are no rows)
//   report.addPageHeader(h)      at the top of every page (use printWhen to skip some)
//   report.setPageFooter(band, pos) placed on every page at `pos` of the page, laid out after
//                                the whole run so that pageNumber()/pageCount() are final
// Totals: report.addSum(loop, view, field) / addCount(loop) accumulate per row of the loop;
// a total given a group resets after that group's footer.
//
// layout() runs the data (DataView::begin/end around it) and gives a ReportDocument, which the
// renderers (PDF, RTF, preview, printer) draw.

#include "reportdocument.h"

#include <QDateTime>
#include <QHash>
#include <QPointF>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class DataView;
class Dataset;
class Report;
class ReportLoop;

// One element of a band: a template item plus what is computed when the band is placed.
struct ReportElement
{
    ReportItem item;
    std::function<QString()> text; // texts
    std::function<QImage()> image; // pictures
    std::function<bool()> printWhen;
};

class ReportBand
{
public:
    explicit ReportBand(double heightMm)
        : m_height(heightMm)
    { }

    double height() const { return m_height; }
    void setHeight(double mm) { m_height = mm; }
    // The band prints only when this answers true (default: always).
    std::function<bool()> printWhen;
    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    // Single-line text in a box `w` wide at (x, y), aligned left, right or centred in it.
    ReportElement &addText(const QString &text, const ReportFont &font, Qt::Alignment align, double x,
                           double y, double w);
    ReportElement &addText(std::function<QString()> text, const ReportFont &font, Qt::Alignment align,
                           double x, double y, double w);
    ReportElement &addField(const DataView *view, const QString &field, const ReportFont &font,
                            Qt::Alignment align, double x, double y, double w);
    // Text wrapped over the lines of a w x h box, cut at its bottom.
    ReportElement &addMemo(std::function<QString()> text, const ReportFont &font, Qt::Alignment align,
                           double x, double y, double w, double h);
    ReportElement &addRule(double x, double y, double w, double lineWidth = 1, bool dotted = false);
    ReportElement &addVerticalRule(double x, double y, double h, double lineWidth = 1);
    // A box: filled when `fill` is valid, outlined when `border`.
    ReportElement &addBox(double x, double y, double w, double h, const QColor &fill, bool border = false,
                          double lineWidth = 1);
    ReportElement &addImage(std::function<QImage()> image, double x, double y, double w, double h);

    const std::vector<std::unique_ptr<ReportElement>> &elements() const { return m_elements; }

private:
    ReportElement &add(ReportItem item);

    double m_height = 0;
    QString m_name;
    std::vector<std::unique_ptr<ReportElement>> m_elements;
};

struct ReportGroup
{
    QString field;
    std::unique_ptr<ReportBand> header;
    std::unique_ptr<ReportBand> footer;
};

// Sum or count over the rows of a loop.
class ReportTotal
{
public:
    double value() const { return m_value; }
    // The value in a FormatFloat pattern ("##,##0.000").
    QString text(const QString &format) const;

private:
    friend class Report;
    ReportLoop *m_loop = nullptr;
    const DataView *m_view = nullptr;
    QString m_field; // empty: count
    const ReportGroup *m_resetGroup = nullptr;
    double m_value = 0;
};

class ReportLoop
{
public:
    explicit ReportLoop(DataView *view)
        : m_view(view)
    { }
    DataView *view() const { return m_view; }

    ReportBand &addHeader(double heightMm, bool repeatOnNewPage = false);
    ReportGroup &addGroup(const QString &field, double headerMm, double footerMm);
    ReportBand &addRowBand(double heightMm);
    ReportLoop &addDetail(DataView *view);
    ReportBand &addFooter(double heightMm);

private:
    friend class Report;
    DataView *m_view = nullptr;
    std::vector<std::pair<std::unique_ptr<ReportBand>, bool>> m_headers;
    std::vector<std::unique_ptr<ReportGroup>> m_groups;
    std::vector<std::unique_ptr<ReportBand>> m_rowBands;
    std::vector<std::unique_ptr<ReportLoop>> m_details;
    std::vector<std::unique_ptr<ReportBand>> m_footers;
};

class Report
{
public:
    Report();
    ~Report();
    Report(const Report &) = delete;
    Report &operator=(const Report &) = delete;

    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    QPageLayout::Orientation orientation() const { return m_orientation; }
    void setOrientation(QPageLayout::Orientation o) { m_orientation = o; }
    // The region on the page that holds the bands.
    QRectF region() const { return m_region; }
    void setRegion(const QRectF &mm) { m_region = mm; }

    // Data views owned by the report.
    DataView *addView(Dataset *dataset, const QString &name = {});

    ReportBand &addBand(double heightMm);
    ReportLoop &addLoop(DataView *view);
    ReportBand &addPageHeader(double heightMm);
    ReportBand &setPageFooter(double heightMm, const QPointF &posMm);

    ReportTotal &addSum(ReportLoop &loop, const DataView *view, const QString &field,
                        const ReportGroup *resetAfter = nullptr);
    ReportTotal &addCount(ReportLoop &loop, const ReportGroup *resetAfter = nullptr);

    // Named text parameters; names are found without regard to letter case.
    void setParam(const QString &name, const QString &value);
    QString param(const QString &name) const;

    // While laying out: the page being filled (1-based); for the page footer also the final
    // count. The run's date and time (set when layout starts).
    int pageNumber() const { return m_pageNumber; }
    int pageCount() const { return m_pageCount; }
    QDateTime runDateTime() const { return m_runDateTime; }

    // Called at the start of each page while laying out.
    std::function<void(int page)> onPage;

    // A report whose pages come ready from a layout of their own (the DANFE): layout() takes
    // them from `pages` instead of running bands.
    void setPages(std::function<ReportDocument()> pages) { m_pages = std::move(pages); }

    // Runs the data and lays out every page. Exceptions of the data reach the caller with the
    // views ended.
    ReportDocument layout();

private:
    struct Part
    {
        std::unique_ptr<ReportBand> band;
        std::unique_ptr<ReportLoop> loop;
    };

    void runLoop(ReportLoop &loop, ReportDocument &doc);
    void place(const ReportBand &band, ReportDocument &doc);
    void emitBand(const ReportBand &band, double xMm, double yMm, ReportPage &page);
    void newPage(ReportDocument &doc);
    void collectViews(const ReportLoop &loop, std::vector<DataView *> &out) const;

    QString m_name;
    QPageLayout::Orientation m_orientation = QPageLayout::Portrait;
    QRectF m_region = QRectF(0, 0, 210, 297);
    std::vector<std::unique_ptr<DataView>> m_views;
    std::vector<Part> m_parts;
    std::vector<std::unique_ptr<ReportBand>> m_pageHeaders;
    std::unique_ptr<ReportBand> m_pageFooter;
    QPointF m_pageFooterPos;
    std::vector<std::unique_ptr<ReportTotal>> m_totals;
    QHash<QString, QString> m_params;
    std::function<ReportDocument()> m_pages;

    // Layout state.
    int m_pageNumber = 0;
    int m_pageCount = 0;
    double m_y = 0;
    bool m_pageStarted = false;
    QDateTime m_runDateTime;
    std::vector<ReportLoop *> m_activeLoops;
};
