/*
 * Lays out the landscape CRM list on qryCRM. A page heading comes first, then a loop over the rows
 * grouped by seller, with the seller's name and the column headings in each group header and one
 * detail line per contact. Each group footer shows that group's count, the loop footer shows the
 * grand count, and the shared page footer closes every page. Positions are given as x and y within
 * each band, followed by a width.
 */
#include "client/data/rvproject.h"
#include "client/data/u_DM.h"
#include "platform/report/dataview.h"
#include "platform/report/report.h"
#include "platform/rtl/formatting.h"

#include <QPalette>

namespace {

ReportFont arial(double points, bool bold = false)
{
    return ReportFont { QStringLiteral("Arial"), points, bold };
}

ReportFont narrow(double points)
{
    return ReportFont { QStringLiteral("Arial Narrow"), points, false };
}

constexpr Qt::Alignment L = Qt::AlignLeft;
constexpr Qt::Alignment R = Qt::AlignRight;
constexpr Qt::Alignment C = Qt::AlignHCenter;

// The Windows system colours the boxes were drawn in: inactive border and inactive caption.
const QColor inactiveBorder(244, 247, 252);
const QColor inactiveCaption(191, 205, 219);

// "Registros :" and a count on a band.
void addCount(ReportBand &band, ReportTotal &count)
{
    // The label sits at x 250 and the count at x 270, right-aligned in a width of 15, so its
    // digits end at 285, inside the 288-wide rules.
    band.addText(QStringLiteral("Registros :"), arial(10), L, 250.0, 1.5, 18.0);
    // The lambda holds the total by reference and formats it when the band prints, not when the
    // layout is built.
    band.addText([&count] { return count.text(QStringLiteral("##,##0")); }, arial(10, true), R, 270.0, 1.5,
                 15.0);
}

} // namespace

void relCRM(Report &report, TDM &dm, const TRvProject &)
{
    report.setOrientation(QPageLayout::Landscape);
    report.setRegion(QRectF(3.5, 2.8, 289.4, 197.3));
    DataView *crm = report.addView(dm.qryCRM, QStringLiteral("dvCRM"));

    // The list heading, once before the first row.
    ReportBand &heading = report.addBand(19.0);
    heading.setName(QStringLiteral("PageHeader"));
    heading.addRule(0.8, 0.3, 288.0, 1, true);
    // The company name is read from the report's parameters each time the heading prints;
    // TRvProject::build copies those parameters in before this layout runs.
    heading.addText([&report] { return report.param(QStringLiteral("EMPRESA")); }, arial(10), C, 0.3, 1.5,
                    288.7);
    heading.addText(QStringLiteral("LISTAGEM CRM"), arial(12, true), C, 0.5, 6.9, 288.5);
    heading.addText(
        [&report] {
            // The run time is formatted with the system's short date format and short time format,
            // joined by one space.
            const FormatSettings fs = FormatSettings::system();
            const QDateTime now = report.runDateTime();
            return QStringLiteral("Emitido em :") + FormatDateTime(fs.shortDateFormat, now, fs)
                + QLatin1Char(' ') + FormatDateTime(fs.shortTimeFormat, now, fs);
        },
        arial(8), C, 0.5, 13.3, 288.7);
    heading.addRule(0.5, 18.7, 288.5, 1, true);

    ReportLoop &rows = report.addLoop(crm);
    // The grouping is on the _vendedor field: its header carries the seller's name and the column
    // headings, and its footer carries the count for the group.
    ReportGroup &seller = rows.addGroup(QStringLiteral("_vendedor"), 14.9, 11.0);
    seller.header->setName(QStringLiteral("GroupHeader"));
    seller.header->addBox(0.5, 0.0, 288.0, 8.8, inactiveBorder);
    seller.header->addField(crm, QStringLiteral("_vendedor"), arial(11, true), L, 2.0, 2.0, 130.2);
    // Most headings sit 0.2 to the right of the cell below them, e.g. Tipo at 2.2 over _tipo at
    // 2.0; Motivo and Descartado share their cell's x.
    const struct
    {
        const char *text;
        double x, w;
    } headings[] = { { "Tipo", 2.2, 10.1 },      { "Realizado", 30.4, 15.0 },  { "Data/hora", 47.4, 15.0 },
                     { "Cód. Cli", 83.4, 11.4 }, { "Cliente", 99.4, 16.6 },    { "Fone 1", 151.4, 23.2 },
                     { "Fone 2", 176.4, 23.2 },  { "Cidade", 200.4, 19.5 },    { "Vencimento", 230.4, 18.0 },
                     { "Motivo", 250.4, 15.0 },  { "Descartado", 272.0, 15.0 } };
    for (const auto &h : headings)
        seller.header->addText(QString::fromUtf8(h.text), arial(8, true), L, h.x, 10.5, h.w);

    ReportBand &detail = rows.addRowBand(5.1);
    detail.setName(QStringLiteral("Detail"));
    const struct
    {
        const char *field;
        bool narrowFont;
        double x, w;
    } cells[] = { { "_tipo", true, 2.0, 27.2 },         { "_realizado", false, 30.2, 15.0 },
                  { "DATA_HORA", false, 47.2, 35.0 },   { "CLIENTE", false, 83.2, 15.0 },
                  { "NOME", false, 99.2, 50.0 },        { "FONE1", false, 151.2, 23.7 },
                  { "FONE2", false, 176.2, 23.2 },      { "CIDADE", true, 200.2, 28.0 },
                  { "VENCIMENTO", false, 230.2, 17.9 }, { "MOTIVO", true, 250.4, 19.6 },
                  { "_descartado", false, 272.0, 13.7 } };
    // _tipo, CIDADE and MOTIVO use the narrow face and the other fields use plain Arial 8, all at
    // y 1.0 in the 5.1-high detail band.
    for (const auto &c : cells)
        detail.addField(crm, QString::fromLatin1(c.field), c.narrowFont ? narrow(8) : arial(8), L, c.x, 1.0,
                        c.w);

    ReportTotal &sellerCount = report.addCount(rows, &seller);
    seller.footer->setName(QStringLiteral("GroupFooter"));
    seller.footer->addRule(0.8, 0.5, 288.3, 1);
    addCount(*seller.footer, sellerCount);

    // This count has no group, so it covers the whole loop and feeds the report footer; the count
    // above is tied to the seller group.
    ReportTotal &allCount = report.addCount(rows);
    ReportBand &footer = rows.addFooter(35.0);
    footer.setName(QStringLiteral("ReportFooter"));
    footer.addBox(0.5, 0.0, 288.2, 7.8, inactiveCaption);
    addCount(footer, allCount);

    // The page footer is placed at y 200.8, just below the bottom of the region at 2.8 + 197.3 =
    // 200.1.
    addPageFooterLine(report, QPointF(4.1, 200.8), 289.3);
}
