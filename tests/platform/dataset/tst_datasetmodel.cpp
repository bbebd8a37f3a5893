#include "tablefixture.h"

#include "platform/dataset/datasetmodel.h"
#include "platform/dataset/datasource.h"
#include "platform/dataset/dbcheckbox.h"
#include "platform/dataset/dbedit.h"
#include "platform/dataset/dbmemo.h"
#include "platform/dataset/dbtext.h"
#include "platform/rtl/exception.h"

#include <QAbstractItemModelTester>
#include <QtConcurrent>
#include <QtTest>

// The item model over a dataset and the data-aware controls.
class TestDatasetModel : public QObject
{
    Q_OBJECT

private slots:
    void modelFollowsTheDataset();
    void cellsAndHeaders();
    void editsGoThroughTheDataset();
    void openedOnAPoolThread();
    void lineEditTypingEditsTheRow();
    void memoKeepsItsMaximumLength();
    void checkBoxStoresSOrN();
    void textShowsTheDisplayText();
};

void TestDatasetModel::modelFollowsTheDataset()
{
    TableDataset ds(ordersTable());
    DataSource source(&ds);
    DatasetModel model(&source);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 0);
    ds.Open();
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.columnCount(), 6);
    ds.Append();
    QCOMPARE(model.rowCount(), 5);
    ds.FieldByName("LOJA").setAsString("07");
    QCOMPARE(model.data(model.index(4, 0)).toString(), QStringLiteral("07"));
    ds.Post();
    ds.Insert();
    ds.Cancel();
    QCOMPARE(model.rowCount(), 5);
    ds.First();
    ds.Delete();
    QCOMPARE(model.rowCount(), 4);
    ds.setFilter("LOJA = '02'");
    ds.setFiltered(true);
    QCOMPARE(model.rowCount(), 2);
    ds.Refresh();
    QCOMPARE(model.rowCount(), 2);
    source.setDataSet(nullptr);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
    source.setDataSet(&ds);
    QCOMPARE(model.rowCount(), 2);
    ds.Close();
    QCOMPARE(model.rowCount(), 0);
    model.setDataSource(nullptr);
    QCOMPARE(model.columnCount(), 0);
}

void TestDatasetModel::cellsAndHeaders()
{
    TableDataset ds(ordersTable());
    ds.addField("LOJA", FieldType::String, 2);
    Field &id = ds.addField("ID", FieldType::Integer);
    id.setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    Field &valor = ds.addField("VALOR", FieldType::Double);
    valor.setDisplayFormat("#,##0.00");
    valor.setDisplayLabel("Valor");
    DataSource source(&ds);
    DatasetModel model(&source);
    ds.Open();
    QCOMPARE(model.columnOf("VALOR"), 2);
    QCOMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("1.234,50"));
    QCOMPARE(model.data(model.index(2, 2)).toString(), QString());
    QVERIFY(model.data(model.index(2, 2), DatasetRoles::RawValueRole).isNull());
    QCOMPARE(model.data(model.index(0, 2), DatasetRoles::RawValueRole), QVariant(1234.5));
    QCOMPARE(model.data(model.index(0, 2), Qt::TextAlignmentRole).value<Qt::Alignment>(),
             Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(model.data(model.index(0, 1), Qt::TextAlignmentRole).value<Qt::Alignment>(),
             Qt::AlignHCenter | Qt::AlignVCenter);
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Valor"));
    QCOMPARE(model.headerData(2, Qt::Horizontal, DatasetRoles::FieldNameRole).toString(),
             QStringLiteral("VALOR"));
    QCOMPARE(model.headerData(2, Qt::Horizontal, DatasetRoles::DisplayFormatRole).toString(),
             QStringLiteral("#,##0.00"));
    QCOMPARE(model.headerData(0, Qt::Horizontal, DatasetRoles::DisplayLabelRole).toString(),
             QStringLiteral("LOJA"));
    const int data = model.columnOf("DATA");
    QCOMPARE(model.data(model.index(1, data)).toString(), QStringLiteral("06/01/2026"));
}

void TestDatasetModel::editsGoThroughTheDataset()
{
    TableDataset ds(ordersTable());
    DataSource source(&ds);
    DatasetModel model(&source);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy moved(&model, &DatasetModel::currentRowChanged);
    ds.Open();
    const int cliente = model.columnOf("CLIENTE");
    QVERIFY(model.flags(model.index(1, cliente)) & Qt::ItemIsEditable);
    QVERIFY(model.setData(model.index(1, cliente), QStringLiteral("Bruno Alves")));
    QCOMPARE(ds.RecNo(), 2);
    QCOMPARE(moved.last().at(0).toInt(), 1);
    QCOMPARE(ds.State(), DatasetState::Edit);
    QCOMPARE(model.data(model.index(1, cliente)).toString(), QStringLiteral("Bruno Alves"));
    // Editing another row posts the first one.
    QVERIFY(model.setData(model.index(2, cliente), QStringLiteral("Carla L.")));
    QCOMPARE(ds.changes.size(), 1);
    QCOMPARE(ds.changes[0].values[0].value.toString(), QStringLiteral("Bruno Alves"));
    ds.Post();
    QCOMPARE(ds.changes.size(), 2);
    QVERIFY_THROWS_EXCEPTION(Exception,
                             model.setData(model.index(0, model.columnOf("VALOR")), QStringLiteral("abc")));
}

// A pool task opens the query while the model is attached: the model catches up on its own
// thread once the events are processed, and never reads rows that are not there.
void TestDatasetModel::openedOnAPoolThread()
{
    TableDataset ds(ordersTable());
    DataSource source(&ds);
    DatasetModel model(&source);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QFuture<void> task = QtConcurrent::run([&ds] {
        ds.Open();
        ds.Last();
    });
    task.waitForFinished();
    QCOMPARE(model.rowCount(), 0); // not yet heard of
    QCoreApplication::processEvents();
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.currentRow(), 3);
}

void TestDatasetModel::lineEditTypingEditsTheRow()
{
    TableDataset ds(ordersTable());
    int afterPosts = 0;
    ds.AfterPost = [&](Dataset &) {
        ++afterPosts;
    };
    DataSource source(&ds);
    DBEdit edit;
    edit.setDataSource(&source);
    edit.setDataField("CLIENTE");
    QCOMPARE(edit.text(), QString());
    ds.Open();
    QCOMPARE(edit.text(), QStringLiteral("Ana Souza"));
    QCOMPARE(edit.maxLength(), 80);
    QTest::keyClicks(&edit, " X");
    QCOMPARE(ds.State(), DatasetState::Edit);
    QCOMPARE(ds.FieldByName("CLIENTE").AsString(), QStringLiteral("Ana Souza X"));
    ds.Next(); // moving on posts
    QCOMPARE(afterPosts, 1);
    QCOMPARE(edit.text(), QStringLiteral("Bruno D'Avila"));
    QTest::keyClicks(&edit, "Z");
    ds.Close(); // closing drops the pending edit
    QCOMPARE(edit.text(), QString());
    ds.Open();
    ds.Next();
    QCOMPARE(edit.text(), QStringLiteral("Bruno D'Avila"));
    QCOMPARE(afterPosts, 1);
}

void TestDatasetModel::memoKeepsItsMaximumLength()
{
    TableDataset ds(ordersTable());
    DataSource source(&ds);
    DBMemo memo;
    memo.setMaxLength(12);
    memo.setDataSource(&source);
    memo.setDataField("CLIENTE");
    ds.Open();
    QCOMPARE(memo.toPlainText(), QStringLiteral("Ana Souza"));
    memo.moveCursor(QTextCursor::End);
    QTest::keyClicks(&memo, " Pereira");
    QCOMPARE(memo.toPlainText(), QStringLiteral("Ana Souza Pe"));
    QCOMPARE(ds.FieldByName("CLIENTE").AsString(), QStringLiteral("Ana Souza Pe"));
    QCOMPARE(ds.State(), DatasetState::Edit);
    ds.Cancel();
    QCOMPARE(memo.toPlainText(), QStringLiteral("Ana Souza"));
}

void TestDatasetModel::checkBoxStoresSOrN()
{
    ResultSet r;
    r.columns = { { "NOME", FieldType::String, 20 }, { "CRM", FieldType::String, 1 } };
    r.rows = { { QString("a"), QString("S") },
               { QString("b"), QString("N") },
               { QString("c"), QVariant() },
               { QString("d"), QString("") },
               { QString("e"), QString("?") } };
    TableDataset ds(r);
    DataSource source(&ds);
    DBCheckBox box;
    box.setDataSource(&source);
    box.setDataField("CRM");
    ds.Open();
    QCOMPARE(box.checkState(), Qt::Checked);
    QCOMPARE(box.value(), QStringLiteral("S"));
    box.click();
    QCOMPARE(ds.FieldByName("CRM").AsString(), QStringLiteral("N"));
    QCOMPARE(ds.State(), DatasetState::Edit);
    ds.Next();
    QCOMPARE(box.checkState(), Qt::Unchecked);
    ds.Next();
    QCOMPARE(box.checkState(), Qt::Unchecked); // a null flag is "N": unchecked, not grayed
    QCOMPARE(box.value(), QStringLiteral("N"));
    box.click();
    QCOMPARE(box.checkState(), Qt::Checked);
    QCOMPARE(ds.FieldByName("CRM").AsString(), QStringLiteral("S"));
    ds.Next();
    QCOMPARE(box.checkState(), Qt::Unchecked);
    QCOMPARE(box.value(), QStringLiteral("N")); // empty reads as N
    ds.Next();
    QCOMPARE(box.checkState(), Qt::PartiallyChecked); // a value that is neither shows grayed
    QCOMPARE(box.value(), QStringLiteral("N"));
    QCOMPARE(ds.changes.size(), 2);
}

void TestDatasetModel::textShowsTheDisplayText()
{
    TableDataset ds(ordersTable());
    ds.addField("VALOR", FieldType::Double).setDisplayFormat("#,##0.00");
    DataSource source(&ds);
    DBText text;
    text.setDataSource(&source);
    text.setDataField("VALOR");
    ds.Open();
    QCOMPARE(text.text(), QStringLiteral("1.234,50"));
    ds.Next();
    QCOMPARE(text.text(), QStringLiteral("99,90"));
    source.setDataSet(nullptr);
    QCOMPARE(text.text(), QString());
}

QTEST_MAIN(TestDatasetModel)
#include "tst_datasetmodel.moc"
