#include "report.h"

#include "dataview.h"
#include "platform/rtl/formatting.h"

#include <algorithm>

namespace {

// Height of a single text line's box: the font's size and its line gap.
double lineHeightMm(const ReportFont &font)
{
    return font.points * 25.4 / 72.0 * 1.15;
}

ReportItem textItem(const ReportFont &font, Qt::Alignment align, double x, double y, double w)
{
    ReportItem item;
    item.kind = ReportItem::Kind::Text;
    item.font = font;
    item.align = (align & Qt::AlignHorizontal_Mask) | Qt::AlignTop;
    item.rect = QRectF(x, y, w, lineHeightMm(font));
    return item;
}

} // namespace

ReportElement &ReportBand::add(ReportItem item)
{
    auto e = std::make_unique<ReportElement>();
    e->item = std::move(item);
    m_elements.push_back(std::move(e));
    return *m_elements.back();
}

ReportElement &ReportBand::addText(const QString &text, const ReportFont &font, Qt::Alignment align, double x,
                                   double y, double w)
{
    ReportItem item = textItem(font, align, x, y, w);
    item.text = text;
    return add(std::move(item));
}

ReportElement &ReportBand::addText(std::function<QString()> text, const ReportFont &font, Qt::Alignment align,
                                   double x, double y, double w)
{
    ReportElement &e = add(textItem(font, align, x, y, w));
    e.text = std::move(text);
    return e;
}

ReportElement &ReportBand::addField(const DataView *view, const QString &field, const ReportFont &font,
                                    Qt::Alignment align, double x, double y, double w)
{
    return addText([view, field] { return view->text(field); }, font, align, x, y, w);
}

ReportElement &ReportBand::addMemo(std::function<QString()> text, const ReportFont &font, Qt::Alignment align,
                                   double x, double y, double w, double h)
{
    ReportItem item = textItem(font, align, x, y, w);
    item.rect.setHeight(h);
    item.wrap = true;
    ReportElement &e = add(std::move(item));
    e.text = std::move(text);
    return e;
}

ReportElement &ReportBand::addRule(double x, double y, double w, double lineWidth, bool dotted)
{
    ReportItem item;
    item.kind = ReportItem::Kind::Rule;
    item.rect = QRectF(x, y, w, 0);
    item.lineWidth = lineWidth;
    item.dotted = dotted;
    return add(std::move(item));
}

ReportElement &ReportBand::addVerticalRule(double x, double y, double h, double lineWidth)
{
    ReportItem item;
    item.kind = ReportItem::Kind::Rule;
    item.rect = QRectF(x, y, 0, h);
    item.lineWidth = lineWidth;
    item.vertical = true;
    return add(std::move(item));
}

ReportElement &ReportBand::addBox(double x, double y, double w, double h, const QColor &fill, bool border,
                                  double lineWidth)
{
    ReportItem item;
    item.kind = ReportItem::Kind::Box;
    item.rect = QRectF(x, y, w, h);
    item.fill = fill;
    item.border = border;
    item.lineWidth = lineWidth;
    return add(std::move(item));
}

ReportElement &ReportBand::addImage(std::function<QImage()> image, double x, double y, double w, double h)
{
    ReportItem item;
    item.kind = ReportItem::Kind::Image;
    item.rect = QRectF(x, y, w, h);
    ReportElement &e = add(std::move(item));
    e.image = std::move(image);
    return e;
}

QString ReportTotal::text(const QString &format) const
{
    return FormatFloat(format, m_value);
}

ReportBand &ReportLoop::addHeader(double heightMm, bool repeatOnNewPage)
{
    m_headers.emplace_back(std::make_unique<ReportBand>(heightMm), repeatOnNewPage);
    return *m_headers.back().first;
}

ReportGroup &ReportLoop::addGroup(const QString &field, double headerMm, double footerMm)
{
    auto g = std::make_unique<ReportGroup>();
    g->field = field;
    g->header = std::make_unique<ReportBand>(headerMm);
    g->footer = std::make_unique<ReportBand>(footerMm);
    m_groups.push_back(std::move(g));
    return *m_groups.back();
}

ReportBand &ReportLoop::addRowBand(double heightMm)
{
    m_rowBands.push_back(std::make_unique<ReportBand>(heightMm));
    return *m_rowBands.back();
}

ReportLoop &ReportLoop::addDetail(DataView *view)
{
    m_details.push_back(std::make_unique<ReportLoop>(view));
    return *m_details.back();
}

ReportBand &ReportLoop::addFooter(double heightMm)
{
    m_footers.push_back(std::make_unique<ReportBand>(heightMm));
    return *m_footers.back();
}

Report::Report() = default;
Report::~Report() = default;

DataView *Report::addView(Dataset *dataset, const QString &name)
{
    m_views.push_back(std::make_unique<DataView>(dataset, name));
    return m_views.back().get();
}

ReportBand &Report::addBand(double heightMm)
{
    Part p;
    p.band = std::make_unique<ReportBand>(heightMm);
    m_parts.push_back(std::move(p));
    return *m_parts.back().band;
}

ReportLoop &Report::addLoop(DataView *view)
{
    Part p;
    p.loop = std::make_unique<ReportLoop>(view);
    m_parts.push_back(std::move(p));
    return *m_parts.back().loop;
}

ReportBand &Report::addPageHeader(double heightMm)
{
    m_pageHeaders.push_back(std::make_unique<ReportBand>(heightMm));
    return *m_pageHeaders.back();
}

ReportBand &Report::setPageFooter(double heightMm, const QPointF &posMm)
{
    m_pageFooter = std::make_unique<ReportBand>(heightMm);
    m_pageFooterPos = posMm;
    return *m_pageFooter;
}

ReportTotal &Report::addSum(ReportLoop &loop, const DataView *view, const QString &field,
                            const ReportGroup *resetAfter)
{
    auto t = std::make_unique<ReportTotal>();
    t->m_loop = &loop;
    t->m_view = view;
    t->m_field = field;
    t->m_resetGroup = resetAfter;
    m_totals.push_back(std::move(t));
    return *m_totals.back();
}

ReportTotal &Report::addCount(ReportLoop &loop, const ReportGroup *resetAfter)
{
    return addSum(loop, nullptr, {}, resetAfter);
}

void Report::setParam(const QString &name, const QString &value)
{
    m_params.insert(name.toUpper(), value);
}

QString Report::param(const QString &name) const
{
    return m_params.value(name.toUpper());
}

void Report::collectViews(const ReportLoop &loop, std::vector<DataView *> &out) const
{
    out.push_back(loop.m_view);
    for (const auto &d : loop.m_details)
        collectViews(*d, out);
}

ReportDocument Report::layout()
{
    if (m_pages) {
        ReportDocument doc = m_pages();
        m_pageCount = doc.pageCount();
        for (m_pageNumber = 1; m_pageNumber <= m_pageCount; ++m_pageNumber)
            if (onPage)
                onPage(m_pageNumber);
        return doc;
    }
    ReportDocument doc;
    doc.orientation = m_orientation;
    doc.title = m_name;
    m_runDateTime = QDateTime::currentDateTime();
    m_pageNumber = 0;
    m_pageCount = 0;
    m_y = 0;
    m_pageStarted = false;
    m_activeLoops.clear();
    for (auto &t : m_totals)
        t->m_value = 0;

    // Every view of the report takes part in the run, also one read only at its first row.
    std::vector<DataView *> views;
    for (const auto &v : m_views)
        views.push_back(v.get());
    std::vector<DataView *> loopViews;
    for (const Part &p : m_parts)
        if (p.loop)
            collectViews(*p.loop, loopViews);
    for (DataView *v : loopViews)
        if (std::find(views.begin(), views.end(), v) == views.end())
            views.push_back(v);
    try {
        for (DataView *v : views)
            v->begin();
        newPage(doc);
        for (Part &p : m_parts) {
            if (p.band)
                place(*p.band, doc);
            else
                runLoop(*p.loop, doc);
        }
    } catch (...) {
        for (auto it = views.rbegin(); it != views.rend(); ++it)
            (*it)->end();
        m_activeLoops.clear();
        throw;
    }
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        (*it)->end();

    // Now the count is known: the page footer of every page.
    m_pageCount = doc.pageCount();
    if (m_pageFooter) {
        for (int i = 0; i < m_pageCount; ++i) {
            m_pageNumber = i + 1;
            emitBand(*m_pageFooter, m_pageFooterPos.x(), m_pageFooterPos.y(), doc.pages[size_t(i)]);
        }
    }
    return doc;
}

void Report::runLoop(ReportLoop &loop, ReportDocument &doc)
{
    m_activeLoops.push_back(&loop);
    DataView &view = *loop.m_view;
    for (const auto &h : loop.m_headers)
        place(*h.first, doc);

    view.first();
    const int rows = view.rowCount();
    for (int guard = 0; !view.eof() && guard < rows; ++guard) {
        const int row = view.row();
        // Group headers from the outermost group that changed inwards.
        size_t changed = loop.m_groups.size();
        for (size_t g = 0; g < loop.m_groups.size(); ++g) {
            const QString &f = loop.m_groups[g]->field;
            if (row == 0 || view.valueAt(row - 1, f) != view.valueAt(row, f)) {
                changed = g;
                break;
            }
        }
        for (size_t g = changed; g < loop.m_groups.size(); ++g)
            place(*loop.m_groups[g]->header, doc);

        for (auto &t : m_totals)
            if (t->m_loop == &loop)
                t->m_value += t->m_field.isEmpty() ? 1.0 : t->m_view->number(t->m_field);

        for (const auto &b : loop.m_rowBands)
            place(*b, doc);
        for (const auto &d : loop.m_details)
            runLoop(*d, doc);

        // Group footers, innermost first, when the next row starts another group (or none).
        size_t ending = loop.m_groups.size();
        for (size_t g = 0; g < loop.m_groups.size(); ++g) {
            const QString &f = loop.m_groups[g]->field;
            if (row + 1 >= rows || view.valueAt(row + 1, f) != view.valueAt(row, f)) {
                ending = g;
                break;
            }
        }
        for (size_t g = loop.m_groups.size(); g-- > ending;) {
            place(*loop.m_groups[g]->footer, doc);
            for (auto &t : m_totals)
                if (t->m_resetGroup == loop.m_groups[g].get())
                    t->m_value = 0;
        }
        view.next();
    }
    m_activeLoops.pop_back();
    for (const auto &f : loop.m_footers)
        place(*f, doc);
}

void Report::newPage(ReportDocument &doc)
{
    doc.pages.emplace_back();
    m_pageNumber = doc.pageCount();
    m_y = 0;
    if (onPage)
        onPage(m_pageNumber);
    for (const auto &h : m_pageHeaders)
        place(*h, doc);
    if (m_pageStarted) {
        for (ReportLoop *loop : m_activeLoops)
            for (const auto &h : loop->m_headers)
                if (h.second)
                    place(*h.first, doc);
    }
    m_pageStarted = true;
}

void Report::place(const ReportBand &band, ReportDocument &doc)
{
    if (band.printWhen && !band.printWhen())
        return;
    // A band taller than a whole region is placed anyway rather than paging forever.
    if (m_y > 0 && m_y + band.height() > m_region.height() + 1e-6)
        newPage(doc);
    emitBand(band, m_region.x(), m_region.y() + m_y, doc.pages.back());
    m_y += band.height();
}

void Report::emitBand(const ReportBand &band, double xMm, double yMm, ReportPage &page)
{
    for (const auto &e : band.elements()) {
        if (e->printWhen && !e->printWhen())
            continue;
        ReportItem item = e->item;
        item.rect.translate(xMm, yMm);
        if (e->text)
            item.text = e->text();
        // A text never runs into its neighbour's box.
        if (item.kind == ReportItem::Kind::Text)
            ReportDocument::fitToBox(item);
        if (e->image)
            item.image = e->image();
        page.items.push_back(std::move(item));
    }
}
