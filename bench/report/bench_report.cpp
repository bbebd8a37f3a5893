// relORC for an order of 2,000 items rendered to PDF, against QTextDocument printing a table
// of the same texts to PDF on the same A4 page and margins in the same run. Pages and items per
// second, median of 5, wall and CPU time.
// Runs against a fresh demo database and the real data server (like the tests).
#include "client/data/rvproject.h"
#include "client/data/u_DM.h"
#include "client/support/clientfixture.h"
#include "db/fbclient/fbclient.h"
#include "platform/report/report.h"
#include "platform/report/reportrenderers.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QPageSize>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

constexpr int items = 2000;
constexpr int runs = 5;

struct Timing
{
    double wall = 0;
    double cpu = 0;
};

Timing measure(const std::function<void()> &fn)
{
    QElapsedTimer t;
    const std::clock_t c0 = std::clock();
    t.start();
    fn();
    return { t.nsecsElapsed() / 1e9, double(std::clock() - c0) / CLOCKS_PER_SEC };
}

Timing median(std::vector<Timing> v)
{
    std::sort(v.begin(), v.end(), [](const Timing &a, const Timing &b) { return a.wall < b.wall; });
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ClientFixture f;
    {
        auto &att = f.db.attachment();
        auto tr = att.begin();
        for (int i = 0; i < items - 3; ++i)
            att.execute(
                tr,
                QStringLiteral("insert into CADIORC (LOJA, CODIGO_ORCAMENTO, CODI, VENDA_TROCA, COD, COR, "
                               "PRECO, CUSTO, QTDE, POS_GRADE, NUM_ITEM, DESCRICAO_PRODUTO, VALOR_TOTAL) "
                               "select LOJA, CODIGO_ORCAMENTO, 'B%1', VENDA_TROCA, COD, COR, PRECO, CUSTO, "
                               "QTDE, POS_GRADE, %2, DESCRICAO_PRODUTO, VALOR_TOTAL from CADIORC where "
                               "LOJA = '01' and CODIGO_ORCAMENTO = 2 and NUM_ITEM = 1")
                    .arg(i)
                    .arg(10 + i));
        tr.commit();
    }
    f.createDataModule();
    f.login(QStringLiteral("admin"), QStringLiteral("admin"));
    TDM &dm = *f.dm;
    QTemporaryDir dir;
    // Loads the three print queries (one request) and writes the document once.
    ReportSystem &rs = dm.RvProject->RvSystem1;
    rs.showOptions = false;
    rs.showStatus = false;
    rs.output.destination = ReportOutput::Destination::File;
    rs.output.fileName = dir.filePath(QStringLiteral("warm.pdf"));
    dm.ImprimePedidoA4(QStringLiteral("01"), 2);
    const int rows = dm.qryPrintCADIORC->RecordCount();

    int pages = 0;
    std::vector<Timing> ours;
    for (int r = 0; r < runs; ++r)
        ours.push_back(measure([&] {
            auto report = dm.RvProject->build(QStringLiteral("relORC"));
            const ReportDocument doc = report->layout();
            pages = doc.pageCount();
            ReportRenderers::writePdf(doc, dir.filePath(QStringLiteral("relorc.pdf")));
        }));

    // The reference: the same item texts as a QTextDocument table, printed to PDF.
    QStringList texts;
    Dataset &it = *dm.qryPrintCADIORC;
    const QStringList cols = { "NUM_ITEM", "VENDA_TROCA", "COD",  "CODCOM", "DESCRICAO_PRODUTO",
                               "VARIACAO", "TAM",         "QTDE", "PRECO",  "VALOR_TOTAL" };
    for (it.First(); !it.Eof(); it.Next())
        for (const QString &c : cols)
            texts << it.FieldByName(c).DisplayText();
    int refPages = 0;
    const QRectF region = dm.RvProject->build(QStringLiteral("relORC"))->region(); // mm
    std::vector<Timing> ref;
    for (int r = 0; r < runs; ++r)
        ref.push_back(measure([&] {
            QPdfWriter writer(dir.filePath(QStringLiteral("ref.pdf")));
            writer.setPageSize(QPageSize(QPageSize::A4));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            writer.setResolution(1200);
            // Laid out on the writer's A4 page with relORC's margins, so that the document
            // paginates itself and its page count is the printed one.
            QTextDocument doc;
            doc.documentLayout()->setPaintDevice(&writer);
            doc.setDefaultFont(QFont(QStringLiteral("Liberation Sans"), 8));
            doc.setPageSize(QSizeF(writer.width(), writer.height()));
            const double px = writer.resolution() / 25.4;
            QTextFrameFormat page = doc.rootFrame()->frameFormat();
            page.setLeftMargin(region.left() * px);
            page.setTopMargin(region.top() * px);
            page.setRightMargin((210 - region.right()) * px);
            page.setBottomMargin((297 - region.bottom()) * px);
            doc.rootFrame()->setFrameFormat(page);
            // One edit block: the document is laid out once, not after every cell.
            QTextCursor cursor(&doc);
            cursor.beginEditBlock();
            QTextTableFormat fmt;
            fmt.setCellPadding(0);
            fmt.setBorder(0);
            QTextTable *table = cursor.insertTable(rows, int(cols.size()), fmt);
            for (int i = 0; i < rows; ++i)
                for (int c = 0; c < cols.size(); ++c)
                    table->cellAt(i, c).firstCursorPosition().insertText(texts[i * cols.size() + c]);
            cursor.endEditBlock();
            doc.print(&writer);
            refPages = doc.pageCount();
        }));

    const Timing a = median(ours);
    const Timing b = median(ref);
    std::printf("items %d, runs %d (median)\n", rows, runs);
    std::printf("relORC -> PDF            : %4d pages  wall %.3f s  cpu %.3f s  %.1f pages/s\n", pages,
                a.wall, a.cpu, pages / a.wall);
    std::printf("QTextDocument table -> PDF: %4d pages  wall %.3f s  cpu %.3f s  %.1f pages/s\n", refPages,
                b.wall, b.cpu, refPages / b.wall);
    std::printf("ratio (pages/s ours / reference): %.2f\n", (pages / a.wall) / (refPages / b.wall));
    // The pages hold different numbers of rows; the same rows per second compare directly.
    std::printf("ratio (items/s ours / reference): %.2f\n", b.wall / a.wall);
    return 0;
}
