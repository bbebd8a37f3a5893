/*
 * Lays out the portrait order document. An outer loop over the order rows prints, for each order,
 * the store header, the customer block, and the order line with the item headings. An inner loop
 * then prints one line per item, followed by a footer with the item sums, the discount, the notes
 * and a signature line. The store and item views are registered next to the order view, and joined
 * builds the lines that mix field texts with literals.
 */
#include "client/data/rvproject.h"
#include "client/data/u_DM.h"
#include "platform/report/dataview.h"
#include "platform/report/report.h"
#include "platform/rtl/formatting.h"

namespace {

ReportFont arial(double points, bool bold = false)
{
    return ReportFont { QStringLiteral("Arial"), points, bold };
}

ReportFont narrow(double points, bool bold = false)
{
    return ReportFont { QStringLiteral("Arial Narrow"), points, bold };
}

constexpr Qt::Alignment L = Qt::AlignLeft;
constexpr Qt::Alignment R = Qt::AlignRight;

// Joins field texts and literals: a name in braces is a field of the view.
QString joined(const DataView *view, const QStringList &parts)
{
    QString out;
    // Parts are appended in order, and a part counts as a field only when it both starts with '{'
    // and ends with '}'. mid(1, size - 2) strips the braces, so "{UF}" (size 4) reads the field
    // "UF". For example, { "{CIDADE}", "/", "{UF}" } gives city, slash and state, and empty fields
    // still leave their literals, so the result is "/" alone.
    for (const QString &p : parts)
        out += p.startsWith(QLatin1Char('{')) && p.endsWith(QLatin1Char('}'))
            ? view->text(p.mid(1, p.size() - 2))
            : p;
    return out;
}

} // namespace

void relORC(Report &report, TDM &dm, const TRvProject &)
{
    report.setOrientation(QPageLayout::Portrait);
    report.setRegion(QRectF(3.8, 3.0, 202.5, 284.3));
    // Only orc drives the outer loop and only itens drives the inner one. loj is never looped, so
    // the store header reads whichever row loj is on at print time.
    DataView *orc = report.addView(dm.qryPrintCADORC, QStringLiteral("dvCADORC"));
    DataView *itens = report.addView(dm.qryPrintCADIORC, QStringLiteral("dvCADIORC"));
    DataView *loj = report.addView(dm.qryPrintCADLOJ, QStringLiteral("dvCADLOJ"));
    ReportLoop &pedido = report.addLoop(orc);

    // Store header.
    ReportBand &b1 = pedido.addRowBand(15.1);
    b1.setName(QStringLiteral("DataBand4"));
    // The rule at y -0.1 sits just above the band's top and separates this band from whatever
    // printed before it.
    b1.addRule(0.0, -0.1, 202.0, 1);
    b1.addField(loj, QStringLiteral("RSOCIAL"), arial(10, true), L, 1.5, 0.7, 94.9);
    b1.addText(QStringLiteral("CNPJ :"), arial(10, true), L, 154.4, 0.8, 14.5);
    b1.addField(loj, QStringLiteral("CGC"), arial(10), R, 167.8, 0.6, 33.2);
    b1.addText(
        [loj] {
            return joined(
                loj,
                { "{ENDERES}", ", ", "{NUMRES}", " Bairro : ", "{BAIRRO}", " - ", "{CIDADE}", "/", "{UF}" });
        },
        arial(8), L, 1.7, 5.9, 164.9);
    b1.addText(QStringLiteral("FONE :"), arial(8, true), L, 1.7, 10.8, 14.5);
    b1.addField(loj, QStringLiteral("FONE1"), arial(8), L, 13.2, 10.5, 44.9);
    b1.addText(
        [&report] {
            const FormatSettings fs = FormatSettings::system();
            const QDateTime now = report.runDateTime();
            return QStringLiteral("Emitido em :") + FormatDateTime(fs.shortDateFormat, now, fs)
                + QLatin1Char(' ') + FormatDateTime(fs.shortTimeFormat, now, fs);
        },
        arial(8), R, 100.3, 10.7, 101.1);

    // Customer block.
    ReportBand &b2 = pedido.addRowBand(20.3);
    b2.setName(QStringLiteral("DataBand3"));
    b2.addRule(0.0, -0.1, 202.0, 1);
    // Each cell pairs a bold label with the order field beside it; only the customer name, through
    // boldValue, prints its value in bold.
    struct Cell
    {
        const char *label;
        double lx, ly, lw;
        const char *field;
        double fx, fy, fw;
        bool boldValue;
    };
    const Cell cells[] = {
        { "Cliente :", 1.7, 1.0, 14.5, "NOME", 19.2, 1.1, 104.9, true },
        { "Endereço :", 1.7, 5.1, 16.0, "ENDERES", 19.2, 5.1, 152.1, false },
        { "Bairro :", 1.8, 8.9, 14.5, "BAIRRO", 19.3, 8.9, 34.9, false },
        { "Cidade :", 58.1, 8.9, 13.5, "CIDADE", 72.3, 8.9, 34.9, false },
        { "UF :", 108.9, 8.9, 6.5, "UF", 116.4, 8.9, 7.2, false },
        { "CEP.:", 1.8, 12.4, 14.5, "CEP", 19.3, 12.4, 34.9, false },
        { "E-mail :", 58.2, 12.4, 10.9, "E_MAIL", 72.4, 12.4, 74.9, false },
        { "CPF :", 1.8, 16.3, 14.5, "CPF", 19.3, 16.3, 34.9, false },
        { "CNPJ :", 57.9, 16.3, 10.4, "CGC", 72.3, 16.3, 34.9, false },
    };
    for (const Cell &c : cells) {
        b2.addText(QString::fromUtf8(c.label), arial(8, true), L, c.lx, c.ly, c.lw);
        b2.addField(orc, QString::fromLatin1(c.field), arial(8, c.boldValue), L, c.fx, c.fy, c.fw);
    }
    // The phone label and the phones are added outside the table because the value is joined from
    // two fields, e.g. "A | B", or " | B" when FONE1 is empty.
    b2.addText(QStringLiteral("Fones :"), arial(8, true), L, 114.1, 16.3, 11.7);
    b2.addText(
        [orc] {
            return joined(orc, { "{FONE1}", " | ", "{FONE2}" });
        },
        arial(8), L, 126.7, 16.3, 50.6);

    // Order line and item headings.
    ReportBand &b3 = pedido.addRowBand(11.2);
    b3.setName(QStringLiteral("DataBand1"));
    b3.addRule(0.0, -0.1, 202.0, 2);
    b3.addText(QStringLiteral("NOTA :"), arial(8, true), L, 1.4, 1.5, 14.5);
    b3.addField(orc, QStringLiteral("ID"), arial(8), L, 18.2, 1.5, 24.5);
    b3.addText(QStringLiteral("DATA :"), arial(8, true), L, 51.7, 1.5, 14.5);
    b3.addField(orc, QStringLiteral("DATA"), arial(8), L, 62.9, 1.5, 22.4);
    b3.addText(QStringLiteral("VENDEDOR :"), arial(8, true), L, 92.1, 1.5, 17.8);
    b3.addField(orc, QStringLiteral("VENDEDORA"), narrow(8), L, 111.2, 1.5, 45.2);
    b3.addRule(0.0, 6.8, 202.0, 2);
    struct Heading
    {
        const char *text;
        Qt::Alignment align;
        double x, w;
    };
    // Heading x values follow the item columns below them, e.g. CODIGO at 17.0 over COD at 16.9.
    // VARIAÇÃO at 109.9 heads the joined color and variation text at 110.0, which has no entry in
    // the column table.
    const Heading headings[] = {
        { "SEQ", L, 1.5, 5.4 },           { "V/T", L, 9.1, 5.4 },         { "CODIGO", L, 17.0, 12.8 },
        { "FORNECEDOR", L, 30.5, 17.6 },  { "DESCRIÇÃO", L, 49.0, 15.6 }, { "VARIAÇÃO", L, 109.9, 15.6 },
        { "TAMANHO", L, 141.2, 11.8 },    { "QTE", R, 150.8, 12.3 },      { "PÇO VENDA", R, 166.0, 15.1 },
        { "VL LIQUIDO", R, 184.9, 16.3 },
    };
    for (const Heading &h : headings)
        b3.addText(QString::fromUtf8(h.text), narrow(8), h.align, h.x, 7.6, h.w);
    b3.addRule(0.0, 11.1, 202.0, 1);

    // One item row.
    ReportLoop &linhas = pedido.addDetail(itens);
    // The item loop was added to the order loop, so each order prints its own item rows after its
    // three row bands.
    ReportBand &b4 = linhas.addRowBand(3.4);
    b4.setName(QStringLiteral("DataBand2"));
    struct Column
    {
        const char *field;
        Qt::Alignment align;
        double x, w;
    };
    // The columns leave 109.5 to 141.1 free (DESCRICAO_PRODUTO ends at 48.6 + 60.9 = 109.5) for
    // the color and variation text added after them.
    const Column columns[] = {
        { "NUM_ITEM", L, 1.4, 7.1 },
        { "VENDA_TROCA", L, 8.8, 5.6 },
        { "COD", L, 16.9, 10.7 },
        { "CODCOM", L, 30.7, 16.8 },
        { "DESCRICAO_PRODUTO", L, 48.6, 60.9 },
        { "TAM", L, 141.1, 12.4 },
        { "QTDE", R, 154.4, 9.1 },
        { "PRECO", R, 167.0, 14.5 },
        { "VALOR_TOTAL", R, 184.4, 17.0 },
    };
    for (const Column &c : columns)
        b4.addField(itens, QString::fromLatin1(c.field), arial(8), c.align, c.x, 0.0, c.w);
    b4.addText(
        [itens] {
            return joined(itens, { "{COR}", " ", "{VARIACAO}" });
        },
        arial(8), L, 110.0, 0.0, 30.0);

    // Totals block, after the last item row.
    ReportTotal &qtde = report.addSum(linhas, itens, QStringLiteral("QTDE"));
    ReportTotal &bruto = report.addSum(linhas, itens, QStringLiteral("VALOR_TOTAL"));
    ReportTotal &desconto = report.addSum(linhas, itens, QStringLiteral("DESCONTO"));
    ReportTotal &liquido = report.addSum(linhas, itens, QStringLiteral("VALOR_LIQUIDO"));
    // This footer follows the item loop; its lambdas format the four sums, each taken over one
    // item field of the loop, when the footer prints.
    ReportBand &b5 = linhas.addFooter(50.5);
    b5.setName(QStringLiteral("Band2"));
    b5.addRule(0.0, 0.1, 202.0, 1);
    b5.addText(QStringLiteral("Qte Total :"), arial(10), R, 1.2, 1.0, 23.6);
    // The quantity keeps three decimals and the money totals keep two, using the same grouping
    // pattern.
    b5.addText([&qtde] { return qtde.text(QStringLiteral("##,##0.000")); }, arial(10, true), R, 27.7, 1.0,
               16.9);
    b5.addText(QStringLiteral("Total Bruto"), arial(10), R, 146.0, 1.0, 23.6);
    b5.addText([&bruto] { return bruto.text(QStringLiteral("##,##0.00")); }, arial(10), R, 171.0, 0.8, 30.0);
    // The discount percentage comes from the order row, while the discount value beside it is the
    // sum of the items' DESCONTO.
    b5.addText(QStringLiteral("Desconto %"), arial(10), L, 122.5, 6.9, 20.2);
    b5.addField(orc, QStringLiteral("PERDESC"), arial(10), R, 143.9, 6.9, 11.2);
    b5.addText(QStringLiteral("Valor"), arial(10), R, 158.9, 6.7, 10.9);
    b5.addText([&desconto] { return desconto.text(QStringLiteral("##,##0.00")); }, arial(10), R, 171.0, 6.6,
               30.0);
    b5.addText(QStringLiteral("TOTAL DO PEDIDO"), arial(10, true), R, 126.0, 13.0, 43.6);
    b5.addText([&liquido] { return liquido.text(QStringLiteral("##,##0.00")); }, arial(10, true), R, 171.0,
               13.2, 30.0);
    b5.addText(QStringLiteral("Recebemos as mercadorias constantes neste pedido"), arial(9), L, 1.0, 14.1,
               91.1);
    b5.addText(QStringLiteral("Nome Legivel.:____________________________________"), arial(9), L, 1.0, 24.8,
               81.1);
    // Unlike addText, addMemo also takes a height, 13.2 here, placing the notes below the
    // signature line at 24.8.
    b5.addMemo([orc] { return orc->text(QStringLiteral("OBSERVACAO")); }, narrow(9, true), L, 1.3, 31.3,
               196.2, 13.2);

    // The page footer is placed at y 288.4, just below the bottom of the region at 3.0 + 284.3 =
    // 287.3.
    addPageFooterLine(report, QPointF(4.1, 288.4), 202.7);
}
