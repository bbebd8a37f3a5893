// The grid against a plain QTableView over the same dataset model (100,000 rows x 25 columns in
// a real dataset): first paint with the footer's count and sums, scroll to the end, and sorts
// against a QSortFilterProxyModel sorting the same column by the same values. Each run builds
// fresh views and times the grid and its reference one after the other (the order alternating);
// medians of --runs runs (at least 5), wall and CPU time, and the median of the runs' own ratios
// of grid over reference. With --compare, another build of this
// program (an older library) runs first, as a child, and its figures are printed above this one's.
// Run offscreen (QT_QPA_PLATFORM=offscreen): bench_grid [--runs 5] [--compare other-bench_grid]
#include "bench/support/benchsupport.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/datasetmodel.h"
#include "platform/dataset/datasetroles.h"
#include "platform/dataset/datasource.h"
#include "platform/grid/gridtreeview.h"
#include "platform/grid/gridview.h"
#include "platform/rtl/formatting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QProcess>
#include <QSortFilterProxyModel>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int rows = 100000;
constexpr int cols = 25;
constexpr int columnWidth = 90;

// Columns: F0 the row number, every third from F1 a money value (some null), from F2 a name,
// F3 a date and F6 a date-time (in sight at first paint, as an order list has them), the rest
// small integers.
ResultSet table()
{
    ResultSet r;
    for (int c = 0; c < cols; ++c) {
        const FieldType t = c == 3           ? FieldType::Date
            : c == 6                         ? FieldType::DateTime
            : c != 0 && c % 3 == 1           ? FieldType::Double
            : c % 3 == 2                     ? FieldType::String
                                             : FieldType::Integer;
        r.columns.append({ QStringLiteral("F%1").arg(c), t, t == FieldType::String ? 20 : 0 });
        r.data.addColumn(RowStore::Column(t));
    }
    for (int row = 0; row < rows; ++row)
        for (int c = 0; c < cols; ++c) {
            RowStore::Column &column = r.data.column(c);
            if (c == 0)
                column.appendInteger(row);
            else if (c == 3)
                column.appendDate(2459000 + row % 1500);
            else if (c == 6)
                column.appendDateTime(2459000 + row % 1500, (row * 37000) % 86400000);
            else if (c % 3 == 1 && row % 50 == 7)
                column.appendNull();
            else if (c % 3 == 1)
                column.appendDouble(double((row * 7919 + c * 31) % 100000) / 100.0);
            else if (c % 3 == 2)
                column.appendText(QStringLiteral("Nome %1").arg((row * 131 + c) % 5000).toStdString());
            else
                column.appendInteger((row * 17 + c) % 7);
        }
    return r;
}

void settle(QWidget *w)
{
    w->repaint();
    QApplication::processEvents();
}

struct Series
{
    std::vector<double> wall, cpu;
};

void timed(Series &s, const std::function<void()> &f)
{
    const double c0 = bench::cpuMs();
    QElapsedTimer t;
    t.start();
    f();
    s.wall.push_back(t.nsecsElapsed() / 1e6);
    s.cpu.push_back(bench::cpuMs() - c0);
}

void print(const char *what, const Series &grid, const Series &reference, const char *referenceName)
{
    std::printf("%-22s grid %8.1f ms (cpu %8.1f)   %-14s %8.1f ms (cpu %8.1f)   ratio %.2f (cpu %.2f)\n", what,
                bench::median(grid.wall), bench::median(grid.cpu), referenceName, bench::median(reference.wall),
                bench::median(reference.cpu), bench::pairedRatio(grid.wall, reference.wall),
                bench::pairedRatio(grid.cpu, reference.cpu));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int runs = 5;
    QString compare;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (QByteArray(argv[i]) == "--runs")
            runs = std::max(5, QByteArray(argv[i + 1]).toInt());
        else if (QByteArray(argv[i]) == "--compare")
            compare = QString::fromLocal8Bit(argv[i + 1]);
    }
    if (!compare.isEmpty()) {
        // The other build alone first, so that neither shares the machine with the other.
        QProcess before;
        before.setProcessEnvironment(bench::childEnvironment());
        before.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        before.start(compare, { QStringLiteral("--runs"), QString::number(runs) });
        before.waitForFinished(-1);
        std::printf("== before: %s\n%s\n== after: %s\n", qPrintable(compare),
                    before.readAllStandardOutput().constData(), qPrintable(QCoreApplication::applicationFilePath()));
        std::fflush(stdout);
    }

    Dataset data(QStringLiteral("qryBench"));
    data.openWith(table());
    DataSource source(&data);
    DatasetModel model(&source);

    // Footer reference: the sums straight from the stored rows.
    double storeSum = 0;
    {
        const RowStore::Column &c = data.store().column(data.fieldSlot(1));
        for (int r = 0; r < data.RecordCount(); ++r)
            storeSum += c.number(data.storeRow(r));
    }

    // Both views draw the same texts: paint once untimed so that neither pays for the first
    // use of the font and the style.
    {
        QTableView warm;
        warm.resize(1200, 700);
        warm.setModel(&model);
        warm.show();
        settle(&warm);
    }

    Series gridLoad, plainLoad, gridScroll, plainScroll, gridSortNum, proxySortNum, gridSortText,
        proxySortText;
    QString footerSum, footerCount;
    for (int run = 0; run < runs; ++run) {
        GridView grid;
        for (int c = 0; c < cols; ++c) {
            GridColumn *col = grid.addColumn(QStringLiteral("F%1").arg(c), QStringLiteral("Campo %1").arg(c),
                                             columnWidth);
            if (c == 0)
                col->summary = { GridSummary::Count, "#,#00 registros" };
            else if (c % 3 == 1)
                col->summary = { GridSummary::Sum, "#,##0.00" };
        }
        grid.setFooterVisible(true);
        grid.setNavigatorVisible(true);
        grid.resize(1200, 700);

        // The plain view shows the grid's cells: same column width and row height; the proxy
        // compares the same raw values the grid sorts by.
        QTableView plain;
        plain.horizontalHeader()->setDefaultSectionSize(columnWidth);
        plain.verticalHeader()->setDefaultSectionSize(
            static_cast<GridTreeView *>(grid.treeView())->gridDelegate()->rowHeight());
        plain.resize(1200, 700);
        QSortFilterProxyModel proxy;
        proxy.setSortRole(DatasetRoles::RawValueRole);

        auto gridSide = [&] {
            grid.show();
            settle(&grid);
            timed(gridLoad, [&] {
                grid.setModel(&model);
                settle(&grid);
            });
            footerSum = grid.footerText(QStringLiteral("F1"));
            footerCount = grid.footerText(QStringLiteral("F0"));
            timed(gridScroll, [&] {
                grid.treeView()->scrollToBottom();
                settle(&grid);
            });
            timed(gridSortNum, [&] {
                grid.sortBy(QStringLiteral("F1"));
                settle(&grid);
            });
            timed(gridSortText, [&] {
                grid.sortBy(QStringLiteral("F2"));
                settle(&grid);
            });
            grid.hide();
        };
        auto plainSide = [&] {
            plain.show();
            settle(&plain);
            timed(plainLoad, [&] {
                plain.setModel(&model);
                settle(&plain);
            });
            timed(plainScroll, [&] {
                plain.scrollToBottom();
                settle(&plain);
            });
            proxy.setSourceModel(&model);
            plain.setModel(&proxy);
            settle(&plain);
            timed(proxySortNum, [&] {
                proxy.sort(1, Qt::AscendingOrder);
                settle(&plain);
            });
            timed(proxySortText, [&] {
                proxy.sort(2, Qt::AscendingOrder);
                settle(&plain);
            });
            plain.hide();
        };
        bench::inTurn(run, { gridSide, plainSide });
    }

    std::printf("rows %d x cols %d, medians of %d paired runs; ratio: the median of the runs' own ratios\n", rows,
                cols, runs);
    print("first paint + footer", gridLoad, plainLoad, "plain view");
    print("scroll to the end", gridScroll, plainScroll, "plain view");
    print("sort by a number", gridSortNum, proxySortNum, "sort proxy");
    print("sort by a text", gridSortText, proxySortText, "sort proxy");
    // The grid's footer must show what the stored rows add up to.
    const QString storeSumText = FormatFloat(QStringLiteral("#,##0.00"), storeSum);
    const QString storeCountText = FormatFloat(QStringLiteral("#,#00 registros"), data.RecordCount());
    std::printf("footer F1 sum: %s (stored rows: %s), count: %s (stored rows: %s)%s\n", qPrintable(footerSum),
                qPrintable(storeSumText), qPrintable(footerCount), qPrintable(storeCountText),
                footerSum == storeSumText && footerCount == storeCountText ? "" : "   DIFFERENT");
    return footerSum == storeSumText && footerCount == storeCountText ? 0 : 1;
}
