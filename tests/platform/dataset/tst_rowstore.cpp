#include "platform/dataset/rowstore.h"
#include "platform/rtl/exception.h"

#include <QtTest>

// The column store: every type's cells come back as they were set, a changed cell leaves its
// neighbours alone, values are converted to the column's type.
class TestRowStore : public QObject
{
    Q_OBJECT

private slots:
    void cellsComeBack_data();
    void cellsComeBack();
    void badValueRaises();
};

void TestRowStore::cellsComeBack_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("first");
    QTest::addColumn<QVariant>("second");
    QTest::addColumn<QVariant>("expected"); // the second value as the column gives it back

    const auto t = [](FieldType f) {
        return int(f);
    };
    QTest::newRow("text") << t(FieldType::String) << QVariant("Ana") << QVariant("José da Silva")
                          << QVariant("José da Silva");
    QTest::newRow("text to null") << t(FieldType::String) << QVariant("Ana") << QVariant() << QVariant();
    QTest::newRow("memo from a number")
        << t(FieldType::Memo) << QVariant("x") << QVariant(qint64(12)) << QVariant("12");
    QTest::newRow("integer from text")
        << t(FieldType::Integer) << QVariant(qint64(1)) << QVariant(" 42 ") << QVariant(qint64(42));
    QTest::newRow("integer from int")
        << t(FieldType::Integer) << QVariant() << QVariant(7) << QVariant(qint64(7));
    QTest::newRow("double") << t(FieldType::Double) << QVariant(1.5) << QVariant(-0.1) << QVariant(-0.1);
    QTest::newRow("float rounds") << t(FieldType::Float) << QVariant(1.5) << QVariant(0.1)
                                  << QVariant(double(float(0.1)));
    QTest::newRow("date") << t(FieldType::Date) << QVariant(QDate(2026, 1, 5)) << QVariant(QDate(1, 1, 1))
                          << QVariant(QDate(1, 1, 1));
    QTest::newRow("date of a timestamp")
        << t(FieldType::Date) << QVariant() << QVariant(QDateTime(QDate(2026, 3, 4), QTime(23, 59)))
        << QVariant(QDate(2026, 3, 4));
    QTest::newRow("time") << t(FieldType::Time) << QVariant(QTime(0, 0)) << QVariant(QTime(23, 59, 59, 999))
                          << QVariant(QTime(23, 59, 59, 999));
    QTest::newRow("timestamp") << t(FieldType::DateTime)
                               << QVariant(QDateTime(QDate(2026, 1, 5), QTime(10, 30)))
                               << QVariant(QDateTime(QDate(1850, 6, 1), QTime(12, 0, 0, 1)))
                               << QVariant(QDateTime(QDate(1850, 6, 1), QTime(12, 0, 0, 1)));
    QTest::newRow("timestamp of a date")
        << t(FieldType::DateTime) << QVariant() << QVariant(QDate(2026, 2, 1))
        << QVariant(QDateTime(QDate(2026, 2, 1), QTime(0, 0)));
    QTest::newRow("blob") << t(FieldType::Blob) << QVariant(QByteArray("a")) << QVariant(QByteArray("\0b", 2))
                          << QVariant(QByteArray("\0b", 2));
    QTest::newRow("boolean") << t(FieldType::Boolean) << QVariant(false) << QVariant(true) << QVariant(true);
}

void TestRowStore::cellsComeBack()
{
    QFETCH(int, type);
    QFETCH(QVariant, first);
    QFETCH(QVariant, second);
    QFETCH(QVariant, expected);
    RowStore::Column column { FieldType(type) };
    column.append(first);
    column.append(first);
    column.append(first);
    column.set(1, second);
    QCOMPARE(column.size(), 3);
    const QVariant firstBack = column.value(0);
    QCOMPARE(column.value(2), firstBack); // the neighbours keep their values
    QCOMPARE(firstBack.isNull(), first.isNull());
    const QVariant v = column.value(1);
    QCOMPARE(v.isNull(), expected.isNull());
    QCOMPARE(column.isNull(1), expected.isNull());
    if (!expected.isNull()) {
        QCOMPARE(v.metaType(), expected.metaType());
        QCOMPARE(v, expected);
    }
}

void TestRowStore::badValueRaises()
{
    RowStore::Column column { FieldType::Integer };
    column.appendInteger(5);
    QVERIFY_THROWS_EXCEPTION(Exception, column.set(0, QStringLiteral("cinco")));
    QCOMPARE(column.value(0), QVariant(qint64(5)));
}

QTEST_GUILESS_MAIN(TestRowStore)
#include "tst_rowstore.moc"
