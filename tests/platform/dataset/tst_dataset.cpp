#include "tablefixture.h"

#include "platform/dataset/datasource.h"
#include "platform/rtl/exception.h"

#include <QSignalSpy>
#include <QtTest>

// The in-memory dataset: fields, cursor, states, events, filter and calculated fields.
class TestDataset : public QObject
{
    Q_OBJECT

private slots:
    void fieldsComeFromTheResult();
    void secondColumnOfANameGetsASuffix();
    void persistentFieldsKeepTheirSettings();
    void persistentFieldMissingFromResultRaises();
    void typedAccess();
    void displayText_data();
    void displayText();
    void cursorMoves();
    void emptyDatasetIsAtBothEnds();
    void locate();
    void editPostAndCancel();
    void settingAFieldOutsideEditRaises();
    void textIsCutToTheColumnSize();
    void appendInsertAndCancel();
    void handlerContract_data();
    void handlerContract();
    void afterPostExceptionLeavesRowPosted();
    void postWithoutChangeHandsNothingOn();
    void updateCarriesOnlyChangedColumns();
    void insertAndDelete();
    void movingToAnotherRowPostsThePendingEdit();
    void closeAndRefreshDropThePendingEdit();
    void refreshKeepsThePosition();
    void refreshFindsTheRowByKey();
    void resultThatDoesNotFitTheFieldsChangesNothing_data();
    void resultThatDoesNotFitTheFieldsChangesNothing();
    void localFilter();
    void badFilterRaises();
    void calculatedFields();
    void storedColumnsOpenAsFields();
    void dataSourceHearsChanges();
    void destroyedDatasetLeavesSourceEmpty();
};

void TestDataset::fieldsComeFromTheResult()
{
    TableDataset ds(ordersTable());
    QVERIFY(!ds.Active());
    ds.Open();
    QVERIFY(ds.Active());
    QCOMPARE(ds.State(), DatasetState::Browse);
    QCOMPARE(ds.FieldCount(), 6);
    QCOMPARE(ds.fieldNames(), QStringList({ "LOJA", "ID", "CLIENTE", "VALOR", "DATA", "VEND" }));
    QCOMPARE(ds.FieldByName("loja").DataType(), FieldType::String);
    QCOMPARE(ds.FieldByName("LOJA").Size(), 2);
    QCOMPARE(ds.FieldByName("ID").DataType(), FieldType::Integer);
    QCOMPARE(ds.FieldByName("VALOR").DisplayLabel(), QStringLiteral("VALOR")); // no caption: the name
    QCOMPARE(ds.RecordCount(), 4);
    QVERIFY_THROWS_EXCEPTION(Exception, ds.FieldByName("NADA"));
    QVERIFY(!ds.FindField("NADA"));
}

void TestDataset::secondColumnOfANameGetsASuffix()
{
    ResultSet r;
    r.columns = { { "LOJA", FieldType::String, 2 },
                  { "ID", FieldType::Integer, 0 },
                  { "LOJA", FieldType::String, 2 },
                  { "LOJA", FieldType::String, 2 },
                  { "NOME", FieldType::String, 40 } };
    r.rows = { { QString("01"), qint64(5), QString("03"), QString("04"), QString("x") } };
    TableDataset ds(r);
    ds.Open();
    QCOMPARE(ds.fieldNames(), QStringList({ "LOJA", "ID", "LOJA_1", "LOJA_2", "NOME" }));
    QCOMPARE(ds.FieldByName("LOJA").AsString(), QStringLiteral("01"));
    QCOMPARE(ds.FieldByName("LOJA_1").AsString(), QStringLiteral("03"));
    QCOMPARE(ds.FieldByName("LOJA_2").AsString(), QStringLiteral("04"));
}

void TestDataset::persistentFieldsKeepTheirSettings()
{
    TableDataset ds(ordersTable());
    Field &valor = ds.addField("VALOR", FieldType::Double);
    valor.setDisplayFormat("#,##0.00");
    valor.setDisplayLabel("Valor");
    Field &id = ds.addField("ID", FieldType::Integer);
    id.setAlignment(Qt::AlignCenter);
    id.setRequired(true);
    ds.Open();
    // Defined fields first, in their order, then the other columns.
    QCOMPARE(ds.fieldNames(), QStringList({ "VALOR", "ID", "LOJA", "CLIENTE", "DATA", "VEND" }));
    QCOMPARE(&ds.FieldByName("VALOR"), &valor);
    QCOMPARE(valor.DisplayText(), QStringLiteral("1.234,50"));
    QCOMPARE(id.Alignment(), Qt::Alignment(Qt::AlignCenter));
    QVERIFY(id.Required());
    ds.Close();
    ds.Open();
    QCOMPARE(&ds.FieldByName("VALOR"), &valor);
    QCOMPARE(ds.FieldByName("VALOR").DisplayLabel(), QStringLiteral("Valor"));
}

void TestDataset::persistentFieldMissingFromResultRaises()
{
    TableDataset ds(ordersTable());
    ds.addField("QZ_OBS_RAPIDA", FieldType::String, 60);
    QVERIFY_THROWS_EXCEPTION(Exception, ds.Open());
    QVERIFY(!ds.Active());
    QVERIFY(ds.FindField("QZ_OBS_RAPIDA")); // the definition stays
}

void TestDataset::typedAccess()
{
    TableDataset ds(ordersTable());
    ds.Open();
    QCOMPARE(ds.FieldByName("ID").AsInteger(), 10);
    QCOMPARE(ds.FieldByName("ID").AsString(), QStringLiteral("10"));
    QCOMPARE(ds.FieldByName("VALOR").AsFloat(), 1234.5);
    QCOMPARE(ds.FieldByName("VALOR").AsString(), QStringLiteral("1234,5"));
    QCOMPARE(ds.FieldByName("DATA").AsDateTime(), QDateTime(QDate(2026, 1, 5), QTime(10, 30)));
    QCOMPARE(ds.FieldByName("LOJA").AsInteger(), 1); // a numeric text reads as a number
    QVERIFY_THROWS_EXCEPTION(Exception, ds.FieldByName("CLIENTE").AsInteger());
    ds.Last();
    QVERIFY(ds.FieldByName("VEND").IsNull());
    QCOMPARE(ds.FieldByName("VEND").AsString(), QString());
    QCOMPARE(ds.FieldByName("DATA").AsDateTime(), QDateTime());
    ds.Edit();
    ds.FieldByName("VALOR").setAsString("12,5");
    QCOMPARE(ds.FieldByName("VALOR").AsFloat(), 12.5);
    ds.FieldByName("ID").setAsString("77");
    QCOMPARE(ds.FieldByName("ID").Value(), QVariant(qint64(77)));
    QVERIFY_THROWS_EXCEPTION(Exception, ds.FieldByName("ID").setAsString("sete"));
    ds.FieldByName("DATA").setAsDate(QDate(2026, 2, 1));
    QCOMPARE(ds.FieldByName("DATA").AsDateTime(), QDateTime(QDate(2026, 2, 1), QTime(0, 0)));
    ds.FieldByName("VEND").setAsString(QString());
    QVERIFY(!ds.FieldByName("VEND").IsNull()); // an empty text stays an empty text
    ds.FieldByName("VEND").Clear();
    QVERIFY(ds.FieldByName("VEND").IsNull());
}

void TestDataset::displayText_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");
    QTest::newRow("money") << 0 << "VALOR"
                           << "#,##0.00"
                           << "1.234,50";
    QTest::newRow("general number") << 0 << "VALOR"
                                    << ""
                                    << "1234,5";
    QTest::newRow("null") << 2 << "VALOR"
                          << "#,##0.00"
                          << "";
    QTest::newRow("date and time") << 0 << "DATA"
                                   << ""
                                   << "05/01/2026 10:30:00";
    QTest::newRow("midnight shows the date alone") << 1 << "DATA"
                                                   << ""
                                                   << "06/01/2026";
    QTest::newRow("date format") << 0 << "DATA"
                                 << "dd/mm/yyyy"
                                 << "05/01/2026";
    QTest::newRow("integer with pattern") << 0 << "ID"
                                          << "#,#00"
                                          << "10";
    QTest::newRow("text") << 1 << "CLIENTE"
                          << ""
                          << "Bruno D'Avila";
}

void TestDataset::displayText()
{
    QFETCH(int, row);
    QFETCH(QString, field);
    QFETCH(QString, format);
    QFETCH(QString, expected);
    TableDataset ds(ordersTable());
    ds.Open();
    ds.FieldByName(field).setDisplayFormat(format);
    ds.setCurrentRow(row);
    QCOMPARE(ds.FieldByName(field).DisplayText(), expected);
}

void TestDataset::cursorMoves()
{
    TableDataset ds(ordersTable());
    ds.Open();
    QVERIFY(ds.Bof());
    QVERIFY(!ds.Eof());
    QCOMPARE(ds.RecNo(), 1);
    QStringList seen;
    while (!ds.Eof()) {
        seen << ds.FieldByName("CLIENTE").AsString();
        ds.Next();
    }
    QCOMPARE(seen.size(), 4);
    QCOMPARE(seen.last(), QStringLiteral("Davi Rocha"));
    QCOMPARE(ds.RecNo(), 4); // Eof leaves the cursor on the last row
    ds.Prior();
    QCOMPARE(ds.RecNo(), 3);
    QVERIFY(!ds.Eof());
    ds.First();
    ds.Prior();
    QVERIFY(ds.Bof());
    QCOMPARE(ds.RecNo(), 1);
    ds.Last();
    QVERIFY(ds.Eof());
    QCOMPARE(ds.FieldByName("ID").AsInteger(), 12);
    ds.MoveBy(-2);
    QCOMPARE(ds.RecNo(), 2);
}

void TestDataset::emptyDatasetIsAtBothEnds()
{
    ResultSet r = ordersTable();
    r.rows.clear();
    TableDataset ds(r);
    ds.Open();
    QVERIFY(ds.Eof());
    QVERIFY(ds.Bof());
    QVERIFY(ds.IsEmpty());
    QCOMPARE(ds.RecNo(), 0);
    QVERIFY(ds.FieldByName("ID").IsNull());
    QVERIFY_THROWS_EXCEPTION(Exception, ds.Delete());
    ds.Edit(); // editing an empty dataset starts a new row
    QCOMPARE(ds.State(), DatasetState::Insert);
}

void TestDataset::locate()
{
    TableDataset ds(ordersTable());
    ds.Open();
    QVERIFY(ds.Locate("LOJA;ID", QVariantList { "02", 10 }));
    QCOMPARE(ds.FieldByName("CLIENTE").AsString(), QStringLiteral("Carla Lima"));
    QVERIFY(!ds.Locate("LOJA;ID", QVariantList { "03", 10 }));
    QCOMPARE(ds.FieldByName("CLIENTE").AsString(), QStringLiteral("Carla Lima")); // not moved
    QVERIFY(ds.Locate("CLIENTE", "bruno d'avila", Dataset::LocateCaseInsensitive));
    QCOMPARE(ds.RecNo(), 2);
    QVERIFY(ds.Locate("CLIENTE", "Davi", Dataset::LocatePartialKey));
    QCOMPARE(ds.RecNo(), 4);
    QVERIFY(ds.Locate("VEND", "01")); // trailing blanks are not significant
    QCOMPARE(ds.RecNo(), 1);
    QVERIFY(ds.Locate("VEND", QVariant()));
    QCOMPARE(ds.RecNo(), 4);
}

void TestDataset::editPostAndCancel()
{
    TableDataset ds(ordersTable());
    ds.Open();
    ds.Edit();
    QCOMPARE(ds.State(), DatasetState::Edit);
    ds.FieldByName("CLIENTE").setAsString("Ana S.");
    QVERIFY(ds.Modified());
    QCOMPARE(ds.FieldByName("CLIENTE").AsString(), QStringLiteral("Ana S."));
    QCOMPARE(ds.FieldByName("CLIENTE").OldValue().toString(), QStringLiteral("Ana Souza"));
    ds.Cancel();
    QCOMPARE(ds.State(), DatasetState::Browse);
    QCOMPARE(ds.FieldByName("CLIENTE").AsString(), QStringLiteral("Ana Souza"));
    QVERIFY(ds.changes.isEmpty());
    ds.Edit();
    ds.FieldByName("CLIENTE").setAsString("Ana S.");
    ds.Post();
    QCOMPARE(ds.State(), DatasetState::Browse);
    QCOMPARE(ds.FieldByName("CLIENTE").AsString(), QStringLiteral("Ana S."));
    QCOMPARE(ds.changes.size(), 1);
}

void TestDataset::textIsCutToTheColumnSize()
{
    TableDataset ds(ordersTable());
    ds.Open();
    ds.Edit();
    ds.FieldByName("LOJA").setAsString("0123");
    ds.FieldByName("VEND").setAsString("12");
    ds.Post();
    QCOMPARE(ds.FieldByName("LOJA").AsString(), QStringLiteral("01"));
    QCOMPARE(ds.FieldByName("VEND").AsString(), QStringLiteral("12"));
    // "0123" cut to "01" is no change at all: only the seller goes out.
    QCOMPARE(ds.changes.last().values.size(), 1);
    QCOMPARE(ds.changes.last().values.first().name, QStringLiteral("VEND"));
}

void TestDataset::settingAFieldOutsideEditRaises()
{
    TableDataset ds(ordersTable());
    QVERIFY_THROWS_EXCEPTION(Exception, ds.First());
    ds.Open();
    QVERIFY_THROWS_EXCEPTION(Exception, ds.FieldByName("CLIENTE").setAsString("x"));
    QCOMPARE(ds.FieldByName("CLIENTE").AsString(), QStringLiteral("Ana Souza"));
    ds.Edit();
    ds.FieldByName("ID").setReadOnly(true);
    QVERIFY_THROWS_EXCEPTION(Exception, ds.FieldByName("ID").setAsInteger(3));
}

void TestDataset::appendInsertAndCancel()
{
    TableDataset ds(ordersTable());
    ds.Open();
    ds.setCurrentRow(1);
    ds.Insert();
    QCOMPARE(ds.State(), DatasetState::Insert);
    QCOMPARE(ds.RecNo(), 2); // before the row that was current
    QCOMPARE(ds.RecordCount(), 5);
    QVERIFY(ds.FieldByName("ID").IsNull());
    ds.Cancel();
    QCOMPARE(ds.RecordCount(), 4);
    QCOMPARE(ds.FieldByName("CLIENTE").AsString(), QStringLiteral("Bruno D'Avila"));
    ds.Append();
    QCOMPARE(ds.RecNo(), 5);
    ds.FieldByName("LOJA").setAsString("03");
    ds.FieldByName("ID").setAsInteger(1);
    ds.Post();
    QCOMPARE(ds.RecordCount(), 5);
    ds.Last();
    QCOMPARE(ds.FieldByName("LOJA").AsString(), QStringLiteral("03"));
}

void TestDataset::handlerContract_data()
{
    QTest::addColumn<QString>("handler");
    QTest::addColumn<bool>("silent");
    QTest::newRow("before post, error") << "BeforePost" << false;
    QTest::newRow("before post, silent abort") << "BeforePost" << true;
    QTest::newRow("before post of a new row") << "BeforePostInsert" << false;
    QTest::newRow("before delete, error") << "BeforeDelete" << false;
    QTest::newRow("before delete, silent abort") << "BeforeDelete" << true;
}

// An exception in a before-post or before-delete handler cancels the operation, reaches the
// caller and leaves nothing to send.
void TestDataset::handlerContract()
{
    QFETCH(QString, handler);
    QFETCH(bool, silent);
    TableDataset ds(ordersTable());
    auto raise = [silent](Dataset &) {
        if (silent)
            Abort();
        throw Exception(QStringLiteral("recusado"));
    };
    int afterPosts = 0;
    ds.AfterPost = [&](Dataset &) {
        ++afterPosts;
    };
    ds.Open();
    if (handler == QLatin1String("BeforeDelete")) {
        ds.BeforeDelete = raise;
        try {
            ds.Delete();
            QFAIL("the delete went through");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), silent ? QStringLiteral("Operation aborted") : QStringLiteral("recusado"));
        }
        QCOMPARE(ds.RecordCount(), 4);
        QCOMPARE(ds.FieldByName("CLIENTE").AsString(), QStringLiteral("Ana Souza"));
    } else {
        ds.BeforePost = raise;
        if (handler == QLatin1String("BeforePostInsert")) {
            ds.Append();
            ds.FieldByName("LOJA").setAsString("09");
        } else {
            ds.Edit();
            ds.FieldByName("CLIENTE").setAsString("Outro");
        }
        const DatasetState state = ds.State();
        QVERIFY_THROWS_EXCEPTION(Exception, ds.Post());
        QCOMPARE(ds.State(), state); // still editing, with the typed value
        QCOMPARE(afterPosts, 0);
        if (handler == QLatin1String("BeforePostInsert"))
            QCOMPARE(ds.FieldByName("LOJA").AsString(), QStringLiteral("09"));
        else
            QCOMPARE(ds.FieldByName("CLIENTE").AsString(), QStringLiteral("Outro"));
        ds.Cancel();
        QCOMPARE(ds.RecordCount(), 4);
        ds.First();
        QCOMPARE(ds.FieldByName("CLIENTE").AsString(), QStringLiteral("Ana Souza"));
    }
    QVERIFY(ds.changes.isEmpty());
}

void TestDataset::afterPostExceptionLeavesRowPosted()
{
    TableDataset ds(ordersTable());
    ds.AfterPost = [](Dataset &) {
        throw Exception(QStringLiteral("depois"));
    };
    ds.Open();
    ds.Edit();
    ds.FieldByName("CLIENTE").setAsString("Outra");
    try {
        ds.Post();
        QFAIL("the after-post exception did not reach the poster");
    } catch (const Exception &e) {
        QCOMPARE(e.message(), QStringLiteral("depois"));
    }
    QCOMPARE(ds.State(), DatasetState::Browse);
    QCOMPARE(ds.FieldByName("CLIENTE").AsString(), QStringLiteral("Outra"));
    QCOMPARE(ds.changes.size(), 1);
}

void TestDataset::postWithoutChangeHandsNothingOn()
{
    TableDataset ds(ordersTable());
    int afterPosts = 0;
    ds.AfterPost = [&](Dataset &) {
        ++afterPosts;
    };
    ds.Open();
    ds.Edit();
    ds.Post();
    ds.Edit();
    ds.FieldByName("CLIENTE").setAsString("Ana Souza"); // typed, but the same value
    ds.Post();
    QCOMPARE(afterPosts, 2);
    QVERIFY(ds.changes.isEmpty());
}

void TestDataset::updateCarriesOnlyChangedColumns()
{
    TableDataset ds(ordersTable());
    ds.addCalculatedField("CALC", FieldType::Integer);
    ds.OnCalcFields = [](Dataset &d) {
        d.FieldByName("CALC").setAsInteger(d.FieldByName("ID").AsInteger() * 2);
    };
    ds.Open();
    ds.setCurrentRow(2);
    ds.Edit();
    ds.FieldByName("VALOR").setAsFloat(10);
    ds.FieldByName("VEND").Clear();
    ds.Post();
    QCOMPARE(ds.changes.size(), 1);
    const RowChange &c = ds.changes.first();
    QCOMPARE(c.kind, RowChange::Kind::Update);
    QCOMPARE(c.values.size(), 2);
    QCOMPARE(c.values[0].name, QStringLiteral("VALOR"));
    QCOMPARE(c.values[0].value, QVariant(10.0));
    QCOMPARE(c.values[1].name, QStringLiteral("VEND"));
    QVERIFY(c.values[1].value.isNull());
    // The old values are the row as it was read; calculated fields are never part of a change.
    QCOMPARE(c.old.size(), 6);
    QCOMPARE(c.findOld("LOJA")->value.toString(), QStringLiteral("02"));
    QCOMPARE(c.findOld("ID")->value, QVariant(qint64(10)));
    QVERIFY(c.findOld("VALOR")->value.isNull());
    QVERIFY(!c.findOld("CALC"));
}

void TestDataset::insertAndDelete()
{
    TableDataset ds(ordersTable());
    ds.Open();
    ds.Append();
    ds.FieldByName("LOJA").setAsString("05");
    ds.FieldByName("ID").setAsInteger(50);
    ds.Post();
    QCOMPARE(ds.changes.size(), 1);
    QCOMPARE(ds.changes[0].kind, RowChange::Kind::Insert);
    QCOMPARE(ds.changes[0].values.size(), 2); // only the columns that hold a value
    ds.First();
    ds.Delete();
    QCOMPARE(ds.RecordCount(), 4);
    QCOMPARE(ds.FieldByName("CLIENTE").AsString(), QStringLiteral("Bruno D'Avila"));
    QCOMPARE(ds.changes.size(), 2);
    QCOMPARE(ds.changes[1].kind, RowChange::Kind::Delete);
    QCOMPARE(ds.changes[1].findOld("ID")->value, QVariant(qint64(10)));
    QCOMPARE(ds.changes[1].findOld("LOJA")->value.toString(), QStringLiteral("01"));
    ds.Last();
    ds.Delete();
    QCOMPARE(ds.RecNo(), 3); // the row before the last one is current
}

void TestDataset::movingToAnotherRowPostsThePendingEdit()
{
    TableDataset ds(ordersTable());
    int afterPosts = 0;
    ds.AfterPost = [&](Dataset &) {
        ++afterPosts;
    };
    ds.Open();
    ds.Edit();
    ds.FieldByName("CLIENTE").setAsString("Nova");
    ds.Next();
    QCOMPARE(ds.State(), DatasetState::Browse);
    QCOMPARE(afterPosts, 1);
    QCOMPARE(ds.changes.size(), 1);
    ds.Edit(); // untouched edits are simply left
    ds.setCurrentRow(3);
    QCOMPARE(afterPosts, 1);
    // A refused post keeps the cursor where it was.
    ds.BeforePost = [](Dataset &) {
        Abort();
    };
    ds.Edit();
    ds.FieldByName("CLIENTE").setAsString("X");
    QVERIFY_THROWS_EXCEPTION(EAbort, ds.First());
    QCOMPARE(ds.RecNo(), 4);
    QCOMPARE(ds.State(), DatasetState::Edit);
}

void TestDataset::closeAndRefreshDropThePendingEdit()
{
    TableDataset ds(ordersTable());
    int afterPosts = 0;
    ds.AfterPost = [&](Dataset &) {
        ++afterPosts;
    };
    ds.Open();
    ds.Edit();
    ds.FieldByName("CLIENTE").setAsString("Nova");
    ds.Refresh();
    QCOMPARE(ds.State(), DatasetState::Browse);
    QCOMPARE(ds.FieldByName("CLIENTE").AsString(), QStringLiteral("Ana Souza"));
    ds.Edit();
    ds.FieldByName("CLIENTE").setAsString("Nova");
    ds.Close();
    ds.Open();
    QCOMPARE(ds.FieldByName("CLIENTE").AsString(), QStringLiteral("Ana Souza"));
    QCOMPARE(afterPosts, 0);
    QVERIFY(ds.changes.isEmpty());
}

void TestDataset::refreshKeepsThePosition()
{
    TableDataset ds(ordersTable());
    ds.Open();
    ds.setCurrentRow(2);
    ds.table.rows[2][2] = QStringLiteral("Carla Lima Mudou");
    ds.Refresh();
    QCOMPARE(ds.fetches, 2);
    QCOMPARE(ds.RecNo(), 3);
    QCOMPARE(ds.FieldByName("CLIENTE").AsString(), QStringLiteral("Carla Lima Mudou"));
    ds.table.rows.removeLast();
    ds.Last();
    ds.Refresh();
    QCOMPARE(ds.RecordCount(), 3);
    QCOMPARE(ds.RecNo(), 3);
}

void TestDataset::refreshFindsTheRowByKey()
{
    TableDataset ds(ordersTable());
    ds.keys = QStringList { "LOJA", "ID" };
    ds.Open();
    ds.setCurrentRow(2); // 02/10
    ds.table.rows.move(2, 0);
    ds.Refresh();
    QCOMPARE(ds.RecNo(), 1);
    QCOMPARE(ds.FieldByName("CLIENTE").AsString(), QStringLiteral("Carla Lima"));
}

void TestDataset::resultThatDoesNotFitTheFieldsChangesNothing_data()
{
    QTest::addColumn<bool>("dropColumn"); // CLIENTE goes; otherwise ID comes as text
    QTest::addColumn<QString>("message");
    QTest::newRow("a field without its column") << true << "qryTeste: Field 'CLIENTE' not found";
    QTest::newRow("a value its field cannot take") << false << "'onze' is not a valid integer value";
}

// Checked before anything changes: a refresh keeps its rows and position, an open stays closed.
void TestDataset::resultThatDoesNotFitTheFieldsChangesNothing()
{
    QFETCH(bool, dropColumn);
    QFETCH(QString, message);
    TableDataset ds(ordersTable());
    Field &id = ds.addField("ID", FieldType::Integer);
    ds.addField("CLIENTE", FieldType::String, 80);
    ds.Open();
    ds.setCurrentRow(2);
    if (dropColumn) {
        ds.table.columns.removeAt(2);
        for (auto &row : ds.table.rows)
            row.removeAt(2);
    } else {
        ds.table.columns[1].type = FieldType::String;
        for (auto &row : ds.table.rows)
            row[1] = row[1].toString();
        ds.table.rows[3][1] = QStringLiteral("onze");
    }
    try {
        ds.Refresh();
        QFAIL("a result that does not fit the fields was taken");
    } catch (const Exception &e) {
        QCOMPARE(e.message(), message);
    }
    QVERIFY(ds.Active());
    QCOMPARE(ds.RecordCount(), 4);
    QCOMPARE(ds.RecNo(), 3);
    QCOMPARE(ds.fieldNames(), QStringList({ "ID", "CLIENTE", "LOJA", "VALOR", "DATA", "VEND" }));
    QCOMPARE(&ds.FieldByName("ID"), &id);
    QCOMPARE(id.AsInteger(), 10);
    QCOMPARE(ds.FieldByName("CLIENTE").AsString(), QStringLiteral("Carla Lima"));

    ds.Close();
    QVERIFY_THROWS_EXCEPTION(Exception, ds.Open());
    QVERIFY(!ds.Active());
    QCOMPARE(&ds.FieldByName("ID"), &id);
}

void TestDataset::localFilter()
{
    TableDataset ds(ordersTable());
    ds.Open();
    ds.setFilter(QStringLiteral("VEND = '01'"));
    QCOMPARE(ds.RecordCount(), 4); // not yet switched on
    ds.setFiltered(true);
    QCOMPARE(ds.RecordCount(), 2); // "01 " and "01": trailing blanks do not count
    QCOMPARE(ds.RecNo(), 1);
    QCOMPARE(ds.FieldByName("CLIENTE").AsString(), QStringLiteral("Ana Souza"));
    ds.Next();
    QCOMPARE(ds.FieldByName("CLIENTE").AsString(), QStringLiteral("Carla Lima"));
    ds.Next();
    QVERIFY(ds.Eof());
    ds.setFilter(QStringLiteral("CLIENTE = 'Bruno D''Avila'"));
    QCOMPARE(ds.RecordCount(), 1);
    ds.setFilter(QStringLiteral("LOJA = '02' and ID = 12"));
    QCOMPARE(ds.RecordCount(), 1);
    QCOMPARE(ds.FieldByName("CLIENTE").AsString(), QStringLiteral("Davi Rocha"));
    ds.setFilter(QStringLiteral("VEND = 'zz'"));
    QVERIFY(ds.IsEmpty());
    QVERIFY(ds.Eof());
    ds.setFiltered(false);
    QCOMPARE(ds.RecordCount(), 4);
    // The filter stays across a refresh and a reopen.
    ds.setFilter(QStringLiteral("VEND = '02'"));
    ds.setFiltered(true);
    ds.Refresh();
    QCOMPARE(ds.RecordCount(), 1);
    ds.Close();
    ds.Open();
    QCOMPARE(ds.RecordCount(), 1);
}

void TestDataset::badFilterRaises()
{
    TableDataset ds(ordersTable());
    ds.Open();
    ds.setFilter(QStringLiteral("VEND = '01"));
    QVERIFY_THROWS_EXCEPTION(Exception, ds.setFiltered(true));
    QVERIFY(!ds.Filtered());
    QCOMPARE(ds.RecordCount(), 4);
    ds.setFilter(QStringLiteral("NADA = '1'"));
    QVERIFY_THROWS_EXCEPTION(Exception, ds.setFiltered(true));
}

void TestDataset::calculatedFields()
{
    TableDataset ds(ordersTable());
    Field &dias = ds.addCalculatedField("DIAS", FieldType::Integer);
    int calls = 0;
    ds.OnCalcFields = [&](Dataset &d) {
        ++calls;
        QCOMPARE(d.State(), DatasetState::CalcFields);
        if (!d.FieldByName("DATA").IsNull())
            d.FieldByName("DIAS").setAsInteger(
                d.FieldByName("DATA").AsDateTime().daysTo(QDateTime(QDate(2026, 1, 10), QTime(0, 0))));
    };
    ds.Open();
    QVERIFY(dias.Calculated());
    QCOMPARE(ds.fieldNames().last(), QStringLiteral("DIAS"));
    QCOMPARE(calls, 4);
    QCOMPARE(dias.AsInteger(), 5);
    ds.Last();
    QVERIFY(dias.IsNull()); // no date: no value
    ds.Edit();
    ds.FieldByName("DATA").setAsDate(QDate(2026, 1, 9));
    QCOMPARE(dias.AsInteger(), 1); // recomputed while editing
    ds.Post();
    QCOMPARE(dias.AsInteger(), 1);
    QCOMPARE(ds.changes.size(), 1);
    QCOMPARE(ds.changes[0].values.size(), 1);
    // Outside its handler a calculated field takes no value from a data field's setter path.
    ds.OnCalcFields = [](Dataset &d) {
        d.FieldByName("ID").setAsInteger(1);
    };
    ds.Close();
    QVERIFY_THROWS_EXCEPTION(Exception, ds.Open());
}

void TestDataset::storedColumnsOpenAsFields()
{
    // Columns as the connection reads them: taken over by the fields, or converted when a
    // persistent field has another type.
    ResultSet r;
    r.columns
        = { { "LOJA", FieldType::String, 2 }, { "ID", FieldType::Integer }, { "DATA", FieldType::DateTime } };
    for (const auto &c : r.columns)
        r.data.addColumn(RowStore::Column(c.type));
    const struct
    {
        const char *loja;
        qint64 id;
        int day;
    } rows[] = { { "01", 10, 5 }, { "02", 11, 0 }, { "01", 12, 7 } };
    for (const auto &row : rows) {
        r.data.column(0).appendText(row.loja);
        r.data.column(1).appendInteger(row.id);
        if (row.day)
            r.data.column(2).appendDateTime(QDate(2026, 1, row.day).toJulianDay(), 10 * 3600000);
        else
            r.data.column(2).appendNull();
    }
    TableDataset ds(r);
    ds.addField("ID", FieldType::String, 10);
    Field &semana = ds.addCalculatedField("SEMANA", FieldType::Integer);
    ds.OnCalcFields = [](Dataset &d) {
        if (!d.FieldByName("DATA").IsNull())
            d.FieldByName("SEMANA").setAsInteger(d.FieldByName("DATA").AsDate().weekNumber());
    };
    ds.Open();
    QCOMPARE(ds.RecordCount(), 3);
    QCOMPARE(ds.FieldByName("ID").Value(), QVariant("10"));
    QCOMPARE(ds.FieldByName("DATA").AsDateTime(), QDateTime(QDate(2026, 1, 5), QTime(10, 0)));
    QCOMPARE(semana.AsInteger(), 2);
    QVERIFY(ds.Locate("ID", "12"));
    QCOMPARE(ds.FieldByName("LOJA").AsString(), QStringLiteral("01"));

    ds.Edit();
    ds.FieldByName("LOJA").setAsString("03");
    ds.FieldByName("DATA").Clear();
    ds.Post();
    QCOMPARE(ds.changes.last().values.size(), 2);
    ds.Insert();
    ds.FieldByName("ID").setAsString("13");
    ds.FieldByName("LOJA").setAsString("04");
    ds.Post();
    QCOMPARE(ds.RecNo(), 3);
    ds.Next();
    QCOMPARE(ds.FieldByName("LOJA").AsString(), QStringLiteral("03"));
    QVERIFY(ds.FieldByName("DATA").IsNull());
    QVERIFY(semana.IsNull());
    ds.setFilter("LOJA = '01'");
    ds.setFiltered(true);
    QCOMPARE(ds.RecordCount(), 1);
    QCOMPARE(ds.FieldByName("ID").AsString(), QStringLiteral("10"));
    ds.setFiltered(false);
    ds.First();
    ds.Delete();
    QCOMPARE(ds.changes.last().findOld("ID")->value, QVariant("10"));
    QCOMPARE(ds.FieldByName("ID").AsString(), QStringLiteral("11"));

    ds.Refresh(); // the stored rows again, as read
    QCOMPARE(ds.RecordCount(), 3);
    QCOMPARE(ds.FieldByName("ID").AsString(), QStringLiteral("10"));
    QCOMPARE(ds.FieldByName("LOJA").AsString(), QStringLiteral("01"));
}

void TestDataset::dataSourceHearsChanges()
{
    TableDataset ds(ordersTable());
    DataSource source(&ds);
    QSignalSpy resets(&source, &DataSource::reset);
    QSignalSpy states(&source, &DataSource::stateChanged);
    QSignalSpy scrolls(&source, &DataSource::scrolled);
    QSignalSpy rows(&source, &DataSource::rowChanged);
    ds.Open();
    QCOMPARE(resets.size(), 1);
    QCOMPARE(states.size(), 1);
    ds.Next();
    QCOMPARE(scrolls.last().at(0).toInt(), 1);
    ds.Edit();
    QCOMPARE(states.size(), 2);
    ds.FieldByName("CLIENTE").setAsString("x");
    QCOMPARE(rows.last().at(0).toInt(), 1);
    ds.Post();
    QCOMPARE(states.size(), 3);

    source.setDataSet(nullptr);
    ds.Next();
    QCOMPARE(scrolls.last().at(0).toInt(), 1); // detached: nothing heard
    source.setDataSet(&ds);
    ds.Next();
    QCOMPARE(scrolls.last().at(0).toInt(), 3);

    ds.DisableControls();
    ds.First();
    ds.Next();
    QCOMPARE(scrolls.last().at(0).toInt(), 3);
    ds.EnableControls();
    QCOMPARE(scrolls.last().at(0).toInt(), 1);
}

void TestDataset::destroyedDatasetLeavesSourceEmpty()
{
    DataSource source;
    {
        TableDataset ds(ordersTable());
        source.setDataSet(&ds);
        QCOMPARE(source.DataSet(), &ds);
    }
    QCOMPARE(source.DataSet(), nullptr);
}

QTEST_GUILESS_MAIN(TestDataset)
#include "tst_dataset.moc"
