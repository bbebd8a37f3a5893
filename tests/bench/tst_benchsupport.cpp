#include "bench/support/benchsupport.h"
#include "tests/support/firebirdenv.h"

#include <QTemporaryDir>
#include <QTest>

// The benchmarks' reference and how they compare sides: a reference that reads less than a
// screen must (or copies more) and ratios that mix runs both move the figures they print.
class TestBenchSupport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    fb::Attachment m_att;

    void exec(const QString &sql, const QVariantList &params = {})
    {
        fb::Transaction tr = m_att.begin();
        m_att.execute(tr, sql, params);
        tr.commit();
    }

private slots:
    void initTestCase()
    {
        useSharedFirebirdConfig();
        QVERIFY(m_dir.isValid());
        m_att = fb::Attachment::create(m_dir.filePath(QStringLiteral("bench.fdb")));
        exec(QStringLiteral("create table t (i integer, d double precision, v varchar(20), c char(3), "
                            "b blob sub_type text, ts timestamp)"));
        exec(QStringLiteral("insert into t values (1, 2.5, 'abc', 'xy', ?, '2024-01-02 03:04:05')"),
             { QStringLiteral("hello") });
        exec(QStringLiteral("insert into t values (null, null, null, null, null, null)"));
        exec(QStringLiteral("insert into t values (2, 0, '', 'z', ?, null)"), { QString(100000, u'x') });
    }

    void cleanupTestCase()
    {
        if (m_att.isAttached())
            m_att.dropDatabase();
    }

    // Every value read at its own size: no null's bytes, a text at its length (a CHAR in UTF8 at
    // four bytes a character), a blob's whole contents.
    void readsEveryValueOnce_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QVariantHash>("parameters");
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<qint64>("bytes");

        const QString i = QStringLiteral("select i from t");
        QTest::newRow("numbers at their width")
            << QStringList { QStringLiteral("select i, d, ts from t") } << QVariantHash() << 3LL << 32LL;
        QTest::newRow("texts at their length")
            << QStringList { QStringLiteral("select v, c from t") } << QVariantHash() << 3LL << 27LL;
        QTest::newRow("blobs read through")
            << QStringList { QStringLiteral("select b from t") } << QVariantHash() << 3LL << 100005LL;
        QTest::newRow("several statements")
            << QStringList { i, QStringLiteral("select b from t") } << QVariantHash() << 6LL << 100013LL;
        QTest::newRow("a parameter's text")
            << QStringList { QStringLiteral("select i from t where v like :v") } << QVariantHash { { "v", "ab%" } }
            << 1LL << 4LL;
        QTest::newRow("a parameter left out is %")
            << QStringList { QStringLiteral("select i from t where v like :v") } << QVariantHash() << 2LL
            << 8LL;
        QTest::newRow("a number")
            << QStringList { QStringLiteral("select v from t where i = :i") } << QVariantHash { { "i", 1 } }
            << 1LL << 3LL;
        QTest::newRow("a number given as text")
            << QStringList { QStringLiteral("select v from t where i = :i") } << QVariantHash { { "i", "2" } }
            << 1LL << 0LL;
    }

    void readsEveryValueOnce()
    {
        QFETCH(QStringList, statements);
        QFETCH(QVariantHash, parameters);
        QFETCH(qint64, rows);
        QFETCH(qint64, bytes);
        bench::RawReader reader(m_att, statements, parameters);
        const bench::RawReader::Result first = reader.run();
        QCOMPARE(first.rows, rows);
        QCOMPARE(first.bytes, bytes);
        // Prepared once, run again.
        const bench::RawReader::Result second = reader.run();
        QCOMPARE(second.rows, rows);
        QCOMPARE(second.bytes, bytes);
        QCOMPARE(second.checksum, first.checksum);
    }

    // A value that changes but keeps its size changes what the reader saw.
    void checksumSeesTheValues()
    {
        bench::RawReader reader(m_att, { QStringLiteral("select v, d from t") });
        const quint64 before = reader.run().checksum;
        exec(QStringLiteral("update t set v = 'abd' where i = 1"));
        const quint64 changedText = reader.run().checksum;
        exec(QStringLiteral("update t set v = 'abc', d = 3.5 where i = 1"));
        const quint64 changedNumber = reader.run().checksum;
        exec(QStringLiteral("update t set d = 2.5 where i = 1"));
        QVERIFY(changedText != before);
        QVERIFY(changedNumber != before);
        QCOMPARE(reader.run().checksum, before);
    }

    // Each run's sides shared its load: the median of the runs' own ratios, not the ratio of the
    // sides' medians (which here takes them from different runs).
    void pairedRatioIsTheMedianOfEachRunsRatio_data()
    {
        QTest::addColumn<std::vector<double>>("numerator");
        QTest::addColumn<std::vector<double>>("denominator");
        QTest::addColumn<double>("ratio");
        QTest::newRow("the load grows run by run")
            << std::vector<double> { 10, 22, 35 } << std::vector<double> { 10, 20, 40 } << 1.0;
        QTest::newRow("a slow stretch over several runs")
            << std::vector<double> { 11, 12, 30, 31, 32 } << std::vector<double> { 10, 10, 30, 30, 30 }
            << 32.0 / 30.0;
    }

    void pairedRatioIsTheMedianOfEachRunsRatio()
    {
        QFETCH(std::vector<double>, numerator);
        QFETCH(std::vector<double>, denominator);
        QFETCH(double, ratio);
        QCOMPARE(bench::pairedRatio(numerator, denominator), ratio);
    }

    void sidesAlternate()
    {
        QString order;
        for (int run = 0; run < 4; ++run)
            bench::inTurn(run, { [&] { order += u'A'; }, [&] { order += u'B'; }, [&] { order += u'C'; } });
        QCOMPARE(order, QStringLiteral("ABCCBAABCCBA"));
    }
};

QTEST_GUILESS_MAIN(TestBenchSupport)
#include "tst_benchsupport.moc"
