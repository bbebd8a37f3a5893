// Grid against a plain QTableView over the same model: load with footer sums, sort, group,
// scroll to the end. Prints times and ratios; run offscreen (QT_QPA_PLATFORM=offscreen).
#include "platform/dataset/datasetroles.h"
#include "platform/grid/gridtreeview.h"
#include "platform/grid/gridview.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTreeView>

#include <cstdio>

namespace {

constexpr int rows = 100000;
constexpr int cols = 25;
constexpr int columnWidth = 90;

// Generated values with the dataset roles, computed on demand like a dataset's model.
class BenchModel : public QAbstractTableModel
{
public:
    // Reads only compute, like the grid's own dataset model they may run side by side.
    BenchModel() { setProperty(GridModel::ConcurrentReadsProperty, true); }
    int rowCount(const QModelIndex &p = {}) const override { return p.isValid() ? 0 : rows; }
    int columnCount(const QModelIndex &p = {}) const override { return p.isValid() ? 0 : cols; }
    QVariant raw(int r, int c) const
    {
        if (c == 0)
            return r;
        if (c % 3 == 1)
            return double((r * 7919 + c * 31) % 100000) / 100.0;
        if (c % 3 == 2)
            return QStringLiteral("Nome %1").arg((r * 131 + c) % 5000);
        return (r * 17 + c) % 7;
    }
    QVariant data(const QModelIndex &i, int role) const override
    {
        if (role == DatasetRoles::RawValueRole || role == Qt::EditRole)
            return raw(i.row(), i.column());
        if (role == Qt::DisplayRole)
            return raw(i.row(), i.column()).toString();
        return {};
    }
    QVariant headerData(int s, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Horizontal && (role == Qt::DisplayRole || role == DatasetRoles::FieldNameRole))
            return QStringLiteral("F%1").arg(s);
        return {};
    }
};

double ms(QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

void settle(QWidget *w)
{
    w->repaint();
    QApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    BenchModel model;
    QElapsedTimer t;

    GridView grid;
    for (int c = 0; c < cols; ++c) {
        GridColumn *col
            = grid.addColumn(QStringLiteral("F%1").arg(c), QStringLiteral("Campo %1").arg(c), columnWidth);
        if (c == 0)
            col->summary = { GridSummary::Count, "#,#00 registros" };
        else if (c % 3 == 1)
            col->summary = { GridSummary::Sum, "#,##0.00" };
    }

    // Both views draw the same texts: paint them once untimed so that neither pays for the
    // first use of the font and the style.
    {
        QTableView warm;
        warm.resize(1200, 700);
        warm.setModel(&model);
        warm.show();
        settle(&warm);
    }

    // The plain view shows the grid's cells: same column width and row height.
    QTableView plain;
    plain.horizontalHeader()->setDefaultSectionSize(columnWidth);
    plain.verticalHeader()->setDefaultSectionSize(
        static_cast<GridTreeView *>(grid.treeView())->gridDelegate()->rowHeight());
    plain.resize(1200, 700);
    plain.show();
    settle(&plain);
    t.start();
    plain.setModel(&model);
    settle(&plain);
    const double plainLoad = ms(t);
    t.restart();
    plain.scrollToBottom();
    settle(&plain);
    const double plainScroll = ms(t);
    t.restart();
    plain.setSortingEnabled(true); // QTableView sorts only through a proxy; time the proxy-less no-op
    plain.sortByColumn(1, Qt::AscendingOrder);
    settle(&plain);
    const double plainSort = ms(t);
    plain.hide(); // off screen, so that it is not painted again in the grid's time

    grid.setFooterVisible(true);
    grid.setNavigatorVisible(true);
    grid.resize(1200, 700);
    grid.show();
    settle(&grid);
    t.start();
    grid.setModel(&model);
    settle(&grid);
    const double gridLoad = ms(t);
    t.restart();
    grid.treeView()->scrollToBottom();
    settle(&grid);
    const double gridScroll = ms(t);
    t.restart();
    grid.sortBy("F2");
    settle(&grid);
    const double gridSort = ms(t);
    t.restart();
    grid.sortBy("F1");
    settle(&grid);
    const double gridSortNum = ms(t);
    t.restart();
    grid.groupBy("F3");
    settle(&grid);
    const double gridGroup = ms(t);
    t.restart();
    grid.expandAll();
    settle(&grid);
    const double gridExpand = ms(t);
    t.restart();
    grid.last();
    settle(&grid);
    const double gridLast = ms(t);

    std::printf("rows %d x cols %d\n", rows, cols);
    std::printf("load+footer   grid %8.1f ms   plain %8.1f ms   ratio %.2f\n", gridLoad, plainLoad,
                gridLoad / plainLoad);
    std::printf("scroll to end grid %8.1f ms   plain %8.1f ms   ratio %.2f\n", gridScroll, plainScroll,
                gridScroll / plainScroll);
    std::printf("sort text     grid %8.1f ms   plain (no proxy) %8.1f ms\n", gridSort, plainSort);
    std::printf("sort number   grid %8.1f ms\n", gridSortNum);
    std::printf("group         grid %8.1f ms\n", gridGroup);
    std::printf("expand groups grid %8.1f ms   go to last %8.1f ms\n", gridExpand, gridLast);
    std::printf("footer F1 sum: %s, count: %s\n", qPrintable(grid.footerText("F1")),
                qPrintable(grid.footerText("F0")));
    return 0;
}
