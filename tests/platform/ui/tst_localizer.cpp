#include "platform/ui/localizer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestLocalizer : public QObject
{
    Q_OBJECT

private:
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        f.write(bytes);
        return path;
    }

    QTemporaryDir m_dir;

private slots:
    void translate_data()
    {
        QTest::addColumn<int>("locale");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        QTest::newRow("present") << 1046 << "AlertWindow.Close" << QStringLiteral("Fechar");
        QTest::newRow("accented text, UTF-8") << 1046 << "Grid.Empty" << QStringLiteral("Não há dados");
        QTest::newRow("equals sign inside the text") << 1046 << "Filter.Hint" << QStringLiteral("a=b, c");
        QTest::newRow("blanks around key and text") << 1046 << "Spaced" << QStringLiteral("com espaços");
        QTest::newRow("line break escape") << 1046 << "Two.Lines" << QStringLiteral("um\ndois");
        QTest::newRow("missing key falls back") << 1046 << "Nowhere" << QStringLiteral("default");
        QTest::newRow("empty text falls back") << 1046 << "Empty" << QStringLiteral("default");
        QTest::newRow("commented line is no key") << 1046 << "Commented" << QStringLiteral("default");
        QTest::newRow("other locale's section") << 1033 << "AlertWindow.Close" << QStringLiteral("Close it");
        QTest::newRow("key of another locale only") << 1033 << "Grid.Empty" << QStringLiteral("default");
        QTest::newRow("locale without a section") << 3082 << "AlertWindow.Close" << QStringLiteral("default");
    }

    void translate()
    {
        QFETCH(int, locale);
        QFETCH(QString, key);
        QFETCH(QString, expected);

        // BOM and Windows line ends, as an editor on that system leaves them.
        const QByteArray ini = "\xEF\xBB\xBF; traduções\r\n"
                               "[1046]\r\n"
                               "AlertWindow.Close=Fechar\r\n"
                               "Grid.Empty=N\xC3\xA3o h\xC3\xA1 dados\r\n"
                               "Filter.Hint=a=b, c\r\n"
                               "  Spaced  =  com espaços  \r\n"
                               "Two.Lines=um\\ndois\r\n"
                               "Empty=\r\n"
                               ";Commented=não\r\n"
                               "\r\n"
                               "[1033]\r\n"
                               "AlertWindow.Close=Close it\r\n";
        Localizer &loc = Localizer::instance();
        QVERIFY(loc.load(write(QStringLiteral("TradDev.ini"), ini), locale));
        QVERIFY(loc.isLoaded());
        QCOMPARE(loc.locale(), locale);
        QCOMPARE(loc.translate(key, QStringLiteral("default")), expected);
    }

    void defaultLocaleIsBrazilianPortuguese()
    {
        Localizer &loc = Localizer::instance();
        QVERIFY(loc.load(write(QStringLiteral("pt.ini"), "[1046]\nk=pt\n[1033]\nk=en\n")));
        QCOMPARE(loc.locale(), 1046);
        QCOMPARE(loc.translate(QStringLiteral("k"), QStringLiteral("x")), QStringLiteral("pt"));
    }

    void missingFileLeavesDefaults()
    {
        Localizer &loc = Localizer::instance();
        QVERIFY(loc.load(write(QStringLiteral("first.ini"), "[1046]\nk=traduzido\n")));
        QCOMPARE(loc.translate(QStringLiteral("k"), QStringLiteral("x")), QStringLiteral("traduzido"));

        // A later failed load must not keep the texts of the earlier file.
        QVERIFY(!loc.load(m_dir.filePath(QStringLiteral("absent.ini"))));
        QVERIFY(!loc.isLoaded());
        QCOMPARE(loc.fileName(), m_dir.filePath(QStringLiteral("absent.ini")));
        QCOMPARE(loc.translate(QStringLiteral("k"), QStringLiteral("x")), QStringLiteral("x"));
    }

    void reloadReplacesTexts()
    {
        Localizer &loc = Localizer::instance();
        QVERIFY(loc.load(write(QStringLiteral("a.ini"), "[1046]\nold=antigo\nboth=um\n")));
        QVERIFY(loc.load(write(QStringLiteral("b.ini"), "[1046]\nboth=dois\n")));
        QCOMPARE(loc.translate(QStringLiteral("both"), QStringLiteral("x")), QStringLiteral("dois"));
        QCOMPARE(loc.translate(QStringLiteral("old"), QStringLiteral("x")), QStringLiteral("x"));
    }

    void malformedLinesAreSkipped()
    {
        const auto sections
            = Localizer::parse("orphan=sem seção\n[1046\nnoequals\n=semchave\n[1046]\nok=sim\n");
        QCOMPARE(sections.value(QString()).value(QStringLiteral("orphan")), QStringLiteral("sem seção"));
        QCOMPARE(sections.value(QStringLiteral("1046")).size(), 1);
        QCOMPARE(sections.value(QStringLiteral("1046")).value(QStringLiteral("ok")), QStringLiteral("sim"));
    }
};

QTEST_GUILESS_MAIN(TestLocalizer)
#include "tst_localizer.moc"
