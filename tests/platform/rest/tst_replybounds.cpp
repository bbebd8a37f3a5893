#include "platform/dataset/param.h"
#include "platform/rest/restconnection.h"
#include "platform/rest/restquery.h"
#include "platform/rtl/exception.h"
#include "support/procmemory.h"
#include "support/replystub.h"

#include <QtTest>

// The client's memory stays bounded whatever a peer posing as the data server answers.
class TestReplyBounds : public QObject
{
    Q_OBJECT

private slots:
    void hostileReplies_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<qint64>("limit"); // the connection's reply limit, 0: the default
        QTest::addColumn<QString>("error"); // how the read's failure starts
        QTest::newRow("deflate bomb in one row")
            << "bomb-row" << qint64(0)
            << "Resposta inválida do servidor: uma linha passa de 64 MB sem terminar.";
        QTest::newRow("blanks in the rows list")
            << "spaces-rows" << qint64(0)
            << "Resposta inválida do servidor: uma linha passa de 64 MB sem terminar.";
        QTest::newRow("blanks around the rows")
            << "spaces-frame" << qint64(0)
            << "Resposta inválida do servidor: o texto fora das linhas passa de 8 MB.";
        QTest::newRow("huge error body")
            << "bomb-error" << qint64(0)
            << "A resposta do servidor de dados não pôde ser lida: o servidor respondeu HTTP 500 sem o "
               "texto do erro. Detalhe: {\"ok\":false,\"error\":\"eee";
        QTest::newRow("reply over a lowered limit")
            << "many-rows" << qint64(4 * 1024 * 1024)
            << "A resposta do servidor passou do limite de 4 MB e foi recusada. O limite é a chave "
               "RESPOSTAMB";
        QTest::newRow("deflate bomb as the login check")
            << "bomb-check" << qint64(0) << "A resposta do servidor passou do limite de 16 MB e foi recusada.";
    }

    // Each is refused with its reason while the process holds a small part of what was sent.
    void hostileReplies()
    {
        QFETCH(QString, mode);
        QFETCH(qint64, limit);
        QFETCH(QString, error);
        ReplyStub stub({ mode });
        QVERIFY(stub.port());
        RestConnection c;
        c.setPoolerService(QStringLiteral("127.0.0.1"));
        c.setPoolerPort(stub.port());
        if (limit)
            c.setMaxReplyBytes(limit);
        ProcMemory::resetOwnPeak();
        const qint64 before = ProcMemory::kib(QStringLiteral("self"), "VmHWM");
        QString text;
        try {
            c.read(QStringLiteral("select A from T"), Params());
        } catch (const Exception &e) {
            text = e.message();
        }
        const qint64 grown = ProcMemory::kib(QStringLiteral("self"), "VmHWM") - before;
        qInfo("%s: peak grew by %lld KiB", qPrintable(mode), grown);
        QVERIFY2(text.startsWith(error), qPrintable(text.left(300)));
        QVERIFY(text.size() < 1000);
        if (ProcMemory::underSanitizer)
            QSKIP(ProcMemory::sanitizerReason);
        QVERIFY2(grown < 400 * 1024, qPrintable(QString::number(grown)));
    }

    // The same body within the default limit is read: the limit is a setting, not a ceiling.
    void largeReplyWithinTheLimit()
    {
        ReplyStub stub({ QStringLiteral("many-rows") });
        QVERIFY(stub.port());
        RestConnection c;
        c.setPoolerService(QStringLiteral("127.0.0.1"));
        c.setPoolerPort(stub.port());
        const ResultSet r = c.read(QStringLiteral("select A from T"), Params());
        QVERIFY(r.data.rowCount() > 80000);
    }

    // Tiny cells take several times their text once stored: the limit holds the memory the rows
    // take, not only the text that brings them.
    void tinyCells_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<bool>("over"); // text of 85 % of the limit, else of a 16th of it
        const struct
        {
            const char *name, *type;
            int columns;
            const char *cell;
        } kinds[] = { { "one small integer", "integer", 1, "1" },
                      { "a hundred zeros", "integer", 100, "0" },
                      { "an empty blob", "blob", 1, "\"\"" },
                      { "a null text", "string", 1, "null" } };
        for (const auto &k : kinds) {
            QTest::addRow("rows of %s, over the limit", k.name) << k.type << k.columns << k.cell << true;
            QTest::addRow("rows of %s, within", k.name) << k.type << k.columns << k.cell << false;
        }
    }

    // A reply whose text stays under the limit but whose rows would take several times it is
    // refused; one whose rows take at most half the limit (no cell takes over 8 times its text)
    // opens. Either way the process grows by no more than twice the limit, the dataset's own
    // lists included.
    void tinyCells()
    {
        QFETCH(QString, type);
        QFETCH(int, columns);
        QFETCH(QString, cell);
        QFETCH(bool, over);
        const qint64 rowText = (cell.size() + 1) * columns + 2;
        const qint64 rows = (over ? limit * 85 / 100 : limit / 16) / rowText;
        ReplyStub stub({ "repeat", type, QString::number(columns), cell, QString::number(rows) });
        QVERIFY(stub.port());
        RestConnection c;
        c.setPoolerService(QStringLiteral("127.0.0.1"));
        c.setPoolerPort(stub.port());
        c.setMaxReplyBytes(limit);
        RestQuery q(QStringLiteral("qryMiudos"), &c);
        q.setSQL(QStringLiteral("select * from T"));
        ProcMemory::resetOwnPeak();
        const qint64 before = ProcMemory::kib(QStringLiteral("self"), "VmHWM");
        QString text;
        try {
            q.Open();
        } catch (const Exception &e) {
            text = e.message();
        }
        const qint64 grown = ProcMemory::kib(QStringLiteral("self"), "VmHWM") - before;
        qInfo("%lld rows: peak grew by %lld KiB", rows, grown);
        if (over) {
            QVERIFY2(text.startsWith(
                         QStringLiteral("A resposta do servidor passou do limite de 32 MB e foi recusada.")),
                     qPrintable(text.left(300)));
            QVERIFY(!q.Active());
        } else {
            QVERIFY2(text.isEmpty(), qPrintable(text.left(300)));
            QCOMPARE(q.RecordCount(), int(rows));
            QCOMPARE(q.FieldCount(), columns);
        }
        if (ProcMemory::underSanitizer)
            QSKIP(ProcMemory::sanitizerReason);
        QVERIFY2(grown < 2 * limit / 1024 + fixedKib, qPrintable(QString::number(grown)));
    }

private:
    static constexpr qint64 limit = 32 * 1024 * 1024;
    static constexpr qint64 fixedKib = 32 * 1024; // the transfer's and the parser's buffers
};

QTEST_GUILESS_MAIN(TestReplyBounds)
#include "tst_replybounds.moc"
