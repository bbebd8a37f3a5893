/*
 * Throws three kinds of exception and checks that exceptionText recovers each message: the
 * platform's own Exception built from a string, the EAbort raised by Abort() with its fixed text,
 * and a std::runtime_error carrying UTF-8 text whose accents must survive the round trip.
 */
#include "platform/rtl/exception.h"

#include <QTest>

#include <stdexcept>

class TestException : public QObject
{
    Q_OBJECT

private slots:
    void texts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("own") << 0 << QStringLiteral("Não é permitido excluir.");
        QTest::newRow("abort") << 1 << QStringLiteral("Operation aborted");
        QTest::newRow("std") << 2 << QStringLiteral("ação inválida");
    }

    void texts()
    {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        try {
            if (kind == 0)
                throw Exception(expected);
            if (kind == 1)
                Abort();
            throw std::runtime_error(expected.toStdString());
        } catch (const EAbort &e) {
            QCOMPARE(kind, 1);
            QCOMPARE(exceptionText(e), expected);
        } catch (const std::exception &e) {
            QCOMPARE(exceptionText(e), expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestException)
#include "tst_exception.moc"
