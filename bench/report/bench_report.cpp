// relORC for an order of 2,000 items rendered to PDF, against QTextDocument printing a table
// of the same texts to PDF on the same A4 page and margins in the same run, in paired runs whose
// order alternates. Pages and items per second, medians of 5 runs of wall and CPU time, and the
// medians of the runs' own ratios.
// Runs against a fresh demo database and the real data server (like the tests).
#include "bench/support/benchsupport.h"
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
#include <functional>
#include <vector>

namespace {

constexpr int items = 2000;
constexpr int runs = 5;

// Wall and CPU seconds, run by run.
struct Series
{
    std::vector<double> wall, cpu;

    void measure(const std::function<void()> &fn)
    {
        QElapsedTimer t;
        const double c0 = bench::cpuMs();
        t.start();
        fn();
        wall.push_back(t.nsecsElapsed() / 1e9);
        cpu.push_back((bench::cpuMs() - c0) / 1e3);
    }
};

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

    // The reference's texts: the same items as the report's rows.
    QStringList texts;
    Dataset &it = *dm.qryPrintCADIORC;
    const QStringList cols = { "NUM_ITEM", "VENDA_TROCA", "COD",  "CODCOM", "DESCRICAO_PRODUTO",
                               "VARIACAO", "TAM",         "QTDE", "PRECO",  "VALOR_TOTAL" };
    for (it.First(); !it.Eof(); it.Next())
        for (const QString &c : cols)
            texts << it.FieldByName(c).DisplayText();
    const QRectF region = dm.RvProject->build(QStringLiteral("relORC"))->region(); // mm

    int pages = 0;
    int refPages = 0;
    Series ours, ref;
    const auto runOurs = [&] {
        ours.measure([&] {
            auto report = dm.RvProject->build(QStringLiteral("relORC"));
            const ReportDocument doc = report->layout();
            pages = doc.pageCount();
            ReportRenderers::writePdf(doc, dir.filePath(QStringLiteral("relorc.pdf")));
        });
    };
    // The reference: the same item texts as a QTextDocument table, printed to PDF.
    const auto runReference = [&] {
        ref.measure([&] {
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
        });
    };
    for (int r = 0; r < runs; ++r)
        bench::inTurn(r, { runOurs, runReference });

    const double aw = bench::median(ours.wall), bw = bench::median(ref.wall);
    std::printf("items %d, medians of %d paired runs (a ratio: the median of the runs' own)\n", rows, runs);
    std::printf("relORC -> PDF            : %4d pages  wall %.3f s  cpu %.3f s  %.1f pages/s\n", pages, aw,
                bench::median(ours.cpu), pages / aw);
    std::printf("QTextDocument table -> PDF: %4d pages  wall %.3f s  cpu %.3f s  %.1f pages/s\n", refPages, bw,
                bench::median(ref.cpu), refPages / bw);
    // Pages and items a second, ours over the reference: the reference's time over ours, run by run.
    const double faster = bench::pairedRatio(ref.wall, ours.wall);
    std::printf("ratio (pages/s ours / reference): %.2f\n", faster * pages / std::max(1, refPages));
    // The pages hold different numbers of rows; the same rows per second compare directly.
    std::printf("ratio (items/s ours / reference): %.2f (cpu %.2f)\n", faster,
                bench::pairedRatio(ref.cpu, ours.cpu));
    return 0;
}
