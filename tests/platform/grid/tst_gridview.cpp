/*
 * Exercises GridView against table models and Datasets. Each test builds columns with addColumn,
 * and detail levels where needed, then attaches data through setModel or setDataSource. It then
 * checks what the GridModel shows, the footer texts, the navigator and dataset cursor, or pixels
 * grabbed from the painted tree and header. makeModel and ordersModel build QStandardItemModel
 * sources that carry the dataset roles, and shownColumn reads one field's display texts in the
 * order the grid shows its rows. Most tests set columns and hooks before attaching the data, and
 * tests that click or grab pixels show the view and wait for it to be exposed first.
 */
#include "platform/dataset/dataset.h"
#include "platform/dataset/datasetroles.h"
#include "platform/dataset/datasource.h"
#include "platform/grid/grideditform.h"
#include "platform/grid/gridheader.h"
#include "platform/grid/gridlevel.h"
#include "platform/grid/gridview.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/formatting.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTreeView>
#include <QtTest>

namespace {

// A table model with the dataset roles: field names in the header, raw values per cell.
std::unique_ptr<QStandardItemModel> makeModel(const QStringList &fields, const QList<QVariantList> &rows)
{
    // Row and column counts are fixed up front so setItem can fill every cell; the model takes the
    // items created below.
    auto model = std::make_unique<QStandardItemModel>(int(rows.size()), int(fields.size()));
    for (int c = 0; c < fields.size(); ++c) {
        // The same name fills FieldNameRole and the display role; the grid's column captions
        // replace the display text, as columnsShowTextsAndAlignments checks.
        model->setHeaderData(c, Qt::Horizontal, fields.at(c), DatasetRoles::FieldNameRole);
        model->setHeaderData(c, Qt::Horizontal, fields.at(c), Qt::DisplayRole);
    }
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < fields.size(); ++c) {
            auto item = new QStandardItem;
            // QList::value returns an invalid QVariant when a row is shorter than the field list,
            // so short rows give null cells.
            const QVariant v = rows.at(r).value(c);
            item->setData(v, DatasetRoles::RawValueRole);
            // A null raw value gets an empty display text, while RawValueRole keeps the QVariant
            // unchanged, so 10.5 is stored as a double and shown as "10.5".
            item->setData(v.isNull() ? QString() : v.toString(), Qt::DisplayRole);
            model->setItem(r, c, item);
        }
    }
    return model;
}

// Five orders in two stores: LOJA "01" holds source rows 0, 1 and 4, and "02" holds rows 2 and 3.
// The customer Ana appears in both stores, so grouping and filtering have repeats, and VALOR sums
// to 1335.25.
std::unique_ptr<QStandardItemModel> ordersModel()
{
    return makeModel({ "LOJA", "ID", "CLIENTE", "VALOR", "QZ_STATUS" },
                     { { "01", 1, "Ana", 10.5, 0 },
                       { "01", 2, "Bruno", 20.0, 5 },
                       { "02", 3, "Carla", 30.25, 1 },
                       { "02", 4, "Ana", 40.0, 1 },
                       { "01", 5, "Davi", 1234.5, 0 } });
}

// shownRows gives source row numbers in shown order, after sort, filter and grouping, and
// displayText is indexed by source row and grid column.
QStringList shownColumn(GridView &view, const QString &field)
{
    QStringList out;
    const int c = view.gridModel()->columnOf(field);
    for (int r : view.gridModel()->shownRows())
        out << view.gridModel()->displayText(r, c);
    return out;
}

} // namespace

// Each private slot is a QtTest case; each _data slot feeds the test of the same name row by row
// through QFETCH.
class TestGridView : public QObject
{
    Q_OBJECT

private slots:
    void columnsShowTextsAndAlignments_data();
    void columnsShowTextsAndAlignments();
    void customDrawColourReachesTheCell();
    void footerFormats_data();
    void footerFormats();
    void sortFilterAndGroupChangeWhatIsShown();
    void detailLevelShowsOnlyItsMastersRows();
    void editFormPostsTheDetailDataset();
    void detachAndAttachKeepTheLayout();
    void navigatorMovesTheDatasetCursor();
    void failedLeaveKeepsGridAndDatasetTogether();
    void emptyTextAndHiddenColumns();
    void footerOfALongDatasetSkipsNulls();
    void nullsSortFirstInANumericColumn();
    void groupsNestAndKeepTheirRows();
    void headerShowsSortArrowAndKeepsTextClearOfFunnel();
    void reloadKeepsTheFocusedRecord();
};

// Each row gives a field, its caption, the expected header and cell alignments, and the first
// row's display text. Alignments are stored as int and compared with TextAlignmentRole read
// through toInt.
void TestGridView::columnsShowTextsAndAlignments_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("header");
    QTest::addColumn<int>("headerAlign");
    QTest::addColumn<int>("valueAlign");
    QTest::addColumn<QString>("firstValue");
    QTest::newRow("centred id") << "ID"
                                << "Pedido" << int(Qt::AlignCenter) << int(Qt::AlignCenter) << "1";
    QTest::newRow("right money") << "VALOR"
                                 << "Vr. Liquido" << int(Qt::AlignRight | Qt::AlignVCenter)
                                 << int(Qt::AlignRight | Qt::AlignVCenter) << "10.5";
    QTest::newRow("plain text") << "CLIENTE"
                                << "Nome" << int(Qt::AlignLeft | Qt::AlignVCenter)
                                << int(Qt::AlignLeft | Qt::AlignVCenter) << "Ana";
    // Order 1 has QZ_STATUS 0, and the image item listed with 0 carries "Efetuado"; with
    // showImageText on, that text is shown instead of the raw 0.
    QTest::newRow("image with text") << "QZ_STATUS"
                                     << "Status" << int(Qt::AlignLeft | Qt::AlignVCenter)
                                     << int(Qt::AlignLeft | Qt::AlignVCenter) << "Efetuado";
}

void TestGridView::columnsShowTextsAndAlignments()
{
    QFETCH(QString, field);
    QFETCH(QString, header);
    QFETCH(int, headerAlign);
    QFETCH(int, valueAlign);
    QFETCH(QString, firstValue);

    auto source = ordersModel();
    GridView view;
    QPixmap pm(16, 16);
    pm.fill(Qt::green);
    // Columns are added in an order unlike the source's (QZ_STATUS first, LOJA never), so columnOf
    // must find a field by name, not by its source position.
    GridColumn *status = view.addColumn("QZ_STATUS", "Status", 86);
    status->imageList = { QIcon(pm), QIcon(pm) };
    status->imageItems = { { 0, 0, "Efetuado" }, { 1, 1, "Pago" } };
    status->showImageText = true;
    // No width is given here; only QZ_STATUS's width of 86 is checked below.
    GridColumn *id = view.addColumn("ID", "Pedido");
    id->headerAlignment = Qt::AlignCenter;
    id->alignment = Qt::AlignCenter;
    view.addColumn("CLIENTE", "Nome", 224);
    GridColumn *valor = view.addColumn("VALOR", "Vr. Liquido", 80);
    valor->headerAlignment = Qt::AlignRight | Qt::AlignVCenter;
    valor->alignment = Qt::AlignRight | Qt::AlignVCenter;
    // setModel comes after every column setting, so the grid model is built with all of them in
    // place.
    view.setModel(source.get());

    GridModel *m = view.gridModel();
    const int c = m->columnOf(field);
    QVERIFY(c >= 0);
    QCOMPARE(m->headerData(c, Qt::Horizontal).toString(), header);
    QCOMPARE(m->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), headerAlign);
    const QModelIndex first = m->index(0, c);
    // The cell alignment is checked on the first row only.
    QCOMPARE(first.data(Qt::TextAlignmentRole).toInt(), valueAlign);
    QCOMPARE(first.data().toString(), firstValue);
    // This is checked in every data row, whatever field that row is about.
    QCOMPARE(view.columnWidth("QZ_STATUS"), 86);
    if (field == "QZ_STATUS")
        QVERIFY(!qvariant_cast<QIcon>(first.data(Qt::DecorationRole)).isNull());
}

void TestGridView::customDrawColourReachesTheCell()
{
    auto source = ordersModel();
    GridView view;
    view.addColumn("CLIENTE", "Nome", 200)->bold = true;
    view.addColumn("QZ_STATUS", "Status")->visible = false; // hidden, still read by the hook
    // The hook reads QZ_STATUS even though that column is hidden. Bruno's order (source row 1) has
    // status 5 and should be the only green row; every other row is painted red.
    view.onCustomDrawCell = [](GridCellDraw &cell) {
        if (cell.value("QZ_STATUS").toInt() == 5)
            cell.textColor = QColor(0, 128, 0);
        else
            cell.textColor = QColor(255, 0, 0);
    };
    view.setModel(source.get());
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // Grabs the viewport area of one source row's first cell and collects its pixel colours with
    // alpha masked off, so they can be compared with plain qRgb values.
    auto coloursIn = [&](int sourceRow) {
        QTreeView *tree = view.treeView();
        const QRect r = tree->visualRect(view.gridModel()->indexOfSourceRow(sourceRow, 0));
        const QImage img = tree->viewport()->grab(r).toImage();
        QSet<QRgb> colours;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                colours.insert(img.pixel(x, y) & 0xffffff);
        return colours;
    };
    view.setFocusedSourceRow(0); // keep the checked rows out of the selection
    const QSet<QRgb> bruno = coloursIn(1);
    const QSet<QRgb> carla = coloursIn(2);
    // Bruno's cell must hold the green text and none of the red, and Carla's the red; background
    // pixels are not checked.
    QVERIFY(bruno.contains(qRgb(0, 128, 0) & 0xffffff));
    QVERIFY(!bruno.contains(qRgb(255, 0, 0) & 0xffffff));
    QVERIFY(carla.contains(qRgb(255, 0, 0) & 0xffffff));
}

void TestGridView::footerFormats_data()
{
    // kind holds a GridSummary::Kind as an int. The expected strings use '.' for thousands and ','
    // for decimals.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QString>("expected");
    const QList<double> seven { 1, 1, 1, 1, 1, 1, 1 };
    // Seven rows counted: "#00" forces at least two digits, giving "07".
    QTest::newRow("count registros") << int(GridSummary::Count) << "#,#00 registros" << seven
                                     << "07 registros";
    // QList<double>(1234, 1.0) is 1234 copies of 1.0, so the count 1234 shows a thousands
    // separator as "1.234".
    QTest::newRow("count thousands") << int(GridSummary::Count) << "#,#00 registros"
                                     << QList<double>(1234, 1.0) << "1.234 registros";
    // 1000.5 + 234.255 = 1234.755, rounded to two places and grouped as "1.234,76".
    QTest::newRow("money") << int(GridSummary::Sum) << "#,##0.00" << QList<double> { 1000.5, 234.255 }
                           << "1.234,76";
    // The sum 7.25 loses its fraction under a format with no decimals and is padded to two digits.
    QTest::newRow("whole two digits") << int(GridSummary::Sum) << "#,#00" << QList<double> { 7.25 } << "07";
    // A doubled comma in the format still gives a single thousands separator.
    QTest::newRow("double comma") << int(GridSummary::Sum) << "#,,##0.00" << QList<double> { 1234.5 }
                                  << "1.234,50";
    // With an empty format, the sum 3 + 4 + 5.5 = 12.5 keeps only the decimals it needs and still
    // uses ',' for the decimal point.
    QTest::newRow("unformatted") << int(GridSummary::Sum) << "" << QList<double> { 3, 4, 5.5 } << "12,5";
    // With no rows the sum is zero, and it still goes through the format.
    QTest::newRow("empty list") << int(GridSummary::Sum) << "#,##0.00" << QList<double> {} << "0,00";
}

void TestGridView::footerFormats()
{
    QFETCH(int, kind);
    QFETCH(QString, format);
    QFETCH(QList<double>, values);
    QFETCH(QString, expected);
    // Each value becomes a one-cell row of the field V.
    QList<QVariantList> rows;
    for (double v : values)
        rows << QVariantList { v };
    auto source = makeModel({ "V" }, rows);
    GridView view;
    view.addColumn("V", "Valor")->summary = { GridSummary::Kind(kind), format };
    view.setFooterVisible(true);
    view.setModel(source.get());
    QCOMPARE(view.footerText("V"), expected);
}

void TestGridView::sortFilterAndGroupChangeWhatIsShown()
{
    auto source = ordersModel();
    GridView view;
    view.addColumn("LOJA", "Loja");
    view.addColumn("CLIENTE", "Nome");
    GridColumn *valor = view.addColumn("VALOR", "Valor");
    valor->summary = { GridSummary::Sum, "#,##0.00" };
    view.addColumn("ID", "Pedido")->summary = { GridSummary::Count, "#,#00 registros" };
    view.setModel(source.get());
    // Before any sort, rows show in source order.
    QCOMPARE(shownColumn(view, "CLIENTE"), (QStringList { "Ana", "Bruno", "Carla", "Ana", "Davi" }));

    // Descending by VALOR gives 1234.5 Davi, 40 Ana, 30.25 Carla, 20 Bruno, 10.5 Ana.
    view.sortBy("VALOR", Qt::DescendingOrder);
    QCOMPARE(shownColumn(view, "CLIENTE"), (QStringList { "Davi", "Ana", "Carla", "Bruno", "Ana" }));
    view.sortBy("CLIENTE", Qt::AscendingOrder); // ties keep the data's order
    // The two Anas show 10.5 before 40, which is their source order. The VALOR sort just before
    // had put 40 first, so a new sort does not build on the previous one.
    QCOMPARE(shownColumn(view, "VALOR"), (QStringList { "10.5", "40", "20", "30.25", "1234.5" }));

    // Store 02 leaves Ana 40.0 and Carla 30.25, so the footer sum 70.25 and the count 2 cover only
    // the filtered rows.
    view.setFilter("LOJA", { "02" });
    QCOMPARE(shownColumn(view, "CLIENTE"), (QStringList { "Ana", "Carla" }));
    QCOMPARE(view.footerText("VALOR"), QStringLiteral("70,25"));
    QCOMPARE(view.footerText("ID"), QStringLiteral("02 registros"));
    view.clearFilters();
    // With no filters the sum is 10.5 + 20 + 30.25 + 40 + 1234.5 = 1335.25.
    QCOMPARE(view.footerText("VALOR"), QStringLiteral("1.335,25"));

    // Grouping by LOJA removes it from the visible columns and gives two top-level group nodes,
    // store 01 with three rows and store 02 with two. The group text has the form caption : value
    // (count).
    view.groupBy("LOJA");
    QCOMPARE(view.groupedFields(), QStringList { "LOJA" });
    QVERIFY(!view.visibleFields().contains("LOJA"));
    GridModel *m = view.gridModel();
    QCOMPARE(m->rowCount(), 2);
    QCOMPARE(m->kind(m->index(0, 0)), GridModel::GroupNode);
    QCOMPARE(m->groupCount(m->index(0, 0)), 3);
    QCOMPARE(m->groupText(m->index(1, 0)), QStringLiteral("Loja : 02 (2)"));
    QCOMPARE(m->rowCount(m->index(1, 0)), 2);
    // Inside a group the sort still holds.
    QCOMPARE(shownColumn(view, "CLIENTE"), (QStringList { "Ana", "Bruno", "Davi", "Ana", "Carla" }));
    // Filtering to Ana while grouped updates the group counts (store 01 keeps one row) and the
    // footer: 10.5 + 40.0 = 50.50.
    view.setFilter("CLIENTE", { "Ana" });
    QCOMPARE(m->groupText(m->index(0, 0)), QStringLiteral("Loja : 01 (1)"));
    QCOMPARE(view.footerText("VALOR"), QStringLiteral("50,50"));
    // Ungrouping brings back flat data rows, with the Ana filter still applied, and LOJA returns
    // to the visible columns.
    view.ungroup("LOJA");
    QCOMPARE(m->kind(m->index(0, 0)), GridModel::DataNode);
    QVERIFY(view.visibleFields().contains("LOJA"));
}

void TestGridView::detailLevelShowsOnlyItsMastersRows()
{
    auto orders = ordersModel();
    // Detail rows joined on LOJA;ID to LOJA;CODIGO_ORCAMENTO. Order (01,1), source row 0, matches
    // "a" and "b", and order (02,3), source row 2, matches "c". The row (02,1) matches no order,
    // because order 1 is in store 01.
    auto moves
        = makeModel({ "LOJA", "CODIGO_ORCAMENTO", "OBS" },
                    { { "01", 1, "a" }, { "02", 1, "other store" }, { "01", 1, "b" }, { "02", 3, "c" } });
    GridView view;
    view.addColumn("LOJA", "Loja");
    view.addColumn("ID", "Pedido");
    GridLevel *level = view.addDetailLevel();
    level->addColumn("OBS", "Observações", 316)->editable = true;
    // The LOJA column is added to the level but hidden, so the nested grid shows only OBS.
    level->addColumn("LOJA")->visible = false;
    // The two field lists pair up by position across the semicolons: LOJA with LOJA, and ID with
    // CODIGO_ORCAMENTO.
    level->setRelation("LOJA;ID", "LOJA;CODIGO_ORCAMENTO");
    level->setModel(moves.get());
    view.setModel(orders.get());
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // A master row gets a detail button only when at least one detail row matches it.
    QVERIFY(view.hasDetailButton(0));
    QVERIFY(!view.hasDetailButton(1));
    QVERIFY(view.hasDetailButton(2));
    QVERIFY(!view.hasDetailButton(3)); // same ID in another store has none

    // Expanding row 0 gives a nested GridView that holds only that order's detail rows, in source
    // order.
    view.setDetailExpanded(0, true);
    GridView *nested = view.detailView(0);
    QVERIFY(nested);
    QCOMPARE(shownColumn(*nested, "OBS"), (QStringList { "a", "b" }));
    QCOMPARE(nested->visibleFields(), QStringList { "OBS" });

    // A double-click never expands a master row.
    view.setDetailExpanded(0, false);
    // Source row 2 has details, so if it stays collapsed after the double-click, double-clicking
    // does not expand. cellDoubleClicked must fire exactly once.
    const QModelIndex master = view.gridModel()->indexOfSourceRow(2, 1);
    QSignalSpy clicks(&view, &GridView::cellDoubleClicked);
    const QPoint at = view.treeView()->visualRect(master).center();
    QTest::mouseClick(view.treeView()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view.treeView()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(clicks.size(), 1);
    QVERIFY(!view.treeView()->isExpanded(master.siblingAtColumn(0)));
}

void TestGridView::editFormPostsTheDetailDataset()
{
    // Both detail rows belong to order (01,2), so master row 0 has no detail button and row 1 has
    // two detail rows.
    Dataset orders("orders");
    orders.openWith({ { { "LOJA", FieldType::String, 2 }, { "ID", FieldType::Integer } },
                      { { "01", qint64(1) }, { "01", qint64(2) } } });
    Dataset moves("moves");
    moves.openWith({ { { "LOJA", FieldType::String, 2 },
                       { "CODIGO_ORCAMENTO", FieldType::Integer },
                       { "OBS", FieldType::Memo } },
                     { { "01", qint64(2), "old note" }, { "01", qint64(2), "second" } } });
    int posted = 0;
    QString postedText;
    // Counts posts and records the OBS value seen at post time, to show that accepting the form
    // posts through the dataset.
    moves.AfterPost = [&](Dataset &d) {
        ++posted;
        postedText = d.FieldByName("OBS").AsString();
    };
    DataSource ordersSource(&orders);
    DataSource movesSource(&moves);

    GridView view;
    view.addColumn("ID", "Pedido");
    GridLevel *level = view.addDetailLevel();
    level->addColumn("OBS", "Observações")->editable = true;
    level->setRelation("LOJA;ID", "LOJA;CODIGO_ORCAMENTO");
    level->setDataSource(&movesSource);
    view.setDataSource(&ordersSource);
    view.resize(600, 400);
    view.show();

    QVERIFY(!view.hasDetailButton(0));
    view.setDetailExpanded(1, true);
    GridView *nested = view.detailView(1);
    QVERIFY(nested);
    // Nested row 1 is the "second" note, and the form starts with that text.
    GridEditForm *form = nested->openEditForm(1);
    QVERIFY(form);
    QCOMPARE(form->text(), QStringLiteral("second"));
    form->editor()->setPlainText("new note");
    form->accept();
    // QTRY_COMPARE lets the event loop run until the post is seen, so a post that happens after
    // accept returns also passes.
    QTRY_COMPARE(posted, 1);
    QCOMPARE(postedText, QStringLiteral("new note"));
    // After the post the dataset is back in Browse, and only row 1's OBS has changed.
    QCOMPARE(moves.State(), DatasetState::Browse);
    QCOMPARE(moves.valueAt(1, 2).toString(), QStringLiteral("new note"));
    QCOMPARE(moves.valueAt(0, 2).toString(), QStringLiteral("old note"));

    // Cancel changes nothing.
    GridView *again = view.detailView(1);
    QVERIFY(again);
    // Row 0 this time; reject must neither post nor write the edited text into the dataset.
    form = again->openEditForm(0);
    QVERIFY(form);
    form->editor()->setPlainText("dropped");
    form->reject();
    QCOMPARE(posted, 1);
    QCOMPARE(moves.valueAt(0, 2).toString(), QStringLiteral("old note"));
}

void TestGridView::detachAndAttachKeepTheLayout()
{
    auto source = ordersModel();
    GridView view;
    view.addColumn("LOJA", "Loja", 40);
    view.addColumn("ID", "Pedido", 60);
    view.addColumn("CLIENTE", "Nome", 200);
    view.addColumn("VALOR", "Valor", 80)->summary = { GridSummary::Sum, "#,##0.00" };
    view.setModel(source.get());
    // VALOR moves to the front and ID is hidden, which leaves the visible order VALOR, LOJA,
    // CLIENTE.
    view.moveColumn("VALOR", 0);
    view.setColumnWidth("CLIENTE", 150);
    view.setColumnVisible("ID", false);
    view.sortBy("VALOR", Qt::DescendingOrder);
    const QStringList before = view.visibleFields();
    QCOMPARE(before, (QStringList { "VALOR", "LOJA", "CLIENTE" }));

    int handled = 0;
    view.onCellDblClick = [&](int, const GridColumn *) {
        ++handled;
    };
    // The handler is saved, cleared while the view is detached, and restored afterwards, so the
    // double-click below shows that the restored handler runs exactly once.
    auto saved = view.onCellDblClick;
    // Detaching keeps the columns, order, widths and sort; with no rows the VALOR sum is 0,
    // formatted as "0,00".
    view.setModel(nullptr);
    view.onCellDblClick = nullptr;
    QCOMPARE(view.rowCount(), 0);
    QCOMPARE(view.footerText("VALOR"), QStringLiteral("0,00"));
    QCOMPARE(view.visibleFields(), before);

    // Reattaching the same model applies the kept descending VALOR sort again: Davi, with the
    // largest value, comes first, and the sum is again "1.335,25".
    view.setModel(source.get());
    view.onCellDblClick = saved;
    QCOMPARE(view.visibleFields(), before);
    QCOMPARE(view.columnWidth("CLIENTE"), 150);
    QCOMPARE(view.sortField(), QStringLiteral("VALOR"));
    QCOMPARE(shownColumn(view, "CLIENTE").first(), QStringLiteral("Davi"));
    QCOMPARE(view.footerText("VALOR"), QStringLiteral("1.335,25"));
    view.resize(500, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Targets source row 0 in grid column 2 (CLIENTE).
    const QModelIndex cell = view.gridModel()->indexOfSourceRow(0, 2);
    const QPoint at = view.treeView()->visualRect(cell).center();
    QTest::mouseClick(view.treeView()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view.treeView()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(handled, 1);
}

void TestGridView::navigatorMovesTheDatasetCursor()
{
    Dataset data("data");
    // Sorted by NOME, the shown order is a (source row 1), b (row 2), c (row 0), unlike the
    // dataset's own order.
    data.openWith({ { { "ID", FieldType::Integer }, { "NOME", FieldType::String, 20 } },
                    { { qint64(1), "c" }, { qint64(2), "a" }, { qint64(3), "b" } } });
    DataSource source(&data);
    GridView view;
    view.addColumn("ID", "Id");
    view.addColumn("NOME", "Nome");
    view.setNavigatorVisible(true);
    view.setDataSource(&source);
    view.sortBy("NOME");
    // first() goes to the first shown row, so the dataset's 1-based RecNo is 2, while the
    // navigator counts in shown order.
    view.first();
    QCOMPARE(data.RecNo(), 2); // "a"
    QCOMPARE(view.navigatorText(), QStringLiteral("Record 1 of 3"));
    view.next();
    QCOMPARE(data.FieldByName("NOME").AsString(), QStringLiteral("b"));
    // last() reaches "c", source row 0, which is shown last; prior() then returns to "b".
    view.last();
    QCOMPARE(data.FieldByName("NOME").AsString(), QStringLiteral("c"));
    QCOMPARE(view.navigatorText(), QStringLiteral("Record 3 of 3"));
    view.prior();
    QCOMPARE(data.FieldByName("NOME").AsString(), QStringLiteral("b"));

    // The grid follows the dataset's own moves.
    QSignalSpy focus(&view, &GridView::focusedRowChanged);
    // data.First() goes to source row 0 ("c"), which is shown last, so the focus must jump there
    // and the spy must see focusedRowChanged.
    data.First();
    QCOMPARE(view.focusedSourceRow(), 0);
    QVERIFY(!focus.isEmpty());
}

void TestGridView::failedLeaveKeepsGridAndDatasetTogether()
{
    Dataset data("data");
    data.openWith({ { { "ID", FieldType::Integer }, { "NOME", FieldType::String, 20 } },
                    { { qint64(1), "a" }, { qint64(2), "b" }, { qint64(3), "c" } } });
    bool refuse = true;
    // While refuse is true, AfterPost throws EAbort, so any move that posts the pending edit
    // fails.
    data.AfterPost = [&](Dataset &) {
        if (refuse)
            throw EAbort();
    };
    DataSource source(&data);
    GridView view;
    view.addColumn("ID", "Id");
    view.addColumn("NOME", "Nome");
    view.setDataSource(&source);
    view.first();
    // The edit on row 0 is still pending, so next() has to post it before leaving the row.
    data.Edit();
    data.FieldByName("NOME").setAsString("x");

    // Leaving the edited row fails in its save: both stay on the first row.
    QVERIFY_THROWS_EXCEPTION(EAbort, view.next());
    // Neither side moves: the dataset stays on row 0 and the grid keeps source row 0 focused.
    QCOMPARE(data.currentRow(), 0);
    QCOMPARE(view.focusedSourceRow(), 0);

    // And the next move still moves the dataset.
    refuse = false;
    // With refuse cleared, last() posts the edit, and both the dataset and the grid land on row 2.
    view.last();
    QCOMPARE(data.currentRow(), 2);
    QCOMPARE(view.focusedSourceRow(), 2);
}

void TestGridView::emptyTextAndHiddenColumns()
{
    GridView view;
    // The default text, before any setEmptyText call.
    QCOMPARE(view.emptyText(), QStringLiteral("No data to display"));
    view.setEmptyText("Não há dados");
    QCOMPARE(view.emptyText(), QStringLiteral("Não há dados"));
    view.addColumn("A", "A");
    view.addColumn("B", "B")->visible = false;
    // The model has both fields but no rows.
    auto source = makeModel({ "A", "B" }, {});
    view.setModel(source.get());
    QCOMPARE(view.visibleFields(), QStringList { "A" });
    QCOMPARE(view.rowCount(), 0);
    // Once shown, B follows A, as the columns were declared.
    view.setColumnVisible("B", true);
    QCOMPARE(view.visibleFields(), (QStringList { "A", "B" }));
}

void TestGridView::footerOfALongDatasetSkipsNulls()
{
    // Enough rows for the sums to be split into runs; every seventh value is null.
    constexpr int rows = 50000;
    // r % 7 == 3 makes rows 3, 10, 17 and so on null. The other values cycle as (r % 1000) * 0.25,
    // and expected and values add up only the non-null rows.
    ResultSet result;
    result.columns = { { "ID", FieldType::Integer }, { "VALOR", FieldType::Double } };
    double expected = 0;
    int values = 0;
    for (int r = 0; r < rows; ++r) {
        const bool null = r % 7 == 3;
        const double v = (r % 1000) * 0.25;
        result.rows.append({ qint64(r + 1), null ? QVariant() : QVariant(v) });
        if (!null) {
            expected += v;
            ++values;
        }
    }
    Dataset data("long");
    data.openWith(result);
    DataSource source(&data);
    GridView view;
    view.addColumn("ID", "Id")->summary = { GridSummary::Count, "#,#00 registros" };
    // A Count on VALOR skips the nulls, so it equals values, printed with "0" and no separators.
    view.addColumn("VALOR", "Valor")->summary = { GridSummary::Count, "0" };
    view.addColumn("TOTAL", "Total"); // no such field: no footer, no harm
    view.setFooterVisible(true);
    view.setDataSource(&source);

    // The ID count covers all 50000 rows.
    QCOMPARE(view.footerText("ID"), QStringLiteral("50.000 registros"));
    QCOMPARE(view.footerText("VALOR"), QString::number(values));
    // The summary of a live column is switched to Sum, and columnsChanged is called so the footer
    // is computed again.
    view.columnByField("VALOR")->summary = { GridSummary::Sum, "0.00" };
    view.columnsChanged();
    // The expected text goes through the same FormatFloat, so both sides round alike.
    const QString sum = FormatFloat("0.00", expected);
    QCOMPARE(view.footerText("VALOR"), sum);
    // Sorting must leave the sum unchanged.
    view.sortBy("VALOR", Qt::DescendingOrder);
    QCOMPARE(view.footerText("VALOR"), sum);

    // An edit through the dataset reaches the footer.
    data.setValueAt(1, 1, 1000000.0);
    data.Post();
    QCOMPARE(view.footerText("VALOR"), FormatFloat("0.00", expected - 0.25 + 1000000.0));
}

void TestGridView::nullsSortFirstInANumericColumn()
{
    Dataset data("data");
    // QTD holds 10, null, 9 and 100 for IDs 1 to 4.
    data.openWith({ { { "ID", FieldType::Integer }, { "QTD", FieldType::Integer } },
                    { { qint64(1), qint64(10) },
                      { qint64(2), QVariant() },
                      { qint64(3), qint64(9) },
                      { qint64(4), qint64(100) } } });
    DataSource source(&data);
    GridView view;
    view.addColumn("ID", "Id");
    view.addColumn("QTD", "Qtd")->summary = { GridSummary::Count, "0" };
    view.setDataSource(&source);
    // Ascending puts the null first, then 9 (ID 3), 10 (ID 1) and 100 (ID 4); descending reverses
    // this, so the null comes last.
    view.sortBy("QTD");
    QCOMPARE(shownColumn(view, "ID"), (QStringList { "2", "3", "1", "4" }));
    view.sortBy("QTD", Qt::DescendingOrder);
    QCOMPARE(shownColumn(view, "ID"), (QStringList { "4", "1", "3", "2" }));
    // The count skips the null: three of the four rows.
    QCOMPARE(view.footerText("QTD"), QStringLiteral("3"));
}

void TestGridView::groupsNestAndKeepTheirRows()
{
    auto orders = ordersModel();
    // Detail rows for order (01,1), source row 0, and order (02,4), source row 3.
    auto moves = makeModel({ "LOJA", "CODIGO_ORCAMENTO", "OBS" }, { { "01", 1, "a" }, { "02", 4, "b" } });
    GridView view;
    view.addColumn("LOJA", "Loja");
    view.addColumn("CLIENTE", "Nome");
    view.addColumn("ID", "Pedido");
    GridLevel *level = view.addDetailLevel();
    level->addColumn("OBS", "Obs");
    level->setRelation("LOJA;ID", "LOJA;CODIGO_ORCAMENTO");
    level->setModel(moves.get());
    view.setModel(orders.get());
    GridModel *m = view.gridModel();
    // The tester checks GridModel's index, parent and row counts through every regrouping below
    // and reports failures through QtTest.
    QAbstractItemModelTester tester(m, QAbstractItemModelTester::FailureReportingMode::QtTest);

    view.groupBy("LOJA");
    view.groupBy("CLIENTE");
    // Customer groups stay in ascending value order (Ana, Bruno, Davi) even though ID is sorted
    // descending; each customer group here holds a single row.
    view.sortBy("ID", Qt::DescendingOrder);
    // 01: Ana (1), Bruno (2), Davi (5); 02: Ana (4), Carla (3).
    QCOMPARE(m->rowCount(), 2);
    const QModelIndex loja01 = m->index(0, 0);
    QCOMPARE(m->groupCount(loja01), 3);
    QCOMPARE(m->rowCount(loja01), 3);
    // The CLIENTE groups sit one level under the LOJA groups, so their groupLevel is 1.
    const QModelIndex ana01 = m->index(0, 0, loja01);
    QCOMPARE(m->kind(ana01), GridModel::GroupNode);
    QCOMPARE(m->groupLevel(ana01), 1);
    QCOMPARE(m->groupText(ana01), QStringLiteral("Nome : Ana (1)"));
    QCOMPARE(m->groupText(m->index(1, 0, m->index(1, 0))), QStringLiteral("Nome : Carla (1)"));
    // Shown order walks the groups depth first: 01/Ana 1, Bruno 2, Davi 5, then 02/Ana 4, Carla 3.
    QCOMPARE(shownColumn(view, "ID"), (QStringList { "1", "2", "5", "4", "3" }));

    // Each data row sits under its own groups, and only rows with details have one.
    for (int row = 0; row < 5; ++row) {
        // Grid column 2 is ID, and columns 1 and 0 are CLIENTE and LOJA, whose texts must appear
        // in the parent and grandparent group texts.
        const QModelIndex i = m->indexOfSourceRow(row, 2);
        QVERIFY(i.isValid());
        QCOMPARE(m->sourceRow(i), row);
        QCOMPARE(m->kind(i), GridModel::DataNode);
        QCOMPARE(i.parent().parent().parent(), QModelIndex());
        QVERIFY(m->groupText(i.parent()).contains(m->displayText(row, 1)));
        QVERIFY(m->groupText(i.parent().parent()).contains(m->displayText(row, 0)));
        // Only source rows 0 and 3 match a detail row.
        QCOMPARE(view.hasDetailButton(row), row == 0 || row == 3);
    }
    // The detail node is the first child of data row 3 and reports that master's source row.
    const QModelIndex detail = m->index(0, 0, m->indexOfSourceRow(3, 0));
    QCOMPARE(m->kind(detail), GridModel::DetailNode);
    QCOMPARE(m->sourceRow(detail), 3);
    QCOMPARE(detail.parent(), m->indexOfSourceRow(3, 0));

    // Only Ana is left, so store 02 has a single customer group.
    view.setFilter("CLIENTE", { "Ana" });
    QCOMPARE(m->groupCount(m->index(1, 0)), 1);
    view.ungroup("LOJA");
    view.ungroup("CLIENTE");
    // With both groupings removed and the filter still on, the two Ana rows sit at the top level.
    QCOMPARE(m->rowCount(), 2);
    QCOMPARE(m->parent(m->indexOfSourceRow(3, 1)), QModelIndex());
}

namespace {
// Dark pixels (text, arrow) in the columns [x0, x1] of a header picture.
int darkPixels(const QImage &image, int x0, int x1)
{
    // A pixel counts as dark only when all three channels are below 110, so a blue funnel does not
    // count. x0 is clamped to 0 and x1 to the image width.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = qMax(0, x0); x <= x1 && x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() < 110 && c.green() < 110 && c.blue() < 110)
                ++count;
        }
    return count;
}
} // namespace

// The sorted column draws its arrow; a right-aligned caption stays clear of the filter funnel.
void TestGridView::headerShowsSortArrowAndKeepsTextClearOfFunnel()
{
    auto source = ordersModel();
    GridView view;
    view.addColumn("ID", "Pedido", 90);
    GridColumn *valor = view.addColumn("VALOR", "Desconto", 100);
    valor->headerAlignment = Qt::AlignRight | Qt::AlignVCenter;
    view.setModel(source.get());
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    GridHeader *header = view.header();
    // processEvents lets pending repaints finish before the header is grabbed.
    const auto shot = [&] {
        QCoreApplication::processEvents();
        return header->grab().toImage();
    };
    // The right edge of section 0 is read once, before any sort, and used for all three shots.
    const int idRight = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;

    const QImage unsorted = shot();
    view.sortBy("ID", Qt::DescendingOrder);
    const QImage sorted = shot();
    // Right of the short caption "Pedido", where only an arrow can be.
    QCOMPARE(darkPixels(unsorted, idRight - 28, idRight - 16), 0);
    QVERIFY(darkPixels(sorted, idRight - 28, idRight - 16) > 4);
    // Clearing the sort must remove the arrow again.
    view.clearSort();
    QCOMPARE(darkPixels(shot(), idRight - 28, idRight - 16), 0);

    // Filtering VALOR draws its funnel in the last 16 pixels of the section, and the right-aligned
    // caption must end to the left of that band.
    view.setFilter("VALOR", { "10.5" });
    const int valorRight = header->sectionViewportPosition(1) + header->sectionSize(1) - 1;
    const QImage filtered = shot();
    // The funnel is blue, the caption dark: no caption under the funnel...
    QCOMPARE(darkPixels(filtered, valorRight - 15, valorRight), 0);
    // ...and the caption still there, whole.
    QVERIFY(darkPixels(filtered, valorRight - 90, valorRight - 16) > 20);
    // "Desconto" is narrower than the section minus the funnel band and 8 more pixels. It
    // therefore fits without clipping, and the count above measures where the caption sits, not
    // whether it was cut.
    QVERIFY(header->fontMetrics().horizontalAdvance(QStringLiteral("Desconto")) < 100 - 16 - 8);
}

// Rows read again focus the record that had the focus while it is still shown, else the first
// row shown, and put the dataset's cursor on it; without key fields the first row shown.
void TestGridView::reloadKeepsTheFocusedRecord()
{
    Dataset ds;
    ds.addField("ID", FieldType::Integer);
    ds.addField("NOME", FieldType::String, 20);
    // Builds a ResultSet of the given IDs, each with the name "nome <id>".
    const auto rows = [](const QList<int> &ids) {
        ResultSet r;
        r.columns = { { "ID", FieldType::Integer, 0 }, { "NOME", FieldType::String, 20 } };
        for (int id : ids)
            r.rows.append({ id, QStringLiteral("nome %1").arg(id) });
        return r;
    };
    // The dataset order is 5 down to 1, and the grid shows the rows ascending by ID.
    ds.openWith(rows({ 5, 4, 3, 2, 1 }));
    DataSource source(&ds);
    GridView view;
    view.addColumn("ID", "Pedido");
    view.addColumn("NOME", "Nome");
    view.setKeyFieldNames({ "ID" });
    view.sortBy("ID", Qt::AscendingOrder);
    view.setDataSource(&source);
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const auto focusedId = [&] {
        return view.gridModel()->fieldValue(view.focusedSourceRow(), "ID").toInt();
    };

    QCOMPARE(focusedId(), 1); // first shown, though the dataset's first row is 5
    QCOMPARE(ds.FieldByName("ID").AsInteger(), qint64(1));

    // Shown position 2 is ID 3, and focusing it moves the dataset cursor there as well.
    view.setFocusedSourceRow(view.gridModel()->shownRows()[2]);
    QCOMPARE(ds.FieldByName("ID").AsInteger(), qint64(3));
    ds.Close();
    // ID 3 is still present and, sorted 1 to 6, again sits at shown position 2.
    ds.openWith(rows({ 6, 5, 4, 3, 2, 1 }));
    QCOMPARE(focusedId(), 3);
    QCOMPARE(ds.FieldByName("ID").AsInteger(), qint64(3));
    QCOMPARE(view.gridModel()->shownPosition(view.focusedSourceRow()), 2);

    ds.Close();
    // ID 3 is gone, so the focus falls to the first shown row, ID 2 (the rows show as 2, 4, 5, 6).
    ds.openWith(rows({ 6, 5, 4, 2 }));
    QCOMPARE(focusedId(), 2);
    QCOMPARE(ds.FieldByName("ID").AsInteger(), qint64(2));

    // Without key fields, focusing shown position 3 (ID 6) does not survive the reopen, and the
    // focus returns to ID 2, the first shown row.
    view.setKeyFieldNames({});
    view.setFocusedSourceRow(view.gridModel()->shownRows()[3]);
    ds.Close();
    ds.openWith(rows({ 6, 5, 4, 2 }));
    QCOMPARE(focusedId(), 2);
}

QTEST_MAIN(TestGridView)
#include "tst_gridview.moc"
