/*
 * Tests the report engine from band layout through PDF and RTF output and the interactive run of
 * ReportSystem. Each test builds a Report of bands, loops, groups and totals, mostly over a
 * RowsDataset, and lays it out into a ReportDocument. It then checks the document's items, or
 * reads a rendered file back with PdfText or RtfText. Tests that go through ReportSystem::execute
 * block in modal windows. So onNextModal and QuestionAnswerer poll on timers, acting on those
 * windows from inside the modal event loop, and they must be set up before execute is called.
 */
#include "platform/dataset/dataset.h"
#include "platform/dataset/datasource.h"
#include "platform/report/dataview.h"
#include "platform/report/report.h"
#include "platform/report/reportoptionsdialog.h"
#include "platform/report/reportpreview.h"
#include "platform/report/reportrenderers.h"
#include "platform/report/reportsystem.h"
#include "platform/rtl/exception.h"
#include "support/pdftext.h"
#include "support/rtftext.h"
#include "support/testdisk.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

namespace {

// A dataset that reads its rows when opened, as a query does.
class RowsDataset : public Dataset
{
public:
    // Keeps the rows and hands the same set back on every fetch.
    explicit RowsDataset(ResultSet rows)
        : m_rows(std::move(rows))
    { }
    // Counts fetch calls, so a test can see whether a layout loaded the dataset again.
    int opens = 0;

protected:
    // Returns the stored rows each time and counts the call.
    ResultSet fetch() override
    {
        ++opens;
        return m_rows;
    }

private:
    ResultSet m_rows;
};

// Contacts: seller, name, amount.
ResultSet contacts(const QList<std::tuple<QString, QString, double>> &rows)
{
    // Three columns in fixed order; each tuple becomes one row with its values in that same order.
    ResultSet r;
    r.columns = { { QStringLiteral("SELLER"), FieldType::String, 40 },
                  { QStringLiteral("NAME"), FieldType::String, 40 },
                  { QStringLiteral("AMOUNT"), FieldType::Double, 0 } };
    for (const auto &[s, n, a] : rows)
        r.rows.append({ s, n, a });
    return r;
}

const ReportFont arial8 { QStringLiteral("Arial"), 8, false };
const ReportFont arial10b { QStringLiteral("Arial"), 10, true };

} // namespace

class TestReport : public QObject
{
    Q_OBJECT

private slots:
    void textsSitWhereTheyArePlaced_data();
    void textsSitWhereTheyArePlaced();
    void bandsFlowOntoPagesWithFooterCount();
    void groupsCountsAndSums();
    void tableHeadingRepeatsOnContinuedPages();
    void dataViewsLeaveDatasetsAsFound();
    void dataErrorEndsTheViews();
    void landscapeAndRtf();
    void longTextsKeepToTheirBoxes_data();
    void longTextsKeepToTheirBoxes();
    void rtfPagesAndFramesAsAReaderLaysThemOut();
    void optionsDialogWritesTheChosenFile_data();
    void optionsDialogWritesTheChosenFile();
    void fileDestinationAsksBeforeReplacing_data();
    void fileDestinationAsksBeforeReplacing();
    void optionsDialogProposesTheReportsOwnFile();
    void savingAsksAboutTheFileWritten_data();
    void savingAsksAboutTheFileWritten();
    void typedExtensionChoosesTheFormat_data();
    void typedExtensionChoosesTheFormat();
    void failedFileLeavesTheOldOne_data();
    void failedFileLeavesTheOldOne();
    void previewShowsPagesAtZoom100();
    void printingWithoutPrinterIsAnError();
    void readyPagesRunThroughTheSystem();

private:
    // Scratch folder for rendered files; it lasts for the whole run of the test object.
    QTemporaryDir m_dir;
};

void TestReport::textsSitWhereTheyArePlaced_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<double>("points");
    QTest::addColumn<int>("align");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("w");

    // x, y and w are millimetres inside the band; the checks add the region's origin and the
    // spacer band's height.
    QTest::newRow("left arial 8") << "Arial" << 8.0 << int(Qt::AlignLeft) << 1.7 << 5.9 << 60.0;
    QTest::newRow("right arial 10") << "Arial" << 10.0 << int(Qt::AlignRight) << 100.3 << 10.7 << 101.1;
    QTest::newRow("centre narrow 9") << "Arial Narrow" << 9.0 << int(Qt::AlignHCenter) << 20.0 << 31.3
                                     << 120.0;
}

void TestReport::textsSitWhereTheyArePlaced()
{
    QFETCH(QString, family);
    QFETCH(double, points);
    QFETCH(int, align);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, w);

    Report report;
    report.setRegion(QRectF(3.8, 3.0, 202.5, 284.3));
    ReportBand &spacer = report.addBand(15.1);
    // The spacer's 15.1 mm height is what pushes the text band down.
    spacer.addRule(0, -0.1, 202, 1);
    ReportBand &band = report.addBand(40);
    const QString text = QStringLiteral("Endereço Ação 1.234,50");
    band.addText(text, ReportFont { family, points, false }, Qt::Alignment(align), x, y, w);

    const QString path = m_dir.filePath(QStringLiteral("place.pdf"));
    ReportRenderers::writePdf(report.layout(), path);
    PdfText pdf(path);
    QVERIFY2(pdf.error().isEmpty(), qPrintable(pdf.error()));
    const auto found = pdf.find(text);
    QCOMPARE(found.size(), size_t(1));
    const QRectF box = found.front().box;
    const double left = 3.8 + x;
    // Row one, for example: top = 3.0 + 15.1 + 5.9 = 24.0 mm and left = 3.8 + 1.7 = 5.5 mm.
    const double top = 3.0 + 15.1 + y;
    QVERIFY2(std::abs(box.top() - top) <= 0.5, qPrintable(QString::number(box.top())));
    // Only the edge that the alignment pins is checked. For right arial 10 that edge is 3.8 +
    // 100.3 + 101.1 = 205.2 mm.
    if (align == Qt::AlignLeft)
        QVERIFY2(std::abs(box.left() - left) <= 0.5, qPrintable(QString::number(box.left())));
    else if (align == Qt::AlignRight)
        QVERIFY2(std::abs(box.right() - (left + w)) <= 0.5, qPrintable(QString::number(box.right())));
    else
        QVERIFY(std::abs(box.center().x() - (left + w / 2)) <= 0.5);
    // Text height follows the point size (glyph box about the font's size).
    QVERIFY(box.height() > points * 25.4 / 72 * 0.8 && box.height() < points * 25.4 / 72 * 1.4);
}

void TestReport::bandsFlowOntoPagesWithFooterCount()
{
    QList<std::tuple<QString, QString, double>> rows;
    // Thirty rows of the same seller; the page count depends only on how many rows there are.
    for (int i = 1; i <= 30; ++i)
        rows.append({ QStringLiteral("A"), QStringLiteral("Item%1").arg(i), 1.0 });
    RowsDataset data(contacts(rows));
    // Opened before the layout; a dataset that was already open stays open afterwards.
    data.Open();

    Report report;
    report.setRegion(QRectF(10, 10, 190, 100)); // 100 mm: head 20 + 8 rows of 10 on page 1
    // Stored as Usuario but read as usuario in the footer; the expected MARIA shows the lookup
    // ignores case.
    report.setParam(QStringLiteral("Usuario"), QStringLiteral("MARIA"));
    DataView *view = report.addView(&data);
    report.addBand(20).addText(QStringLiteral("Cabecalho"), arial10b, Qt::AlignLeft, 0, 0, 50);
    ReportLoop &loop = report.addLoop(view);
    loop.addRowBand(10).addField(view, QStringLiteral("NAME"), arial8, Qt::AlignLeft, 0, 0, 50);
    loop.addFooter(15).addText(QStringLiteral("Fim"), arial8, Qt::AlignLeft, 0, 0, 50);
    // The footer is drawn at a fixed point 288.4 mm down, outside the 100 mm region, on every
    // page.
    report.setPageFooter(5, QPointF(4.1, 288.4))
        .addText(
            [&report] {
                // The function is called for each page, and pageCount already holds the final
                // total of 4. The search below uses single spaces where this text has double ones.
                return QStringLiteral("X  -  Página %1/%2  -  Impresso por : %3")
                    .arg(report.pageNumber())
                    .arg(report.pageCount())
                    .arg(report.param(QStringLiteral("usuario")));
            },
            arial8, Qt::AlignHCenter, 0, 0, 202.7);
    QList<int> started;
    // Called as each page begins; the comparison below needs exactly 1 to 4, in order.
    report.onPage = [&started](int p) {
        started.append(p);
    };

    const ReportDocument doc = report.layout();
    // Page 1: 8 rows; pages 2 and 3: 10 rows each; page 4: 2 rows and the footer band.
    QCOMPARE(doc.pageCount(), 4);
    QCOMPARE(started, QList<int>({ 1, 2, 3, 4 }));
    const QString path = m_dir.filePath(QStringLiteral("flow.pdf"));
    ReportRenderers::writePdf(doc, path);
    PdfText pdf(path);
    QCOMPARE(pdf.pageCount(), 4);
    for (int p = 1; p <= 4; ++p) {
        const auto f = pdf.find(QStringLiteral("X - Página %1/4 - Impresso por : MARIA").arg(p), p);
        QCOMPARE(f.size(), size_t(1));
        QVERIFY(std::abs(f.front().box.top() - 288.4) < 0.5);
    }
    QCOMPARE(pdf.find(QStringLiteral("Cabecalho")).size(), size_t(1));
    QCOMPARE(pdf.find(QStringLiteral("Item9"), 2).size(), size_t(1));
    // Page 1 holds the 20 mm head plus 8 rows of 10 mm, which fills 100 mm. Item9 therefore opens
    // page 2 at the region's top, 10 mm.
    QVERIFY(std::abs(pdf.find(QStringLiteral("Item9")).front().box.top() - 10) < 0.5);
    QCOMPARE(pdf.find(QStringLiteral("Item30"), 4).size(), size_t(1));
    QCOMPARE(pdf.find(QStringLiteral("Fim"), 4).size(), size_t(1));
}

void TestReport::groupsCountsAndSums()
{
    RowsDataset data(contacts({ { "ANA", "c1", 10.5 },
                                { "ANA", "c2", 1000 },
                                { "ANA", "c3", 0.25 },
                                { "BETO", "c4", 2 },
                                { "BETO", "c5", 3 } }));
    Report report;
    report.setOrientation(QPageLayout::Landscape);
    report.setRegion(QRectF(3.5, 2.8, 289.4, 197.3));
    DataView *view = report.addView(&data);
    report.addBand(19).addText(QStringLiteral("LISTAGEM"), arial10b, Qt::AlignHCenter, 0, 6.9, 288.5);
    ReportLoop &loop = report.addLoop(view);
    // Groups rows on SELLER; a group breaks whenever the seller changes from one row to the next.
    ReportGroup &group = loop.addGroup(QStringLiteral("SELLER"), 14.9, 11);
    group.header->addBox(0.5, 0, 288, 8.8, QColor(0xf4, 0xf7, 0xfc));
    group.header->addField(view, QStringLiteral("SELLER"), arial10b, Qt::AlignLeft, 2, 2, 130);
    loop.addRowBand(5.1).addField(view, QStringLiteral("NAME"), arial8, Qt::AlignLeft, 2, 1, 27);
    // Totals bound to the group start again at each group: ANA counts 3 and BETO counts 2. The
    // count with no group runs over the whole loop, giving 5.
    ReportTotal &groupCount = report.addCount(loop, &group);
    ReportTotal &groupSum = report.addSum(loop, view, QStringLiteral("AMOUNT"), &group);
    // The text functions run when the footer is laid out, so they read the totals as they stand at
    // that group's end.
    group.footer->addText(
        [&] { return QStringLiteral("Registros : ") + groupCount.text(QStringLiteral("##,##0")); }, arial8,
        Qt::AlignLeft, 250, 1.5, 35);
    group.footer->addText(
        [&] { return QStringLiteral("Soma : ") + groupSum.text(QStringLiteral("##,##0.00")); }, arial8,
        Qt::AlignLeft, 150, 1.5, 35);
    ReportTotal &all = report.addCount(loop);
    loop.addFooter(35).addText(
        [&] { return QStringLiteral("Total : ") + all.text(QStringLiteral("##,##0")); }, arial8,
        Qt::AlignLeft, 250, 1.5, 35);

    const ReportDocument doc = report.layout();
    QVERIFY(!data.Active()); // opened for the run and closed again
    // One fetch covers the whole run, groups and totals included.
    QCOMPARE(data.opens, 1);
    const QString path = m_dir.filePath(QStringLiteral("groups.pdf"));
    ReportRenderers::writePdf(doc, path);
    PdfText pdf(path);
    QVERIFY(std::abs(pdf.pageSize(1).width() - 297) < 0.5);
    // Texts on a line read left to right, so Soma at x 150 comes before Registros at 250. ANA's
    // sum is 10.5 + 1000 + 0.25 = 1010.75, written with dot thousands and comma decimals as
    // 1.010,75.
    QCOMPARE(pdf.pageLines(1),
             QStringList({ "LISTAGEM", "ANA", "c1", "c2", "c3", "Soma : 1.010,75 Registros : 3", "BETO", "c4",
                           "c5", "Soma : 5,00 Registros : 2", "Total : 5" }));
    // The group header's filled box lies under the seller's name.
    int boxes = 0;
    // Only boxes with a valid fill are counted: one per group header, and there are two sellers.
    for (const ReportItem &i : doc.pages[0].items)
        if (i.kind == ReportItem::Kind::Box && i.fill.isValid())
            ++boxes;
    QCOMPARE(boxes, 2);
}

void TestReport::tableHeadingRepeatsOnContinuedPages()
{
    QList<std::tuple<QString, QString, double>> rows;
    for (int i = 1; i <= 25; ++i)
        rows.append({ QStringLiteral("A"), QStringLiteral("Prod%1").arg(i), 1.0 });
    RowsDataset data(contacts(rows));
    Report report;
    report.setRegion(QRectF(5, 5, 200, 100));
    DataView *view = report.addView(&data);
    // A page header's function gives each page its own number; that number must be each page's
    // first line.
    report.addPageHeader(10).addText(
        [&report] { return QStringLiteral("Folha %1").arg(report.pageNumber()); }, arial8, Qt::AlignRight, 0,
        0, 200);
    report.addBand(30).addText(QStringLiteral("Quadro inicial"), arial8, Qt::AlignLeft, 0, 0, 100);
    ReportLoop &loop = report.addLoop(view);
    // The heading is marked to repeat, so every page the loop continues onto must show DESCRICAO.
    ReportBand &heading = loop.addHeader(6, true);
    heading.addText(QStringLiteral("DESCRICAO"), arial8, Qt::AlignLeft, 0, 0, 50);
    heading.addBox(0, 0, 200, 6, QColor(), true);
    loop.addRowBand(6).addField(view, QStringLiteral("NAME"), arial8, Qt::AlignLeft, 0, 0, 50);
    loop.addFooter(6).addText(QStringLiteral("Dados adicionais"), arial8, Qt::AlignLeft, 0, 0, 50);

    const ReportDocument doc = report.layout();
    const QString path = m_dir.filePath(QStringLiteral("table.pdf"));
    ReportRenderers::writePdf(doc, path);
    PdfText pdf(path);
    QVERIFY(pdf.pageCount() >= 2);
    for (int p = 1; p <= pdf.pageCount(); ++p) {
        const QStringList lines = pdf.pageLines(p);
        QCOMPARE(lines.value(0), QStringLiteral("Folha %1").arg(p));
        QVERIFY2(lines.contains(QStringLiteral("DESCRICAO")), qPrintable(lines.join('|')));
    }
    QCOMPARE(pdf.find(QStringLiteral("Quadro inicial")).size(), size_t(1));
    QCOMPARE(pdf.find(QStringLiteral("Dados adicionais")).size(), size_t(1));
    QStringList all = pdf.allText().split('\n');
    // All 25 rows appear exactly once across the pages, none lost or repeated at the breaks.
    QCOMPARE(all.filter(QRegularExpression(QStringLiteral("^Prod\\d+$"))).size(), 25);
}

void TestReport::dataViewsLeaveDatasetsAsFound()
{
    RowsDataset data(contacts({ { "A", "r1", 1 }, { "A", "r2", 2 }, { "A", "r3", 3 } }));
    // Opened and left on row 2 before the run, so the test can see both states kept afterwards.
    data.Open();
    data.setCurrentRow(2);
    DataSource source;
    source.setDataSet(&data);
    QList<int> scrolls;
    // Records every row the bound source is moved to.
    QObject::connect(&source, &DataSource::scrolled, [&scrolls](int row) { scrolls.append(row); });

    Report report;
    DataView *view = report.addView(&data);
    ReportLoop &loop = report.addLoop(view);
    loop.addRowBand(5).addField(view, QStringLiteral("NAME"), arial8, Qt::AlignLeft, 0, 0, 50);
    const ReportDocument doc = report.layout();
    // Three rows give three text items, starting from the first row although the cursor stood on
    // row 2.
    QCOMPARE(doc.pages[0].items.size(), size_t(3));
    QCOMPARE(doc.pages[0].items[0].text, QStringLiteral("r1"));
    QVERIFY(data.Active());
    // Already open, so the run reads the rows without another fetch.
    QCOMPARE(data.opens, 1);
    QCOMPARE(data.currentRow(), 2);
    QCOMPARE(scrolls, QList<int>({ 2 })); // bound screens did not follow the run, only its end
}

void TestReport::dataErrorEndsTheViews()
{
    RowsDataset data(contacts({ { "A", "r1", 1 } }));
    data.Open();
    Report report;
    DataView *view = report.addView(&data);
    // A field the columns lack makes the layout throw partway through the run.
    report.addLoop(view).addRowBand(5).addField(view, QStringLiteral("MISSING"), arial8, Qt::AlignLeft, 0, 0,
                                                50);
    QVERIFY_THROWS_EXCEPTION(Exception, report.layout());
    // Even after the throw, controls are enabled again and the dataset is still open.
    QVERIFY(!data.ControlsDisabled());
    QVERIFY(data.Active());
}

void TestReport::landscapeAndRtf()
{
    Report report;
    report.setName(QStringLiteral("Lista"));
    report.setOrientation(QPageLayout::Landscape);
    report.setRegion(QRectF(3.5, 2.8, 289.4, 197.3));
    ReportBand &b = report.addBand(20);
    b.addText(QStringLiteral("Ação {chave} \\ fim"), arial10b, Qt::AlignRight, 10, 2, 100);
    b.addRule(0, 0.3, 288, 1, true);
    b.addBox(0.5, 5, 288, 7.8, QColor(0xd7, 0xe4, 0xf2));
    const QByteArray rtf = ReportRenderers::rtfText(report.layout());
    QVERIFY(rtf.startsWith("{\\rtf1"));
    QVERIFY(rtf.contains("\\landscape"));
    // A4 in twips, at 1440 per inch: 297 mm gives 16838 and 210 mm gives 11906, width first for
    // landscape.
    QVERIFY(rtf.contains("\\paperw16838\\paperh11906"));
    QVERIFY(rtf.contains("A\\u231?\\u227?o \\{chave\\} \\\\ fim"));
    QVERIFY(rtf.contains("\\qr"));
    QVERIFY(rtf.contains("\\dplinedot"));
    // The fill's red component 0xd7 is written as 215.
    QVERIFY(rtf.contains("\\dpfillfgcr215"));
    // Escaped braces are taken out of both counts, so what is compared is the number of unescaped
    // opening and closing braces.
    QCOMPARE(rtf.count('{'), rtf.count('}') - rtf.count("\\}") + rtf.count("\\{"));
}

void TestReport::longTextsKeepToTheirBoxes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("align");
    QTest::addColumn<double>("width");
    QTest::addColumn<QString>("printed"); // the words the PDF holds
    QTest::addColumn<bool>("condensed");

    // The box is 19.6 mm wide for every row.
    QTest::newRow("fits") << "Retorno" << int(Qt::AlignLeft) << 19.6 << "Retorno" << false;
    QTest::newRow("condensed") << "Lançamento de coleção" << int(Qt::AlignLeft) << 19.6
                               << "Lançamento de coleção" << true;
    QTest::newRow("condensed, right-aligned")
        << "Retorno de orçamento" << int(Qt::AlignRight) << 19.6 << "Retorno de orçamento" << true;
    QTest::newRow("condensed, centred")
        << "Retorno de orçamento" << int(Qt::AlignHCenter) << 19.6 << "Retorno de orçamento" << true;
    // Too long even at the narrowest scale, so the end is dropped and only the words that fit are
    // printed.
    QTest::newRow("cut past the narrowest") << "Reativação de cliente inativo por telefone"
                                            << int(Qt::AlignLeft) << 19.6 << "Reativação de cliente" << true;
}

// A single-line text longer than its box is condensed to it, and past a readable width cut at
// its end; it never prints beyond its box.
void TestReport::longTextsKeepToTheirBoxes()
{
    QFETCH(QString, text);
    QFETCH(int, align);
    QFETCH(double, width);
    QFETCH(QString, printed);
    QFETCH(bool, condensed);

    // Near the right edge of the landscape region, with a neighbouring text 2 mm past the box.
    const double x = 250.4, y = 10;
    Report report;
    report.setOrientation(QPageLayout::Landscape);
    report.setRegion(QRectF(3.5, 2.8, 289.4, 197.3));
    ReportBand &band = report.addBand(20);
    band.addText(text, ReportFont { QStringLiteral("Arial Narrow"), 8, false }, Qt::Alignment(align), x, y,
                 width);
    band.addText(QStringLiteral("Não"), arial8, Qt::AlignLeft, x + width + 2, y, 13.7);
    const ReportDocument doc = report.layout();
    const ReportItem &item = doc.pages[0].items[0];
    // A scale below 1 marks a condensed text; 0.6 is the lowest the test accepts.
    QCOMPARE(item.scale < 1, condensed);
    QVERIFY(item.scale >= 0.6);

    const QString path = m_dir.filePath(QStringLiteral("fit.pdf"));
    ReportRenderers::writePdf(doc, path);
    PdfText pdf(path);
    const auto found = pdf.find(printed);
    QCOMPARE(found.size(), size_t(1));
    // The box in page millimetres: the region origin plus x and y. Its height of 4 is not checked.
    const QRectF box(3.5 + x, 2.8 + y, width, 4);
    // Both ends must lie within 0.2 mm of the box, whatever the alignment.
    QVERIFY2(found.front().box.left() >= box.left() - 0.2 && found.front().box.right() <= box.right() + 0.2,
             qPrintable(QStringLiteral("%1..%2 outside %3..%4")
                            .arg(found.front().box.left())
                            .arg(found.front().box.right())
                            .arg(box.left())
                            .arg(box.right())));
    if (align == Qt::AlignLeft && condensed)
        QVERIFY(std::abs(found.front().box.left() - box.left()) < 0.3);
    if (align == Qt::AlignRight)
        QVERIFY(std::abs(found.front().box.right() - box.right()) < 0.3);
    // The neighbour's word stands alone.
    QCOMPARE(pdf.find(QStringLiteral("Não")).size(), size_t(1));
}

// A reader of the RTF (LibreOffice Writer) anchors a frame to the body paragraph after it and
// wraps a line wider than its frame: every page keeps its frames, and every frame holds its line.
void TestReport::rtfPagesAndFramesAsAReaderLaysThemOut()
{
    Report report;
    report.setRegion(QRectF(10, 10, 190, 100));
    // Each 100 mm band fills a 100 mm region, so the three bands make three pages.
    for (int p = 1; p <= 3; ++p) {
        ReportBand &band = report.addBand(100);
        band.addBox(0, 0, 190, 8, QColor(191, 205, 219));
        band.addText(QStringLiteral("Registros : %1").arg(p), arial8, Qt::AlignLeft, 150, 2, 30);
        band.addText(QStringLiteral("Página  %1").arg(p), arial8, Qt::AlignLeft, 0, 20, 50);
        // At 22.4 mm the date is condensed, which the scale check below relies on.
        band.addText(QStringLiteral("12/12/2026 15:20:00"), arial8, Qt::AlignRight, 100, 30, 22.4);
        band.addText(QStringLiteral("Nome Legivel.:____________________"),
                     ReportFont { QStringLiteral("Arial"), 9 }, Qt::AlignLeft, 0, 40, 40);
    }
    const ReportDocument doc = report.layout();
    const QByteArray bytes = ReportRenderers::rtfText(doc);
    const RtfText rtf(bytes);
    QVERIFY2(rtf.error().isEmpty(), qPrintable(rtf.error()));
    QCOMPARE(rtf.pageCount(), 3);
    const QString path = m_dir.filePath(QStringLiteral("frames.pdf"));
    ReportRenderers::writePdf(doc, path);
    PdfText pdf(path);
    // Any difference between the frames RtfText reads from the RTF and the texts in the PDF is
    // listed here and fails the test.
    const QStringList differences = rtf.differencesFrom(pdf);
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QLatin1Char('\n'))));
    for (int p = 1; p <= 3; ++p) {
        QStringList texts;
        for (const RtfText::Paragraph &para : rtf.paragraphs())
            if (para.page == p && !para.frame.isNull())
                texts << para.text;
        QCOMPARE(texts,
                 QStringList({ QStringLiteral("Registros : %1").arg(p), QStringLiteral("Página  %1").arg(p),
                               QStringLiteral("12/12/2026 15:20:00"),
                               QStringLiteral("Nome Legivel.:____________________") }));
    }
    // The condensed date carries its scale, the second blank of a run does not narrow (a
    // reader narrows plain ones), and a frame on a filled box carries the box's colour (a
    // reader paints frames white).
    const double dateScale = doc.pages[0].items[3].scale;
    QVERIFY(dateScale < 1);
    // The scale is written as a whole percent; 0.85, for example, gives \charscalex85.
    QVERIFY(bytes.contains("\\charscalex" + QByteArray::number(qRound(dateScale * 100)) + " 12/12/2026"));
    // Of the two blanks after Página, the second is written as \~ and the first as a plain space.
    QVERIFY(bytes.contains("P\\u225?gina \\~1"));
    // Exactly one \cbpat per page, one for each of the three filled boxes.
    QCOMPARE(bytes.count("\\cbpat"), 3);
}

namespace {

// Bands of 100 mm in a 284.3 mm tall region fit two to a page, so 4 bands make 2 pages and 120
// make 60.
Report &smallReport(Report &report, int bands)
{
    report.setRegion(QRectF(3.8, 3.0, 202.5, 284.3));
    for (int i = 0; i < bands; ++i)
        report.addBand(100).addText(QStringLiteral("Bloco %1").arg(i + 1), arial10b, Qt::AlignLeft, 0, 0, 80);
    return report;
}

// Runs `act` once on the first modal window of type T that opens (polled, bounded).
template<typename T> void onNextModal(std::function<void(T *)> act)
{
    // A heap timer that deletes itself, so it outlives the caller's frame and fires inside the
    // modal loop of execute.
    auto timer = new QTimer;
    // Shared, so every copy of the lambda counts the same tries. After 500 ticks of 20 ms, about
    // 10 s, the timer gives up without acting.
    auto tries = std::make_shared<int>(0);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
        // Only the active modal widget is checked, so a window is seen only once it is on top.
        if (auto w = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            // The timer is stopped before act runs, so an act that opens other modals or arms
            // onNextModal again does not fire this timer once more.
            act(w);
        } else if (++*tries > 500) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// Answers every question box that opens while it lives, and keeps what they asked.
class QuestionAnswerer
{
public:
    explicit QuestionAnswerer(QMessageBox::StandardButton answer)
    {
        m_timer.setInterval(20);
        // Captures this, so the answerer must outlive every box it answers.
        QObject::connect(&m_timer, &QTimer::timeout, [this, answer] {
            if (auto box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                asked << box->text();
                // The box must offer the chosen button, since button returns null for one it
                // lacks.
                box->button(answer)->click();
            }
        });
        m_timer.start();
    }
    QStringList asked;

private:
    // A member, so polling stops when the answerer is destroyed.
    QTimer m_timer;
};

} // namespace

void TestReport::optionsDialogWritesTheChosenFile_data()
{
    QTest::addColumn<int>("renderer");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    // Renderer index 0 is PDF and 1 is RTF, matching the order of the dialog's format box.
    QTest::newRow("pdf") << 0 << "saida.pdf"
                         << "saida.pdf";
    // With no extension, the written file takes .rtf from the chosen format.
    QTest::newRow("rtf without extension") << 1 << "saida"
                                           << "saida.rtf";
}

void TestReport::optionsDialogWritesTheChosenFile()
{
    QFETCH(int, renderer);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    Report report;
    smallReport(report, 4);
    ReportSystem system;
    QString title;
    // Armed before execute, which blocks while the options dialog is open.
    onNextModal<ReportOptionsDialog>([&](ReportOptionsDialog *dialog) {
        title = dialog->windowTitle();
        // Preview is the default destination.
        QCOMPARE(dialog->destinationGroup()->checkedId(), int(ReportOutput::Destination::Preview));
        dialog->destinationGroup()->button(int(ReportOutput::Destination::File))->click();
        dialog->formatBox()->setCurrentIndex(renderer);
        dialog->fileEdit()->setText(m_dir.filePath(typed));
        dialog->accept();
    });
    // Four bands at two to a page: the PDF has 2 pages with Bloco 4 on page 2, and the RTF has one
    // page break.
    QVERIFY(system.execute(report));
    QCOMPARE(title, QStringLiteral("Opções de Saida"));
    QVERIFY(QFileInfo::exists(m_dir.filePath(written)));
    if (renderer == 0) {
        PdfText pdf(m_dir.filePath(written));
        QCOMPARE(pdf.pageCount(), 2);
        QCOMPARE(pdf.find(QStringLiteral("Bloco 4"), 2).size(), size_t(1));
    } else {
        QFile f(m_dir.filePath(written));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray rtf = f.readAll();
        QVERIFY(rtf.startsWith("{\\rtf1"));
        QCOMPARE(rtf.count("\\page"), 1);
        QVERIFY(rtf.contains(" Bloco 4\\par}"));
    }
}

// A kept file is replaced only when the user says so; "No" changes nothing and leaves the
// options open for another name.
void TestReport::fileDestinationAsksBeforeReplacing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("existing");
    QTest::addColumn<bool>("replace");
    QTest::newRow("no") << "guardado.pdf"
                        << "guardado.pdf" << false;
    QTest::newRow("yes") << "guardado.pdf"
                         << "guardado.pdf" << true;
    QTest::newRow("no, extension added") << "guardado"
                                         << "guardado.pdf" << false;
}

void TestReport::fileDestinationAsksBeforeReplacing()
{
    QFETCH(QString, typed);
    QFETCH(QString, existing);
    QFETCH(bool, replace);
    // A fresh folder for each row, so a file kept by one row never meets another.
    QTemporaryDir dir;
    const QString path = dir.filePath(existing);
    const QByteArray kept = "a DANFE kept by the store";
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kept);
    }
    Report report;
    smallReport(report, 1);
    ReportSystem system;
    QString question;
    bool stillOpen = false;
    onNextModal<ReportOptionsDialog>([&](ReportOptionsDialog *dialog) {
        dialog->destinationGroup()->button(int(ReportOutput::Destination::File))->click();
        dialog->formatBox()->setCurrentIndex(0);
        dialog->fileEdit()->setText(dir.filePath(typed));
        // Armed before accept, because accept asks about the existing file in a modal box of its
        // own.
        onNextModal<QMessageBox>([&](QMessageBox *box) {
            question = box->text();
            box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        dialog->accept();
        // After "No" the dialog stays visible; rejecting it lets execute return.
        stillOpen = dialog->isVisible();
        if (stillOpen)
            dialog->reject();
    });
    // execute returns true only when the file was written.
    QCOMPARE(system.execute(report), replace);
    // The question names the full path with its extension, even when the name was typed without
    // one, as in the third row.
    QCOMPARE(question, QString("O arquivo \"%1\" já existe.\nDeseja substituí-lo?").arg(path));
    QCOMPARE(stillOpen, !replace);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray now = f.readAll();
    if (replace)
        QVERIFY(now.startsWith("%PDF"));
    else
        QCOMPARE(now, kept);
}

// One engine runs every report: each is offered the file chosen for it last, a report not yet
// written to a file its own name in the folder used last, never another report's file.
void TestReport::optionsDialogProposesTheReportsOwnFile()
{
    QTemporaryDir dir;
    ReportSystem system;
    // Runs the report to the file typed, or only reads the proposal and cancels.
    auto run = [&](const QString &name, const QString &typed) {
        Report report;
        smallReport(report, 1);
        report.setName(name);
        QString proposed;
        onNextModal<ReportOptionsDialog>([&](ReportOptionsDialog *dialog) {
            proposed = dialog->fileEdit()->text();
            if (typed.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->destinationGroup()->button(int(ReportOutput::Destination::File))->click();
            dialog->fileEdit()->setText(typed);
            dialog->accept();
        });
        system.execute(report);
        return proposed;
    };
    const QString danfe = dir.filePath("nota 123.pdf");
    const QString crm = dir.filePath("contatos.pdf");
    // The first DANFE run has nothing to propose, so the field is empty.
    QCOMPARE(run("DANFE", danfe), QString());
    QVERIFY(QFileInfo::exists(danfe));
    // relCRM has never been written, so it gets its own name in the folder used last.
    QCOMPARE(run("relCRM", {}), dir.filePath("relCRM.pdf"));
    QCOMPARE(run("DANFE", {}), danfe);
    // The proposal is read before the typed name replaces it, so the previous proposal is what
    // comes back.
    QCOMPARE(run("relCRM", crm), dir.filePath("relCRM.pdf"));
    QCOMPARE(run("DANFE", {}), danfe);
    QCOMPARE(run("relCRM", {}), crm);
}

// A name chosen without an extension gets one after the file dialog: the file then written is
// the one asked about. "No" leaves it and the options as they were; "Yes" is asked once.
// The preview's "Salvar" on its tool bar.
static QAction *saveAction(ReportPreview *preview)
{
    // Looks only at the first tool bar found under the preview; gives null when no action has that
    // text.
    for (QAction *a : preview->findChild<QToolBar *>()->actions())
        if (a->text() == QStringLiteral("Salvar"))
            return a;
    return nullptr;
}

void TestReport::savingAsksAboutTheFileWritten_data()
{
    QTest::addColumn<bool>("fromPreview"); // else: the "..." of the output options
    QTest::addColumn<bool>("replace");
    QTest::newRow("preview, no") << true << false;
    QTest::newRow("preview, yes") << true << true;
    QTest::newRow("options, no") << false << false;
    QTest::newRow("options, yes") << false << true;
}

void TestReport::savingAsksAboutTheFileWritten()
{
    QFETCH(bool, fromPreview);
    QFETCH(bool, replace);
    QTemporaryDir dir;
    const QString path = dir.filePath("guardado.pdf");
    const QByteArray kept = "a DANFE kept by the store";
    QVERIFY(writeTestFile(path, kept));
    Report report;
    smallReport(report, 1);
    ReportSystem system;
    // With showOptions false the run goes straight to the preview; with it true, the options
    // dialog comes first.
    system.showOptions = !fromPreview;
    // Types the name without its extension in the file dialog.
    auto chooseInFileDialog = [&] {
        onNextModal<QFileDialog>([&](QFileDialog *files) {
            // The first filter, whose extension is added to the bare name typed below.
            files->selectNameFilter(files->nameFilters().constFirst());
            files->setDirectory(dir.path());
            // As typed: a name put in by selectFile() is dropped while the name field has focus.
            files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))
                ->setText(QStringLiteral("guardado"));
            static_cast<QDialog *>(files)->accept();
        });
    };
    // Lives through the whole execute call and answers the replace question wherever it appears.
    QuestionAnswerer answerer(replace ? QMessageBox::Yes : QMessageBox::No);
    QString edited;
    if (fromPreview) {
        onNextModal<ReportPreview>([&](ReportPreview *preview) {
            QAction *save = saveAction(preview);
            QVERIFY(save);
            // Armed before trigger, which opens the file dialog modally.
            chooseInFileDialog();
            save->trigger();
            // Closes the preview after saving, so execute returns true whatever was answered.
            preview->accept();
        });
    } else {
        onNextModal<ReportOptionsDialog>([&](ReportOptionsDialog *dialog) {
            dialog->destinationGroup()->button(int(ReportOutput::Destination::File))->click();
            // Another name first, so edited shows whether the chosen file took its place.
            dialog->fileEdit()->setText(dir.filePath("outro.pdf"));
            chooseInFileDialog();
            // The "..." button opens the file dialog, and the replace question follows it.
            for (QToolButton *b : dialog->findChildren<QToolButton *>())
                if (b->text() == QStringLiteral("..."))
                    b->click();
            edited = dialog->fileEdit()->text();
            if (replace)
                dialog->accept();
            else
                dialog->reject();
        });
    }
    // From the preview the run succeeds either way; from the options it succeeds only when the
    // dialog was accepted after "Yes".
    QCOMPARE(system.execute(report), fromPreview || replace);
    // Asked exactly once, naming the path with .pdf added.
    QCOMPARE(answerer.asked,
             QStringList { QString("O arquivo \"%1\" já existe.\nDeseja substituí-lo?").arg(path) });
    if (!fromPreview)
        QCOMPARE(edited, replace ? path : dir.filePath("outro.pdf"));
    if (replace)
        QVERIFY(readTestFile(path).startsWith("%PDF"));
    else
        QCOMPARE(readTestFile(path), kept);
    // No copy or leftover file may stand beside the kept one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "guardado.pdf" });
}

// The preview's "Salvar" writes what the typed name says, whatever type the dialog showed.
void TestReport::typedExtensionChoosesTheFormat_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("rtf typed") << "guardado.rtf" << "guardado.rtf" << QByteArray("{\\rtf");
    QTest::newRow("upper case") << "GUARDADO.RTF" << "GUARDADO.RTF" << QByteArray("{\\rtf");
    QTest::newRow("pdf typed") << "guardado.pdf" << "guardado.pdf" << QByteArray("%PDF");
    // With no extension typed, the PDF filter shown in the dialog decides the format.
    QTest::newRow("no extension") << "guardado" << "guardado.pdf" << QByteArray("%PDF");
}

void TestReport::typedExtensionChoosesTheFormat()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QByteArray, start);
    QTemporaryDir dir;
    Report report;
    smallReport(report, 1);
    ReportSystem system;
    system.showOptions = false;
    onNextModal<ReportPreview>([&](ReportPreview *preview) {
        QAction *save = saveAction(preview);
        QVERIFY(save);
        onNextModal<QFileDialog>([&](QFileDialog *files) {
            files->selectNameFilter(files->nameFilters().constFirst()); // the PDF type
            files->setDirectory(dir.path());
            files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(typed);
            static_cast<QDialog *>(files)->accept();
        });
        save->trigger();
        preview->accept();
    });
    QVERIFY(system.execute(report));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { written });
    QVERIFY(readTestFile(dir.filePath(written)).startsWith(start));
}

// A file that cannot be written whole (full disk, a folder that takes no new files) leaves the
// file it would replace byte for byte, no partial copy beside it, and says why in Portuguese.
void TestReport::failedFileLeavesTheOldOne_data()
{
    QTest::addColumn<int>("renderer");
    QTest::addColumn<bool>("diskFull"); // else: a read-only folder holding a writable file
    QTest::addColumn<QString>("reason");
    for (int renderer : { 0, 1 }) {
        const char *kind = renderer == 0 ? "pdf" : "rtf";
        QTest::addRow("%s disk full", kind) << renderer << true << "disco cheio";
        QTest::addRow("%s read-only folder", kind)
            << renderer << false << "sem permissão para gravar na pasta";
    }
}

void TestReport::failedFileLeavesTheOldOne()
{
    QFETCH(int, renderer);
    QFETCH(bool, diskFull);
    QFETCH(QString, reason);
    FailingFolder folder(diskFull ? FailingFolder::Cause::DiskFull : FailingFolder::Cause::ReadOnlyFolder);
    // The existing file holds 24 bytes repeated 400 times, 9600 bytes. An empty result means the
    // folder is ready; noSmallDisk means it cannot be set up on this machine.
    const QString prepared = folder.prepare(renderer == 0 ? "pedido.pdf" : "pedido.rtf",
                                            QByteArray("an order printed before\n").repeated(400), 4096);
    if (prepared == FailingFolder::noSmallDisk)
        QSKIP(qPrintable(prepared));
    QVERIFY2(prepared.isEmpty(), qPrintable(prepared));
    // Pages enough to outgrow what is left on the disk.
    Report report;
    // 120 bands of 100 mm make 60 pages.
    smallReport(report, 120);
    ReportSystem system;
    system.showOptions = false;
    system.showStatus = false;
    system.output.destination = ReportOutput::Destination::File;
    system.output.renderer = renderer;
    system.output.fileName = folder.filePath();
    // Runs execute under the folder's failing condition and returns the message the run reported.
    const QString message = folder.write([&] { system.execute(report); });
    QVERIFY2(message.contains(reason), qPrintable(message));
    QVERIFY2(message.contains(QDir::toNativeSeparators(folder.filePath())), qPrintable(message));
    // The file that was there before must be unchanged.
    QVERIFY(folder.keptAsBefore());
}

void TestReport::previewShowsPagesAtZoom100()
{
    Report report;
    smallReport(report, 3);
    ReportSystem system;
    system.showOptions = false;
    QString title;
    int pageImageWidth = 0;
    bool maximized = false;
    QRect shown;
    onNextModal<ReportPreview>([&](ReportPreview *preview) {
        title = preview->windowTitle();
        maximized = preview->windowState() & Qt::WindowMaximized;
        shown = preview->frameGeometry();
        QCOMPARE(preview->zoom(), 100);
        preview->showPage(1);
        QCOMPARE(preview->page(), 1);
        pageImageWidth = preview->pageImage().width();
        preview->accept();
    });
    QVERIFY(system.execute(report));
    QCOMPARE(title, QStringLiteral("Visualizar Relatorio"));
    QVERIFY(maximized);
    // The whole screen, also where no window manager maximizes it.
    QCOMPARE(shown, QGuiApplication::primaryScreen()->availableGeometry());
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
    // A4 is 210 mm wide and is shown at 100%. At 96 dpi, for example, 210 / 25.4 × 96 ≈ 793.7,
    // which rounds to 794 pixels.
    QCOMPARE(pageImageWidth, qRound(210 / 25.4 * dpi));
}

void TestReport::printingWithoutPrinterIsAnError()
{
    // Only meaningful on a machine with no printer at all.
    if (!QPrinterInfo::availablePrinters().isEmpty())
        QSKIP("this machine has a printer");
    Report report;
    smallReport(report, 1);
    ReportSystem system;
    system.showOptions = false;
    system.output.destination = ReportOutput::Destination::Printer;
    try {
        system.execute(report);
        QFAIL("printed without a printer");
    } catch (const Exception &e) {
        QCOMPARE(e.message(), QStringLiteral("Nenhuma impressora disponível."));
    }
}

// A report whose pages come from a layout of their own goes through the same run and its file
// holds them unchanged.
void TestReport::readyPagesRunThroughTheSystem()
{
    int made = 0;
    Report report;
    // The function supplies finished pages in place of bands; made counts how often it is called.
    report.setPages([&made] {
        ++made;
        ReportDocument doc;
        for (int p = 1; p <= 3; ++p) {
            ReportItem text;
            text.rect = QRectF(20, 30, 100, 6);
            text.text = QStringLiteral("Folha pronta %1").arg(p);
            doc.pages.push_back(ReportPage { { text } });
        }
        return doc;
    });
    ReportSystem system;
    system.showOptions = false;
    system.output.destination = ReportOutput::Destination::File;
    system.output.renderer = 0;
    system.output.fileName = m_dir.filePath(QStringLiteral("ready.pdf"));
    QVERIFY(system.execute(report));
    // The run asks for the pages exactly once.
    QCOMPARE(made, 1);
    PdfText pdf(system.output.fileName);
    QVERIFY2(pdf.error().isEmpty(), qPrintable(pdf.error()));
    QCOMPARE(pdf.pageCount(), 3);
    for (int p = 1; p <= 3; ++p)
        QCOMPARE(pdf.find(QStringLiteral("Folha pronta %1").arg(p), p).size(), size_t(1));

    // Laid out on its own, the pages are announced in order.
    QList<int> started;
    report.onPage = [&started](int page) {
        started << page;
    };
    // Laying out on its own calls the function again and announces pages 1 to 3.
    QCOMPARE(report.layout().pageCount(), 3);
    QCOMPARE(started, QList<int>({ 1, 2, 3 }));
}

QTEST_MAIN(TestReport)
#include "tst_report.moc"
