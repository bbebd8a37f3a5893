#include "platform/rest/resultreader.h"
#include "platform/rtl/exception.h"

#include <QtTest>

#include <limits>

// Result replies read into row stores: every wire type, nulls, short rows, and replies that
// are no valid result.
class TestResultReader : public QObject
{
    Q_OBJECT

private slots:
    void cells_data();
    void cells();
    void severalResultsAndShortRows();
    void failureReplyIsNoResult();
    void malformedRepliesRaise_data();
    void malformedRepliesRaise();
    void onlyAWholeReplyIsAResult_data();
    void onlyAWholeReplyIsAResult();
    void rowsSplitAnywhere_data();
    void rowsSplitAnywhere();
    void cutAnywhereIsNoResult_data();
    void cutAnywhereIsNoResult();
};

namespace {

QList<ResultSet> readReply(const QByteArray &json, bool *ok = nullptr)
{
    QByteArray body = json;
    QList<ResultSet> sets;
    const bool read = ResultReader::read(body, sets);
    if (ok)
        *ok = read;
    return sets;
}

} // namespace

void TestResultReader::cells_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("string") << "string" << QByteArray(R"("São \"Paulo\"\n")") << QVariant("São \"Paulo\"\n");
    QTest::newRow("empty string is no null") << "string" << QByteArray(R"("")") << QVariant(QString(""));
    QTest::newRow("memo") << "memo" << QByteArray(R"("linha 1\r\nlinha 2")")
                          << QVariant("linha 1\r\nlinha 2");
    QTest::newRow("null") << "string" << QByteArray("null") << QVariant();
    QTest::newRow("integer") << "integer" << QByteArray("-9007199254740993")
                             << QVariant(qint64(-9007199254740993LL));
    QTest::newRow("largest integer") << "integer" << QByteArray("9223372036854775807")
                                     << QVariant(std::numeric_limits<qint64>::max());
    QTest::newRow("smallest integer") << "integer" << QByteArray("-9223372036854775808")
                                      << QVariant(std::numeric_limits<qint64>::min());
    QTest::newRow("whole integer with a fraction") << "integer" << QByteArray("5.0") << QVariant(qint64(5));
    QTest::newRow("whole integer with an exponent") << "integer" << QByteArray("-1e3") << QVariant(qint64(-1000));
    QTest::newRow("double") << "double" << QByteArray("1234.5") << QVariant(1234.5);
    QTest::newRow("double without fraction") << "double" << QByteArray("7") << QVariant(7.0);
    QTest::newRow("largest float") << "float" << QByteArray("3.4028234663852886e38")
                                   << QVariant(double(std::numeric_limits<float>::max()));
    QTest::newRow("largest float as the server spells it")
        << "float" << QByteArray("3.4028235e+38") << QVariant(3.4028235e+38);
    QTest::newRow("date") << "date" << QByteArray(R"("2026-12-01")") << QVariant(QDate(2026, 12, 1));
    QTest::newRow("time") << "time" << QByteArray(R"("23:59:58.125")") << QVariant(QTime(23, 59, 58, 125));
    QTest::newRow("time without ms") << "time" << QByteArray(R"("08:05:00")") << QVariant(QTime(8, 5));
    QTest::newRow("timestamp") << "timestamp" << QByteArray(R"("2026-12-01T10:30:00.007")")
                               << QVariant(QDateTime(QDate(2026, 12, 1), QTime(10, 30, 0, 7)));
    QTest::newRow("timestamp before 1900") << "timestamp" << QByteArray(R"("1899-12-30T00:00:00.000")")
                                           << QVariant(QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    QTest::newRow("timestamp with a blank") << "timestamp" << QByteArray(R"("2026-01-05 10:30:00")")
                                            << QVariant(QDateTime(QDate(2026, 1, 5), QTime(10, 30)));
    QTest::newRow("timestamp of a date") << "timestamp" << QByteArray(R"("2026-01-05")")
                                         << QVariant(QDateTime(QDate(2026, 1, 5), QTime(0, 0)));
    QTest::newRow("timestamp in UTC")
        << "timestamp" << QByteArray(R"("2026-01-05T13:30:00Z")")
        << QVariant(QDateTime(QDate(2026, 1, 5), QTime(13, 30), Qt::UTC).toLocalTime());
    QTest::newRow("blob") << "blob" << QByteArray(R"("AAEC/w==")")
                          << QVariant(QByteArray("\x00\x01\x02\xff", 4));
}

void TestResultReader::cells()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, cell);
    QFETCH(QVariant, expected);
    const QByteArray json = R"({"ok":true,"result":{"columns":[{"name":"A","type":")" + type.toLatin1()
        + R"(","size":0},{"name":"B","type":"integer","size":0}],"rows":[[)" + cell
        + R"(,42]]},"complete":true})";
    bool ok = false;
    const QList<ResultSet> sets = readReply(json, &ok);
    QVERIFY(ok);
    QCOMPARE(sets.size(), 1);
    const ResultSet &r = sets.first();
    QCOMPARE(r.columns.size(), 2);
    QCOMPARE(r.columns[0].type, fieldTypeFromName(type));
    QCOMPARE(r.rowCount(), 1);
    const QVariant v = r.data.value(0, 0);
    QCOMPARE(v.isNull(), expected.isNull());
    if (!expected.isNull()) {
        QCOMPARE(v.metaType(), expected.metaType());
        QCOMPARE(v, expected);
    }
    QCOMPARE(r.data.value(0, 1), QVariant(qint64(42))); // the next cell is read where it belongs
}

void TestResultReader::severalResultsAndShortRows()
{
    const QList<ResultSet> sets = readReply(R"({"ok": true, "results": [
        {"columns": [{"name": "LOJA", "type": "string", "size": 2}, {"name": "ID", "type": "integer", "size": 0}],
         "rows": [["01", 1], ["02"], ["03", 3, "extra"]]},
        {"columns": [{"name": "X", "type": "double", "size": 0}], "rows": []}], "complete": true})");
    QCOMPARE(sets.size(), 2);
    QCOMPARE(sets[0].columns[0].name, QStringLiteral("LOJA"));
    QCOMPARE(sets[0].columns[0].size, 2);
    QCOMPARE(sets[0].rowCount(), 3);
    QCOMPARE(sets[0].data.value(1, 0), QVariant("02"));
    QVERIFY(sets[0].data.value(1, 1).isNull());
    QCOMPARE(sets[0].data.value(2, 1), QVariant(qint64(3)));
    QCOMPARE(sets[1].columns.size(), 1);
    QCOMPARE(sets[1].rowCount(), 0);
}

void TestResultReader::failureReplyIsNoResult()
{
    bool ok = true;
    readReply(R"({"ok": false, "error": "[FireDAC][Phys][FB] x"})", &ok);
    QVERIFY(!ok);
}

void TestResultReader::malformedRepliesRaise_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("cut short") << QByteArray(
        R"({"ok":true,"result":{"columns":[{"name":"A","type":"integer"}],"rows":[[1],[2)");
    QTest::newRow("not json") << QByteArray("<html>502</html>");
    QTest::newRow("rows before columns")
        << QByteArray(R"({"ok":true,"result":{"rows":[],"columns":[]},"complete":true})");
    QTest::newRow("no rows") << QByteArray(R"({"ok":true,"result":{"columns":[]},"complete":true})");
    QTest::newRow("text in a number column") << QByteArray(
        R"({"ok":true,"result":{"columns":[{"name":"A","type":"integer"}],"rows":[["x"]]},"complete":true})");
    QTest::newRow("unknown type") << QByteArray(
        R"({"ok":true,"result":{"columns":[{"name":"A","type":"money"}],"rows":[]},"complete":true})");
    QTest::newRow("row that is no list") << QByteArray(
        R"({"ok":true,"result":{"columns":[{"name":"A","type":"integer"}],"rows":[1]},"complete":true})");
    // A value that is no value of its column is refused, not stored as null.
    const auto cell = [](const QByteArray &type, const QByteArray &value) {
        return R"({"ok":true,"result":{"columns":[{"name":"A","type":")" + type + R"(","size":0}],"rows":[[)"
            + value + R"(]]},"complete":true})";
    };
    QTest::newRow("impossible date") << cell("date", R"("2026-02-30")");
    QTest::newRow("date with letters") << cell("date", R"("2026-1a-01")");
    QTest::newRow("time out of range") << cell("time", R"("24:00:00.000")");
    QTest::newRow("timestamp garbage") << cell("timestamp", R"("ontem")");
}

void TestResultReader::malformedRepliesRaise()
{
    QFETCH(QByteArray, json);
    try {
        readReply(json);
        QFAIL("taken as a result");
    } catch (const Exception &e) {
        QVERIFY2(
            e.message().startsWith(QStringLiteral("A resposta do servidor de dados não pôde ser lida: ")),
            qPrintable(e.message()));
    }
}

void TestResultReader::onlyAWholeReplyIsAResult_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error"); // the text raised: the server's own, or part of ours
    const QByteArray rows
        = R"({"ok":true,"result":{"columns":[{"name":"A","type":"integer"}],"rows":[[1],[2])";
    const QString notComplete = QStringLiteral("não termina com \"complete\": true");
    QTest::newRow("no closing member") << rows + "]}}" << notComplete;
    QTest::newRow("closing member false") << rows + R"(]},"complete":false})" << notComplete;
    QTest::newRow("cut between rows") << rows << QStringLiteral("a resposta chegou incompleta");
    QTest::newRow("error line after rows")
        << rows + "\n" + R"({"ok":false,"error":"[FireDAC][Phys][FB] arithmetic exception"})"
        << QStringLiteral("[FireDAC][Phys][FB] arithmetic exception");
    QTest::newRow("error line after half a row")
        << rows + R"(,[3)" + "\n" + R"({"ok":false,"error":"A consulta passou do tempo limite"})"
        << QStringLiteral("A consulta passou do tempo limite");
    QTest::newRow("a line that is no error")
        << rows + "\n" + R"({"ok":true})" << QStringLiteral("não está no formato esperado (perto da linha 3)");
}

void TestResultReader::onlyAWholeReplyIsAResult()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    QList<ResultSet> sets;
    try {
        ResultReader::read(json, sets);
        QFAIL("a reply that is not whole was taken as a result");
    } catch (const Exception &e) {
        if (json.contains("\n{\"ok\":false"))
            QCOMPARE(e.message(), error);
        else
            QVERIFY2(e.message().contains(error), qPrintable(e.message()));
    }
    QVERIFY(sets.isEmpty()); // nothing half-read is left behind
}

// Replies whose text holds what could be taken for structure: brackets, quotes, escapes, keys.
namespace {

void addReplies()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("sets");
    QTest::newRow("one result") << QByteArray(
        R"({"ok":true,"result":{"columns":[{"name":"rows","type":"string","size":9},)"
        R"({"name":"N","type":"integer","size":0}],"rows":[["[\"rows\":[",1],["]},{\\",2],)"
        R"(["a\\\"b\n\u00e7",3],[null,4],["",-5]]},"complete":true})")
                                << 1;
    QTest::newRow("several results") << QByteArray(
        R"({"ok":true,"results":[{"columns":[{"name":"A","type":"string","size":4}],)"
        R"("rows":[["x]"],["{y"]]},{"columns":[{"name":"D","type":"timestamp","size":0},)"
        R"({"name":"E","type":"double","size":0}],"rows":[["2026-12-01T10:30:00.007",1.5],)"
        R"([null,2]]},{"columns":[{"name":"Z","type":"integer","size":0}],"rows":[]}],"complete":true})")
                                     << 3;
}

// Every cell of every set, as text, to compare two readings.
QStringList cellsOf(const QList<ResultSet> &sets)
{
    QStringList cells;
    for (const ResultSet &r : sets) {
        cells << QStringLiteral("set %1x%2").arg(r.columns.size()).arg(r.rowCount());
        for (int row = 0; row < r.rowCount(); ++row)
            for (int c = 0; c < r.columns.size(); ++c)
                cells << (r.data.column(c).isNull(row) ? QStringLiteral("null")
                                                       : r.data.value(row, c).toString());
    }
    return cells;
}

} // namespace

void TestResultReader::rowsSplitAnywhere_data()
{
    addReplies();
}

void TestResultReader::rowsSplitAnywhere()
{
    QFETCH(QByteArray, json);
    QFETCH(int, sets);
    QList<ResultSet> whole;
    QVERIFY(ResultReader::read(json, whole));
    QCOMPARE(whole.size(), sets);
    const QStringList expected = cellsOf(whole);
    QVERIFY(expected.contains(QStringLiteral("]},{\\")) || expected.contains(QStringLiteral("{y")));

    for (qsizetype at = 0; at <= json.size(); ++at) {
        ResultReader reader;
        reader.feed(json.constData(), at);
        reader.feed(json.constData() + at, json.size() - at);
        QList<ResultSet> read;
        QVERIFY(reader.finish(read));
        QCOMPARE(cellsOf(read), expected);
    }
    ResultReader byteByByte;
    for (qsizetype at = 0; at < json.size(); ++at)
        byteByByte.feed(json.constData() + at, 1);
    QList<ResultSet> read;
    QVERIFY(byteByByte.finish(read));
    QCOMPARE(cellsOf(read), expected);
}

void TestResultReader::cutAnywhereIsNoResult_data()
{
    addReplies();
}

void TestResultReader::cutAnywhereIsNoResult()
{
    QFETCH(QByteArray, json);
    const QString serverText = QStringLiteral("[FireDAC][Phys][FB] lock conflict");
    const QByteArray errorLine = "\n{\"ok\":false,\"error\":\"" + serverText.toUtf8() + "\"}";
    for (qsizetype at = 0; at < json.size(); ++at) {
        for (const bool withErrorLine : { false, true }) {
            ResultReader reader;
            reader.feed(json.constData(), at);
            if (withErrorLine)
                reader.feed(errorLine.constData(), errorLine.size());
            QList<ResultSet> read;
            try {
                reader.finish(read);
                QFAIL(qPrintable(QStringLiteral("taken as whole when cut at %1").arg(at)));
            } catch (const Exception &e) {
                if (withErrorLine)
                    QCOMPARE(e.message(), serverText);
                else
                    QVERIFY2(e.message().startsWith(
                                 QStringLiteral("A resposta do servidor de dados não pôde ser lida: ")),
                             qPrintable(e.message()));
            }
            QVERIFY(read.isEmpty());
        }
    }
}

QTEST_GUILESS_MAIN(TestResultReader)
#include "tst_resultreader.moc"
