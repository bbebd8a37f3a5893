#include "platform/escpos/escposprinter.h"
#include "platform/rtl/exception.h"
#include "support/escposdecoder.h"
#include "support/printerpeer.h"

#include <QTemporaryDir>
#include <QtTest>

class TestEscPos : public QObject
{
    Q_OBJECT

private slots:
    void tags_data();
    void tags();
    void barcodeAndCut();
    void textInCodePage850();
    void tagsLeftOrIgnored();
    void statusRefusals_data();
    void statusRefusals();
    void printsThroughPtyAndFile();
    void noPort();
};

void TestEscPos::tags_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("styles"); // per line: b bold, e expanded, then alignment l/c/r

    QTest::newRow("bold on and off") << 48 << "<n>A</n>\nB" << QStringList { "A", "B" } << "bl,l";
    QTest::newRow("bold runs until normal font")
        << 48 << "<n>A\nB\n</fn>C" << QStringList { "A", "B", "C" } << "bl,bl,l";
    QTest::newRow("centre then left")
        << 48 << "</ce>A\nB\n</ae>C" << QStringList { "A", "B", "C" } << "c,c,l";
    QTest::newRow("expanded") << 48 << "</ce>TOTAL : <e>90,00</e></fn></ce>"
                              << QStringList { "TOTAL : 90,00" } << "c";
    QTest::newRow("right-justified") << 48 << "<ad>12/12/2026 10:00:00</ad>"
                                     << QStringList { QString(29, ' ') + "12/12/2026 10:00:00" } << "l";
    QTest::newRow("right-justified cut keeps the start")
        << 10 << "<ad>0123456789ABC</ad>" << QStringList { "0123456789" } << "l";
    QTest::newRow("rules to the column count") << 42 << "</linha_simples>\n</linha_dupla>"
                                               << QStringList { QString(42, '-'), QString(42, '=') } << "l,l";
    QTest::newRow("reset") << 48 << "<n>x\n</zera>y" << QStringList { "x", "y" } << "bl,l";
    QTest::newRow("empty lines kept") << 48 << "a\n\nb" << QStringList { "a", "", "b" } << "l,l,l";
}

void TestEscPos::tags()
{
    QFETCH(int, columns);
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QFETCH(QString, styles);
    EscPosPrinter p;
    p.ColunasFonteNormal = columns;
    const EscPosDecoded d = EscPosDecoded::decode(p.converter(text));
    QCOMPARE(d.texts(), lines);
    QVERIFY2(d.unknown.isEmpty(), qPrintable(d.unknown));
    const QStringList style = styles.split(',');
    for (int i = 0; i < lines.size(); ++i) {
        const auto &l = d.lines[i];
        QCOMPARE(l.bold, style[i].contains('b'));
        QCOMPARE(l.align, style[i].contains('c') ? 1 : style[i].contains('r') ? 2 : 0);
    }
}

void TestEscPos::barcodeAndCut()
{
    EscPosPrinter p;
    p.ConfigBarras.Altura = 60;
    p.ConfigBarras.MostrarCodigo = true;
    p.LinhasEntreCupons = 3;
    p.CortaPapel = true;
    EscPosDecoded d
        = EscPosDecoded::decode(p.converter(QStringLiteral("</ce><code128>123</code128>\n</corte_total>")));
    QCOMPARE(d.lines.value(0).barcode, QStringLiteral("{B123"));
    QCOMPARE(d.lines.value(0).align, 1);
    QCOMPARE(d.barcodeSettings, QByteArray("h\x3cH\x02", 4));
    QCOMPARE(d.cuts, 1);
    QCOMPARE(d.feedsBeforeCut, 3);
    // Expanded print halves the columns of a rule.
    d = EscPosDecoded::decode(p.converter(QStringLiteral("<e></linha_simples></e>")));
    QCOMPARE(d.texts(), QStringList { QString(24, '-') });
    QVERIFY(d.lines[0].expanded);
    // Without the cut flag, no cut.
    p.CortaPapel = false;
    QCOMPARE(EscPosDecoded::decode(p.converter(QStringLiteral("</corte_total>"))).cuts, 0);
}

void TestEscPos::textInCodePage850()
{
    EscPosPrinter p;
    const QByteArray bytes = p.converter(QStringLiteral("</zera>ORÇAMENTO ção é"));
    const EscPosDecoded d = EscPosDecoded::decode(bytes);
    QCOMPARE(d.codePage, 2);
    QCOMPARE(d.resets, 1);
    QCOMPARE(d.lines[0].raw,
             QByteArray("OR\x80"
                        "AMENTO \x87\xc6o \x82"));
    QCOMPARE(d.lines[0].text, QStringLiteral("ORÇAMENTO ção é"));
}

void TestEscPos::tagsLeftOrIgnored()
{
    EscPosPrinter p;
    p.TraduzirTags = false;
    QCOMPARE(EscPosDecoded::decode(p.converter(QStringLiteral("<n>a</n>"))).texts(),
             QStringList { "<n>a</n>" });
    p.IgnorarTags = true;
    const EscPosDecoded d = EscPosDecoded::decode(p.converter(QStringLiteral("<n>a</n></linha_simples>")));
    QCOMPARE(d.texts(), QStringList { "a" });
    QVERIFY(!d.lines[0].bold);
}

void TestEscPos::statusRefusals_data()
{
    QTest::addColumn<int>("printer");
    QTest::addColumn<int>("offline");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("paper");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("ready") << 0x12 << 0x12 << 0x12 << 0x12 << "";
    QTest::newRow("cover open") << 0x1A << 0x16 << 0x12 << 0x12 << "Impressora com Tampa Aberta";
    QTest::newRow("paper out") << 0x1A << 0x32 << 0x12 << 0x72 << "Impressora Sem Papel";
    QTest::newRow("off line") << 0x1A << 0x12 << 0x12 << 0x12 << "Impressora Desligada";
    QTest::newRow("no answer") << -1 << -1 << -1 << -1 << "Impressora Desligada";
    QTest::newRow("error") << 0x12 << 0x52 << 0x32 << 0x12 << "Impressora em Erro";
}

void TestEscPos::statusRefusals()
{
    QFETCH(int, printer);
    QFETCH(int, offline);
    QFETCH(int, error);
    QFETCH(int, paper);
    QFETCH(QString, refusal);
    PrinterPeer peer;
    QVERIFY(peer.ok());
    peer.setStatus(printer, offline, error, paper);
    EscPosPrinter p;
    p.TempoStatusMs = 300;
    p.Porta = peer.portName();
    p.Ativar();
    p.Buffer = { QStringLiteral("</zera>"), QStringLiteral("linha") };
    try {
        p.Imprimir();
        QVERIFY(refusal.isEmpty());
    } catch (const Exception &e) {
        QCOMPARE(e.message(), refusal);
    }
    p.Desativar();
    const EscPosDecoded d = EscPosDecoded::decode(peer.waitReceived(3));
    QVERIFY(d.statusQueries >= 1);
    QCOMPARE(d.texts().contains(QStringLiteral("linha")), refusal.isEmpty());
    QCOMPARE(d.resets, refusal.isEmpty() ? 1 : 0);
}

void TestEscPos::printsThroughPtyAndFile()
{
    PrinterPeer peer(PrinterPeer::Mode::Pty);
    QVERIFY(peer.ok());
    EscPosPrinter p;
    p.Porta = peer.portName();
    p.Ativar();
    p.Imprimir(QStringLiteral("</zera>pela serial\n"));
    p.Desativar();
    QCOMPARE(EscPosDecoded::decode(peer.waitReceived(10)).texts(), QStringList { "pela serial" });

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lp0"));
    p.Porta = file;
    p.Ativar();
    p.Imprimir(QStringLiteral("no arquivo\n"));
    p.Desativar();
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(EscPosDecoded::decode(f.readAll()).texts(), QStringList { "no arquivo" });
}

void TestEscPos::noPort()
{
    EscPosPrinter p;
    QVERIFY_THROWS_EXCEPTION(Exception, p.Ativar());
    try {
        p.Ativar();
    } catch (const Exception &e) {
        QCOMPARE(e.message(), QStringLiteral("Porta não definida"));
    }
    p.Porta = QStringLiteral("TCP:127.0.0.1:1");
    QVERIFY_THROWS_EXCEPTION(Exception, p.Ativar());
    QVERIFY(!p.Ativo());
}

QTEST_MAIN(TestEscPos)
#include "tst_escpos.moc"
