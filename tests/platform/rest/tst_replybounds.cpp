#include "platform/dataset/param.h"
#include "platform/rest/restconnection.h"
#include "platform/rtl/exception.h"
#include "support/procmemory.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

// tests/platform/rest/replystub.py in one of its modes.
struct ReplyStub
{
    explicit ReplyStub(const QString &mode)
    {
        process.setProgram(QStringLiteral("python3"));
        process.setArguments({ QStringLiteral(CORV_SOURCE_DIR "/tests/platform/rest/replystub.py"), mode });
        process.start();
        if (!process.waitForStarted(10000) || !process.waitForReadyRead(20000))
            return;
        const QByteArray line = process.readLine().trimmed();
        if (line.startsWith("PORT "))
            port = quint16(line.mid(5).toUInt());
    }
    ~ReplyStub()
    {
        process.kill();
        process.waitForFinished(5000);
    }

    QProcess process;
    quint16 port = 0;
};

} // namespace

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
        QTest::newRow("huge error body") << "bomb-error" << qint64(0) << "HTTP 500: {\"ok\":false,\"error\":\"eee";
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
        ReplyStub stub(mode);
        QVERIFY(stub.port);
        RestConnection c;
        c.setPoolerService(QStringLiteral("127.0.0.1"));
        c.setPoolerPort(stub.port);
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
        ReplyStub stub(QStringLiteral("many-rows"));
        QVERIFY(stub.port);
        RestConnection c;
        c.setPoolerService(QStringLiteral("127.0.0.1"));
        c.setPoolerPort(stub.port);
        const ResultSet r = c.read(QStringLiteral("select A from T"), Params());
        QVERIFY(r.data.rowCount() > 80000);
    }
};

QTEST_GUILESS_MAIN(TestReplyBounds)
#include "tst_replybounds.moc"
