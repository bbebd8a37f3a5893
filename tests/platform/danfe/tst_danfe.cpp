#include "platform/danfe/danfe.h"
#include "platform/nfe/nfereader.h"
#include "platform/report/reportrenderers.h"
#include "support/pdftext.h"

#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <tuple>

class TestDanfe : public QObject
{
    Q_OBJECT

private:
    static QList<NFeNote> notes(const QString &name)
    {
        NFeReader reader;
        return reader.readFile(QStringLiteral(CORV_SOURCE_DIR "/tests/platform/nfe/fixtures/") + name);
    }
    QString writePdf(const QList<NFeNote> &n)
    {
        const QString path = m_dir.filePath(QStringLiteral("danfe-%1.pdf").arg(++m_count));
        ReportRenderers::writePdf(Danfe().document(n), path);
        return path;
    }
    // Painted as on a printer of `dpi` dots to the inch.
    QString writePdf(const ReportDocument &doc, int dpi)
    {
        const QString path = m_dir.filePath(QStringLiteral("danfe-%1.pdf").arg(++m_count));
        QPdfWriter writer(path);
        writer.setResolution(dpi);
        writer.setPageLayout(doc.pageLayout());
        QPainter painter(&writer);
        for (int i = 0; i < doc.pageCount(); ++i) {
            if (i > 0)
                writer.newPage();
            doc.paintPage(painter, i, dpi);
        }
        return painter.end() ? path : QString();
    }

    static QByteArray fixtureBytes(const QString &name)
    {
        QFile f(QStringLiteral(CORV_SOURCE_DIR "/tests/platform/nfe/fixtures/") + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    int m_count = 0;

private slots:
    void formats_data();
    void formats();
    void content();
    void sheets();
    void twoNotes();
    void noProtocol();
    void barcodeDecodes_data();
    void barcodeDecodes();
    void textsFitAndKeepApart_data();
    void textsFitAndKeepApart();
    void longDescriptionsWhole_data();
    void longDescriptionsWhole();
    void longestItemsWhole_data();
    void longestItemsWhole();
    void overlongItemCut_data();
    void overlongItemCut();
    void additionalInfoWhole_data();
    void additionalInfoWhole();
    void installmentsWhole_data();
    void installmentsWhole();
    void marks_data();
    void marks();
    void longestFieldsWhole_data();
    void longestFieldsWhole();
    void issuerNameEveryResolution_data();
    void issuerNameEveryResolution();
    void overlongFieldCut_data();
    void overlongFieldCut();
    void ordinarySizesKept_data();
    void ordinarySizesKept();
};

void TestDanfe::formats_data()
{
    QTest::addColumn<QString>("got");
    QTest::addColumn<QString>("expected");
    QTest::newRow("key") << Danfe::keyGroups("31261112345678000195550010000012341123456782")
                         << "3126 1112 3456 7800 0195 5500 1000 0012 3411 2345 6782";
    QTest::newRow("cnpj") << Danfe::taxId("12345678000195") << "12.345.678/0001-95";
    QTest::newRow("cnpj letters") << Danfe::taxId("12ABC34501DE35") << "12.ABC.345/01DE-35";
    QTest::newRow("cpf") << Danfe::taxId("12345678909") << "123.456.789-09";
    QTest::newRow("amount") << Danfe::amount("1234.5") << "1.234,50";
    QTest::newRow("unit value 2 decimals") << Danfe::amount("11.2550000000") << "11,26";
    QTest::newRow("weight") << Danfe::amount("4.000", 3) << "4,000";
    QTest::newRow("empty") << Danfe::amount("") << "";
    QTest::newRow("number") << Danfe::noteNumber("1234") << "000.001.234";
}

void TestDanfe::formats()
{
    QFETCH(QString, got);
    QFETCH(QString, expected);
    QCOMPARE(got, expected);
}

void TestDanfe::content()
{
    const PdfText pdf(writePdf(notes(QStringLiteral("processada.xml"))));
    QVERIFY2(pdf.error().isEmpty(), qPrintable(pdf.error()));
    QCOMPARE(pdf.pageCount(), 1);
    for (const char *text :
         { "3126 1112 3456 7800 0195 5500 1000 0012 3411 2345 6782", "Nº 000.001.234", "SÉRIE 001",
           "FOLHA 1/1", "CONFECCOES BEIRA RIO LTDA", "12.345.678/0001-95", "MARIA JOSÉ DA CONCEIÇÃO",
           "123.456.789-09", "VENDA DE MERCADORIA", "131260000123456 - 10/11/2026 10:16:02", "115,00",
           "20,70", "TRANSPORTES SERRA AZUL LTDA", "CAMISA ALGODAO MODELO 003 TAM M", "13,75", "4,00",
           "57,50", "PEDIDO 01-000123. DOCUMENTO EMITIDO POR ME OU EPP.",
           "Tolvani Sistemas - Corvastela Win" }) {
        QVERIFY2(!pdf.find(QString::fromUtf8(text)).empty()
                     || pdf.allText().contains(QString::fromUtf8(text)),
                 text);
    }
    QVERIFY(!pdf.allText().contains(QStringLiteral("SEM VALOR FISCAL")));
}

void TestDanfe::sheets()
{
    const QList<NFeNote> n = notes(QStringLiteral("muitos-itens.xml"));
    const PdfText pdf(writePdf(n));
    QVERIFY2(pdf.error().isEmpty(), qPrintable(pdf.error()));
    QCOMPARE(pdf.pageCount(), 3);
    for (int page = 1; page <= 3; ++page)
        QVERIFY(!pdf.find(QStringLiteral("FOLHA %1/3").arg(page), page).empty());
    // Every item once, in order across the sheets.
    const QString all = pdf.allText();
    qsizetype at = 0;
    for (const NFeItem &it : n.first().items) {
        const qsizetype found = all.indexOf(it.description, at);
        QVERIFY2(found >= 0, qPrintable(it.description));
        QCOMPARE(all.count(it.description), 1);
        at = found;
    }
}

void TestDanfe::twoNotes()
{
    const PdfText pdf(writePdf(notes(QStringLiteral("duas-notas.xml"))));
    QCOMPARE(pdf.pageCount(), 2);
    QVERIFY(!pdf.find(QStringLiteral("Nº 000.001.234"), 1).empty());
    QVERIFY(!pdf.find(QStringLiteral("Nº 000.001.235"), 2).empty());
    QVERIFY(!pdf.find(QStringLiteral("FOLHA 1/1"), 2).empty());
    QVERIFY(!pdf.find(QStringLiteral("3126 1112 ABC3 4501 DE35 5500 1000 0012 3518 7654 3213"), 2).empty());
    QVERIFY(!pdf.find(QStringLiteral("12.ABC.345/01DE-35"), 2).empty());
}

void TestDanfe::noProtocol()
{
    const PdfText pdf(writePdf(notes(QStringLiteral("sem-protocolo.xml"))));
    QVERIFY(pdf.allText().contains(QStringLiteral("SEM VALOR FISCAL")));
    QVERIFY(pdf.allText().contains(QStringLiteral("sem protocolo de autorização")));
    // The key printed is the note's own.
    QVERIFY(!pdf.find(QStringLiteral("3126 1112 3456 7800 0195 5500 1000 0012 3411 2345 6782")).empty());
}

void TestDanfe::barcodeDecodes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("key");
    QTest::newRow("digits") << "processada.xml"
                            << "31261112345678000195550010000012341123456782";
    QTest::newRow("many items") << "muitos-itens.xml"
                                << "31261112345678000195550010000012361112233447";
    // Without a protocol only the note's own Id can give the key.
    QTest::newRow("no protocol") << "sem-protocolo.xml"
                                 << "31261112345678000195550010000012341123456782";
}

void TestDanfe::barcodeDecodes()
{
    QFETCH(QString, file);
    QFETCH(QString, key);
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        QSKIP("zbarimg (zbar-tools) is not installed");
    const QString pdf = writePdf(notes(file));
    const QString image = m_dir.filePath(QStringLiteral("page%1").arg(m_count));
    QCOMPARE(QProcess::execute(QStringLiteral("pdftoppm"),
                               { QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-f"),
                                 QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                 QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, image }),
             0);
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"),
               { QStringLiteral("--quiet"), QStringLiteral("--raw"), QStringLiteral("-Scode128.enable"),
                 image + QStringLiteral(".png") });
    QVERIFY(zbar.waitForFinished(60000));
    const QStringList decoded
        = QString::fromLatin1(zbar.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(decoded.contains(key), qPrintable(decoded.join(QLatin1Char('|'))));
}

void TestDanfe::textsFitAndKeepApart_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("processed") << "processada.xml";
    QTest::newRow("no protocol") << "sem-protocolo.xml";
    QTest::newRow("two notes") << "duas-notas.xml";
    QTest::newRow("many items") << "muitos-itens.xml";
    QTest::newRow("long descriptions") << "descricoes-longas.xml";
    QTest::newRow("canceled") << "cancelada.xml";
    QTest::newRow("contingency") << "contingencia.xml";
    QTest::newRow("denied") << "denegada.xml";
    QTest::newRow("canceled, three sheets") << "cancelada-varias-folhas.xml";
    QTest::newRow("long information") << "informacoes-longas.xml";
}

namespace {

// Every text of the sheets, measured in the font it is drawn in on a device of `dpi` dots to
// the inch, lies inside the box that clips it (no caption or value is cut) and clear of the
// other texts; the marks ("NF-e CANCELADA", "SEM VALOR FISCAL") are drawn first, under
// everything.
QStringList layoutProblems(const ReportDocument &doc, double dpi = 1200)
{
    const double k = dpi / 25.4;
    const double slack = 0.1 * k; // a tenth of a millimetre
    QStringList cut;
    for (int page = 0; page < doc.pageCount(); ++page) {
        const std::vector<ReportItem> &items = doc.pages[size_t(page)].items;
        std::vector<std::pair<QRectF, QString>> placed;
        bool marksOnly = true;
        for (size_t i = 0; i < items.size(); ++i) {
            const ReportItem &item = items[i];
            const bool mark = item.kind == ReportItem::Kind::Text && item.color != QColor(Qt::black);
            if (mark && !marksOnly)
                cut << QStringLiteral("sheet %1 \"%2\" is drawn over other items")
                           .arg(page + 1)
                           .arg(item.text);
            marksOnly = marksOnly && mark;
            if (item.kind != ReportItem::Kind::Text || item.text.isEmpty())
                continue;
            const QRectF box(item.rect.x() * k, item.rect.y() * k, item.rect.width() * k,
                             item.rect.height() * k);
            const int flags = int(item.align) | (item.wrap ? Qt::TextWordWrap : Qt::TextSingleLine);
            // A condensed text is laid out in its box widened by the inverse scale and squeezed
            // back, as the page paints it.
            const double scale = item.wrap || item.scale <= 0 ? 1 : item.scale;
            QRectF used = QFontMetricsF(ReportDocument::qfont(item.font, dpi))
                              .boundingRect(QRectF(box.x(), box.y(), box.width() / scale, box.height()),
                                            flags, item.text);
            used = QRectF(box.x() + (used.x() - box.x()) * scale, used.y(), used.width() * scale,
                          used.height());
            if (used.left() < box.left() - slack || used.right() > box.right() + slack
                || used.top() < box.top() - slack || used.bottom() > box.bottom() + slack)
                cut << QStringLiteral("sheet %1 \"%2\" needs %3 x %4 mm in %5 x %6 mm")
                           .arg(page + 1)
                           .arg(item.text.left(40))
                           .arg(used.width() / k, 0, 'f', 1)
                           .arg(used.height() / k, 0, 'f', 1)
                           .arg(item.rect.width(), 0, 'f', 1)
                           .arg(item.rect.height(), 0, 'f', 1);
            if (mark)
                continue;
            const QRectF inner = used.adjusted(slack, slack, -slack, -slack);
            for (const auto &[other, text] : placed)
                if (inner.intersects(other))
                    cut << QStringLiteral("sheet %1 \"%2\" overlaps \"%3\"")
                               .arg(page + 1)
                               .arg(item.text, text);
            placed.emplace_back(used, item.text);
        }
    }
    return cut;
}

} // namespace

void TestDanfe::textsFitAndKeepApart()
{
    QFETCH(QString, file);
    const ReportDocument doc = Danfe().document(notes(file));
    QVERIFY(doc.pageCount() > 0);
    const QStringList cut = layoutProblems(doc);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    // Their texts fit at the layout's own sizes: none made smaller or condensed.
    const QList<double> sizes = { 5, 5.5, 6, 6.5, 7, 7.5, 8, 10, 11, 12, 36, 40 };
    for (const ReportPage &page : doc.pages)
        for (const ReportItem &item : page.items)
            if (item.kind == ReportItem::Kind::Text)
                QVERIFY2(sizes.contains(item.font.points) && item.scale == 1,
                         qPrintable(QStringLiteral("\"%1\" at %2 pt, %3 %")
                                        .arg(item.text)
                                        .arg(item.font.points)
                                        .arg(item.scale * 100)));
}

namespace {

// The marks' big letters: no other text of the sheets is that high.
bool markWord(const PdfText::Word &w)
{
    return w.box.height() > 8;
}

// The words but the marks' whose middle lies in a column of a sheet, in reading order (rows
// top to bottom, left to right in a row).
std::vector<PdfText::Word> columnWords(const PdfText &pdf, int page, double left, double right, double top,
                                       double bottom)
{
    std::vector<PdfText::Word> ws;
    for (const PdfText::Word &w : pdf.words()) {
        const QPointF c = w.box.center();
        if (w.page == page && c.x() > left && c.x() < right && c.y() > top && c.y() < bottom && !markWord(w))
            ws.push_back(w);
    }
    std::stable_sort(ws.begin(), ws.end(), [](const PdfText::Word &a, const PdfText::Word &b) {
        return a.box.bottom() < b.box.bottom();
    });
    std::vector<std::vector<PdfText::Word>> rows;
    for (const PdfText::Word &w : ws) {
        if (rows.empty() || w.box.bottom() - rows.back().front().box.bottom() > 1.0)
            rows.emplace_back();
        rows.back().push_back(w);
    }
    std::vector<PdfText::Word> ordered;
    for (std::vector<PdfText::Word> &row : rows) {
        std::stable_sort(row.begin(), row.end(), [](const PdfText::Word &a, const PdfText::Word &b) {
            return a.box.left() < b.box.left();
        });
        ordered.insert(ordered.end(), row.begin(), row.end());
    }
    return ordered;
}

// The words of a column joined by `glue`. Words outside the column's sides or below
// `boxBottom` are listed in `outside`.
QString columnText(const PdfText &pdf, int page, double left, double right, double top, double bottom,
                   double boxBottom, const QString &glue, QStringList &outside)
{
    QStringList texts;
    for (const PdfText::Word &w : columnWords(pdf, page, left, right, top, bottom)) {
        texts << w.text;
        // A word that runs past its column is cut in print, whatever the text layer says.
        if (w.box.left() < left - 0.2 || w.box.right() > right + 0.2 || w.box.bottom() > boxBottom)
            outside << QStringLiteral("sheet %1: \"%2\" spans %3-%4 x %5-%6 mm, column %7-%8 x %9-%10 mm")
                           .arg(page)
                           .arg(w.text)
                           .arg(w.box.left(), 0, 'f', 1)
                           .arg(w.box.right(), 0, 'f', 1)
                           .arg(w.box.top(), 0, 'f', 1)
                           .arg(w.box.bottom(), 0, 'f', 1)
                           .arg(left)
                           .arg(right)
                           .arg(top, 0, 'f', 1)
                           .arg(boxBottom, 0, 'f', 1);
    }
    return texts.join(glue);
}

// The printed words that stick out of the box that clips their text: what the device cut off.
QStringList clippedWords(const ReportDocument &doc, const PdfText &pdf)
{
    const double slack = 0.05;
    QStringList cut;
    for (const PdfText::Word &w : pdf.words()) {
        bool inside = false;
        for (const ReportItem &item : doc.pages[size_t(w.page - 1)].items)
            if (item.kind == ReportItem::Kind::Text && item.rect.contains(w.box.center())
                && item.text.contains(w.text)
                && item.rect.adjusted(-slack, -slack, slack, slack).contains(w.box)) {
                inside = true;
                break;
            }
        if (!inside)
            cut << QStringLiteral("sheet %1: \"%2\" at %3-%4 x %5-%6 mm lies outside its box")
                       .arg(w.page)
                       .arg(w.text)
                       .arg(w.box.left(), 0, 'f', 2)
                       .arg(w.box.right(), 0, 'f', 2)
                       .arg(w.box.top(), 0, 'f', 2)
                       .arg(w.box.bottom(), 0, 'f', 2);
    }
    return cut;
}

double frameBottom(const PdfText &pdf, int page)
{
    return pdf.pageSize(page).height() - 8 - 3.5;
}

// The codes and descriptions of the item rows, one text per sheet (empty on a sheet without
// items): between the column captions and the table's bottom, above the additional data's
// heading or the system line.
void itemColumns(const PdfText &pdf, QStringList &descriptions, QStringList &codes, QStringList &outside)
{
    for (int page = 1; page <= pdf.pageCount(); ++page) {
        const std::vector<PdfText::Line> caption = pdf.find(QStringLiteral("ALÍQ. IPI"), page);
        if (caption.empty()) {
            descriptions << QString();
            codes << QString();
            continue;
        }
        const double top = caption.front().box.bottom() + 0.5;
        // The table ends above the first block below it.
        double bottom = frameBottom(pdf, page);
        for (const QString &heading :
             { QStringLiteral("DADOS ADICIONAIS"), QStringLiteral("FATURA / DUPLICATAS") })
            for (const PdfText::Line &line : pdf.find(heading, page))
                if (line.box.top() > top)
                    bottom = std::min(bottom, line.box.top());
        const double tableBottom = bottom < frameBottom(pdf, page) ? bottom - 1 : bottom;
        descriptions << columnText(pdf, page, 6 + 16, 6 + 63, top, bottom, tableBottom, QStringLiteral(" "),
                                   outside);
        codes << columnText(pdf, page, 6, 6 + 16, top, bottom, tableBottom, QString(), outside);
    }
}

// Each item whole, in order, on one sheet: its description followed by its information. Gives
// the last sheet (from 0) with items; `missing` names an item not found.
int itemsInOrder(const QList<NFeItem> &items, const QStringList &descriptions, QString &missing)
{
    int sheet = 0;
    qsizetype at = 0;
    for (const NFeItem &it : items) {
        QString expected = it.description;
        if (!it.extra.isEmpty())
            expected += QLatin1Char(' ') + it.extra;
        qsizetype found = descriptions[sheet].indexOf(expected, at);
        if (found < 0 && sheet + 1 < descriptions.size()) {
            ++sheet;
            found = descriptions[sheet].indexOf(expected);
        }
        if (found < 0) {
            missing = QStringLiteral("item %1: %2").arg(it.number, expected);
            return sheet;
        }
        at = found + expected.size();
    }
    return sheet;
}

} // namespace

// Forty items whose descriptions and codes are longer than their columns: each prints whole
// on its own lines inside its column, with its additional information below it, and no item
// is split between sheets.
void TestDanfe::longDescriptionsWhole_data()
{
    // Leaving out the first items moves every sheet break to other rows.
    QTest::addColumn<int>("skipped");
    for (int skipped = 0; skipped < 8; ++skipped)
        QTest::addRow("from item %d", skipped + 1) << skipped;
}

void TestDanfe::longDescriptionsWhole()
{
    QFETCH(int, skipped);
    QList<NFeNote> n = notes(QStringLiteral("descricoes-longas.xml"));
    QCOMPARE(n.size(), 1);
    QCOMPARE(n.first().items.size(), 40);
    n.first().items.remove(0, skipped);
    const PdfText pdf(writePdf(n));
    QVERIFY2(pdf.error().isEmpty(), qPrintable(pdf.error()));
    const int pages = pdf.pageCount();
    QVERIFY(pages >= 2);
    for (int page = 1; page <= pages; ++page) {
        QVERIFY2(!pdf.find(QStringLiteral("FOLHA %1/%2").arg(page).arg(pages), page).empty(),
                 qPrintable(QString::number(page)));
        QCOMPARE(pdf.find(QStringLiteral("ALÍQ. IPI"), page).size(), size_t(1));
    }

    QStringList outside;
    QStringList descriptions, codes;
    itemColumns(pdf, descriptions, codes, outside);
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    QString missing;
    const int last = itemsInOrder(n.first().items, descriptions, missing);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    QCOMPARE(last + 1, pages);
    QString allCodes;
    for (const NFeItem &it : n.first().items)
        allCodes += it.code;
    QCOMPARE(codes.join(QString()), allCodes);
}

namespace {

// `unit` repeated to `length` characters, without blanks at the ends.
QString repeated(const QString &unit, qsizetype length)
{
    QString s;
    while (s.size() < length)
        s += unit;
    return s.left(length).trimmed();
}

} // namespace

// Items with the longest texts a note may carry (code 60 characters, description 120,
// additional information 500), printed at the resolutions of common printers: each whole and
// in order, every word inside the box that clips it. A printer rounds each line of a wrapped
// text to whole pixels, so a block of many lines grows past the height measured for it.
void TestDanfe::longestItemsWhole_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QString>("words"); // repeated to the description's and information's length
    QTest::addColumn<QString>("code"); // repeated to the code's length
    const QList<std::tuple<const char *, QString, QString>> texts = {
        { "words", QStringLiteral("CALÇA JEANS SKINNY CINTURA ALTA LAVAGEM ESCURA COMPOSIÇÃO 98% ALGODÃO "),
          QStringLiteral("HC1420FR0293") },
        // The widest letters: the most lines.
        { "wide letters", QStringLiteral("WMWM ÇWMW MMWW "), QStringLiteral("WMWM") },
        // Descenders and cedillas are the first to go at the bottom of a box.
        { "descenders", QStringLiteral("calça jeans, algodão; gjpqy "), QStringLiteral("gjpq") },
    };
    for (int dpi : { 300, 600, 1200 })
        for (const auto &[name, words, code] : texts)
            QTest::addRow("%s, %d dpi", name, dpi) << dpi << words << code;
}

void TestDanfe::longestItemsWhole()
{
    QFETCH(int, dpi);
    QFETCH(QString, words);
    QFETCH(QString, code);
    QList<NFeNote> n = notes(QStringLiteral("descricoes-longas.xml"));
    QCOMPARE(n.size(), 1);
    QList<NFeItem> &items = n.first().items;
    items.resize(5);
    QString allCodes;
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Numbered, so that a lost or repeated item shows.
        const QString number = QString::number(i + 1);
        items[i].code = repeated(number + code, 60);
        items[i].description = repeated(number + QLatin1Char(' ') + words, 120);
        items[i].extra = repeated(number + QLatin1Char(' ') + words, 500);
        allCodes += items[i].code;
    }
    const ReportDocument doc = Danfe().document(n);
    const QStringList cut = layoutProblems(doc, dpi);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));

    const PdfText pdf(writePdf(doc, dpi));
    QVERIFY2(pdf.error().isEmpty(), qPrintable(pdf.error()));
    QVERIFY(pdf.pageCount() >= 2);
    const QStringList clipped = clippedWords(doc, pdf);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
    QStringList outside, descriptions, codes;
    itemColumns(pdf, descriptions, codes, outside);
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    QString missing;
    itemsInOrder(items, descriptions, missing);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    QCOMPARE(codes.join(QString()), allCodes);
}

// An item's information far past what a note may carry fills one sheet and is cut there:
// nothing of it runs past the table into the frame. The first sheet, whose table is shorter,
// leaves such an item to the next one.
void TestDanfe::overlongItemCut_data()
{
    QTest::addColumn<int>("item"); // from 0
    QTest::newRow("first item") << 0;
    QTest::newRow("second item") << 1;
}

void TestDanfe::overlongItemCut()
{
    QFETCH(int, item);
    QList<NFeNote> n = notes(QStringLiteral("processada.xml"));
    QCOMPARE(n.size(), 1);
    QString extra;
    for (int i = 1; extra.size() < 20000; ++i)
        extra += QStringLiteral("LINHA %1 ").arg(i);
    const QList<NFeItem> &items = n.first().items;
    n.first().items[item].extra = extra;
    const ReportDocument doc = Danfe().document(n);
    const QStringList cut = layoutProblems(doc);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));

    const PdfText pdf(writePdf(n));
    QVERIFY2(pdf.error().isEmpty(), qPrintable(pdf.error()));
    QCOMPARE(pdf.pageCount(), 3);
    QStringList outside, descriptions, codes;
    itemColumns(pdf, descriptions, codes, outside);
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    // The first sheet holds the items before it; the second the item alone, from its start.
    QCOMPARE(descriptions[0].isEmpty(), item == 0);
    QVERIFY(descriptions[1].startsWith(items[item].description + QStringLiteral(" LINHA 1 LINHA 2 ")));
    QVERIFY(!descriptions[1].contains(items[item + 1].description));
    QVERIFY(descriptions[2].startsWith(items[item + 1].description));
}

// Complementary information longer than the first sheet's box goes on in the same block on
// the following sheets, marked as a continuation: every word printed once, in order, inside its
// box, clear of the marks, and the items whole around it.
void TestDanfe::additionalInfoWhole_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("length"); // of infCpl
    QTest::addColumn<QString>("fisco"); // infAdFisco
    QTest::addColumn<QString>("before"); // what the box prints first
    QTest::addColumn<QStringList>("marks");
    QTest::addColumn<int>("skipped"); // items left out
    QTest::addColumn<bool>("shared"); // the last items' sheet also carries the text
    const QString fisco = QStringLiteral(
        "ICMS RECOLHIDO ANTECIPADAMENTE POR SUBSTITUIÇÃO TRIBUTÁRIA CONFORME O REGULAMENTO DO ICMS.");
    const QString contingency = QStringLiteral(
        "DANFE em contingência - impresso em decorrência de problemas técnicos Entrada em contingência: "
        "10/11/2026 09:30:00 - Sem acesso a internet na loja desde as 9h por falha da operadora");
    const QStringList none;
    QTest::newRow("1,999 characters") << "processada.xml" << 1999 << QString() << QString() << none << 0 << false;
    QTest::newRow("5,000 characters") << "processada.xml" << 5000 << QString() << QString() << none << 0 << false;
    QTest::newRow("5,000 and the fisco's") << "processada.xml" << 5000 << fisco << QString() << none << 0 << false;
    QTest::newRow("5,000 in contingency")
        << "contingencia.xml" << 5000 << QString() << contingency << none << 0 << false;
    QTest::newRow("many items, 1,200") << "muitos-itens.xml" << 1200 << QString() << QString() << none << 0 << true;
    QTest::newRow("many items, 5,000") << "muitos-itens.xml" << 5000 << QString() << QString() << none << 0 << true;
    for (int skipped = 0; skipped < 6; ++skipped)
        QTest::addRow("long items from item %d, 5,000", skipped + 1)
            << "descricoes-longas.xml" << 5000 << QString() << QString() << none << skipped << (skipped == 0);
    QTest::newRow("canceled, many items") << "cancelada-varias-folhas.xml" << 5000 << QString() << QString()
                                          << QStringList { QStringLiteral("NF-e CANCELADA") } << 0 << true;
    QTest::newRow("denied") << "denegada.xml" << 5000 << QString() << QString()
                            << QStringList { QStringLiteral("NF-e DENEGADA") } << 0 << false;
    QTest::newRow("no protocol") << "sem-protocolo.xml" << 5000 << QString() << QString()
                                 << QStringList { QStringLiteral("SEM VALOR FISCAL") } << 0 << false;
}

void TestDanfe::additionalInfoWhole()
{
    QFETCH(QString, file);
    QFETCH(int, length);
    QFETCH(QString, fisco);
    QFETCH(QString, before);
    QFETCH(QStringList, marks);
    QFETCH(int, skipped);
    QFETCH(bool, shared);
    const QString longest = notes(QStringLiteral("informacoes-longas.xml")).value(0).complementaryInfo;
    QCOMPARE(longest.size(), 5000);
    QList<NFeNote> n = notes(file);
    QCOMPARE(n.size(), 1);
    n.first().complementaryInfo = longest.left(length);
    n.first().fiscoInfo = fisco;
    n.first().items.remove(0, skipped);
    const QStringList cut = layoutProblems(Danfe().document(n));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));

    const PdfText pdf(writePdf(n));
    QVERIFY2(pdf.error().isEmpty(), qPrintable(pdf.error()));
    const int pages = pdf.pageCount();
    QVERIFY(pages >= 2);
    QStringList printed, outside;
    int continuedOn = 0;
    int lastWithText = 0;
    for (int page = 1; page <= pages; ++page) {
        QVERIFY2(!pdf.find(QStringLiteral("FOLHA %1/%2").arg(page).arg(pages), page).empty(),
                 qPrintable(QString::number(page)));
        for (const QString &mark : marks)
            QVERIFY2(!pdf.find(mark, page).empty(), qPrintable(QStringLiteral("sheet %1: %2").arg(page).arg(mark)));
        const std::vector<PdfText::Line> caption = pdf.find(QStringLiteral("INFORMAÇÕES COMPLEMENTARES"), page);
        if (caption.empty())
            continue;
        QCOMPARE(caption.size(), size_t(1));
        if (page > 1) {
            QVERIFY(!pdf.find(QStringLiteral("DADOS ADICIONAIS (CONTINUAÇÃO)"), page).empty());
            QVERIFY(!pdf.find(QStringLiteral("INFORMAÇÕES COMPLEMENTARES (CONTINUAÇÃO)"), page).empty());
            if (!continuedOn)
                continuedOn = page;
        }
        // The box's text: below its caption, left of the fisco's reserved box, above the frame's
        // bottom.
        const double top = caption.front().box.bottom() + 0.3;
        const double bottom = frameBottom(pdf, page);
        columnText(pdf, page, 6, 6 + 132, top, bottom, bottom, QString(), outside);
        for (const PdfText::Word &w : columnWords(pdf, page, 6, 6 + 132, top, bottom)) {
            printed << w.text;
            lastWithText = page;
            for (const QString &mark : marks)
                for (const PdfText::Line &line : pdf.find(mark, page))
                    if (line.box.intersects(w.box))
                        outside << QStringLiteral("sheet %1: \"%2\" lies on the mark").arg(page).arg(w.text);
        }
    }
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    QVERIFY(continuedOn > 1);
    QVERIFY(!pdf.find(QStringLiteral("INFORMAÇÕES COMPLEMENTARES (CONTINUA NA FOLHA %1)").arg(continuedOn), 1)
                 .empty());

    const QStringList expected = (QStringList { before, fisco, n.first().complementaryInfo })
                                     .join(QLatin1Char(' '))
                                     .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < std::max(expected.size(), printed.size()); ++i)
        QVERIFY2(printed.value(i) == expected.value(i),
                 qPrintable(QStringLiteral("word %1 of %2: \"%3\" printed, \"%4\" expected")
                                .arg(i + 1)
                                .arg(expected.size())
                                .arg(printed.value(i), expected.value(i))));

    QStringList descriptions, codes;
    QStringList itemsOutside;
    itemColumns(pdf, descriptions, codes, itemsOutside);
    QVERIFY2(itemsOutside.isEmpty(), qPrintable(itemsOutside.join(QLatin1Char('\n'))));
    QString missing;
    const int lastItems = itemsInOrder(n.first().items, descriptions, missing) + 1;
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    if (shared) {
        QVERIFY(lastItems > 1);
        QCOMPARE(lastWithText, lastItems);
    }
    QVERIFY(lastWithText >= lastItems);
}

namespace {

// A word found once in the printed sheets.
const PdfText::Word *onlyWord(const PdfText &pdf, const QString &text, QStringList &problems)
{
    const PdfText::Word *found = nullptr;
    int count = 0;
    for (const PdfText::Word &w : pdf.words())
        if (w.text == text) {
            found = &w;
            ++count;
        }
    if (count != 1)
        problems << QStringLiteral("\"%1\" printed %2 times").arg(text).arg(count);
    return count == 1 ? found : nullptr;
}

// The words of the complementary information's boxes, sheet after sheet: below the boxes'
// captions, left of the fisco's box, above the frame's bottom.
QStringList infoWords(const PdfText &pdf)
{
    QStringList words;
    for (int page = 1; page <= pdf.pageCount(); ++page)
        for (const PdfText::Line &caption : pdf.find(QStringLiteral("INFORMAÇÕES COMPLEMENTARES"), page))
            for (const PdfText::Word &w :
                 columnWords(pdf, page, 6, 6 + 132, caption.box.bottom() + 0.3, frameBottom(pdf, page)))
                words << w.text;
    return words;
}

} // namespace

// A note with more installments than the first sheet's block holds goes on in a continuation
// block on the following sheets, after the items: each installment printed once, in order,
// inside a block of its own, and nothing laid over anything else at any printer resolution.
void TestDanfe::installmentsWhole_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("items"); // 0: the file's
    QTest::addColumn<int>("count"); // installments
    QTest::addColumn<int>("info"); // characters of infCpl
    QTest::addColumn<int>("sheets");
    QTest::addColumn<int>("continuedOn"); // 0: all on the first sheet
    const auto row = [](const char *name, const char *file, int items, int count, int info, int sheets,
                        int continuedOn) {
        QTest::newRow(name) << QString::fromLatin1(file) << items << count << info << sheets << continuedOn;
    };
    // Eight rows of six under the recipient leave the first sheet room for an item row of one
    // line; the three lines of the first long item's row leave room for seven.
    row("none", "processada.xml", 0, 0, 0, 1, 0);
    row("a few", "processada.xml", 0, 5, 0, 1, 0);
    row("just fitting", "processada.xml", 0, 48, 0, 2, 0);
    row("one more", "processada.xml", 0, 49, 0, 2, 2);
    row("120", "processada.xml", 0, 120, 0, 2, 2);
    row("none, long information", "processada.xml", 0, 0, 5000, 2, 0);
    row("just fitting, long information", "processada.xml", 0, 48, 5000, 2, 0);
    row("one more, long information", "processada.xml", 0, 49, 5000, 2, 2);
    row("120, long information", "processada.xml", 0, 120, 5000, 3, 2);
    // The items end on the first sheet: the installments go on on a sheet of their own.
    row("one item, one more", "processada.xml", 1, 49, 0, 2, 2);
    row("one item, 120, long information", "processada.xml", 1, 120, 5000, 3, 2);
    row("many items, a few", "muitos-itens.xml", 0, 5, 0, 3, 0);
    row("many items, just fitting", "muitos-itens.xml", 0, 48, 0, 3, 0);
    row("many items, one more", "muitos-itens.xml", 0, 49, 0, 3, 3);
    row("many items, 120", "muitos-itens.xml", 0, 120, 0, 3, 3);
    row("many items, 120, long information", "muitos-itens.xml", 0, 120, 5000, 4, 3);
    // Two rows below the last items, the others on the next sheet.
    row("95 items, 120", "muitos-itens.xml", 95, 120, 0, 4, 3);
    row("canceled, 120", "cancelada-varias-folhas.xml", 0, 120, 5000, 4, 3);
    row("long items, just fitting", "descricoes-longas.xml", 0, 42, 0, 4, 0);
    row("long items, one more", "descricoes-longas.xml", 0, 43, 0, 4, 4);
    row("long items, 120, long information", "descricoes-longas.xml", 0, 120, 5000, 5, 4);
}

void TestDanfe::installmentsWhole()
{
    QFETCH(QString, file);
    QFETCH(int, items);
    QFETCH(int, count);
    QFETCH(int, info);
    QFETCH(int, sheets);
    QFETCH(int, continuedOn);
    QList<NFeNote> n = notes(file);
    QCOMPARE(n.size(), 1);
    NFeNote &note = n.first();
    if (items > 0) {
        const NFeItem model = note.items.front();
        note.items.resize(items, model);
        for (int i = 0; i < items; ++i) {
            note.items[i].code = QStringLiteral("C%1").arg(i + 1);
            note.items[i].description = QStringLiteral("PRODUTO NUMERO %1").arg(i + 1);
        }
    }
    // Numbers, dates and amounts that nothing else on the sheets prints.
    note.installments.clear();
    for (int i = 1; i <= count; ++i)
        note.installments.append(
            { QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0')),
              QDate(2027, 1, 4).addDays(7 * i).toString(Qt::ISODate),
              QStringLiteral("%1.%2").arg(1000 + i).arg(i % 100, 2, 10, QLatin1Char('0')) });
    note.complementaryInfo
        = notes(QStringLiteral("informacoes-longas.xml")).value(0).complementaryInfo.left(info);
    const ReportDocument doc = Danfe().document(n);
    for (int dpi : { 300, 600, 1200 }) {
        const QStringList cut = layoutProblems(doc, dpi);
        QVERIFY2(cut.isEmpty(),
                 qPrintable(QStringLiteral("%1 dpi:\n").arg(dpi) + cut.join(QLatin1Char('\n'))));
    }

    const PdfText pdf(writePdf(n));
    QVERIFY2(pdf.error().isEmpty(), qPrintable(pdf.error()));
    QCOMPARE(pdf.pageCount(), sheets);
    for (int page = 1; page <= sheets; ++page)
        QVERIFY2(!pdf.find(QStringLiteral("FOLHA %1/%2").arg(page).arg(sheets), page).empty(),
                 qPrintable(QString::number(page)));
    QCOMPARE(pdf.find(QStringLiteral("FATURA / DUPLICATAS"), 1).size(), size_t(count > 0 ? 1 : 0));
    QCOMPARE(pdf.allText().contains(QStringLiteral("FATURA / DUPLICATAS (CONTINUA NA FOLHA")),
             continuedOn > 0);
    if (continuedOn)
        QCOMPARE(
            pdf.find(QStringLiteral("FATURA / DUPLICATAS (CONTINUA NA FOLHA %1)").arg(continuedOn), 1).size(),
            size_t(1));

    // The blocks: on the first sheet between its heading and the tax totals, on the others
    // below the continuation's heading and above the additional information or the frame.
    std::map<int, std::pair<double, double>> blocks;
    if (count > 0)
        blocks[1] = { pdf.find(QStringLiteral("FATURA / DUPLICATAS"), 1).front().box.bottom(),
                      pdf.find(QStringLiteral("CÁLCULO DO IMPOSTO"), 1).front().box.top() };
    int firstContinued = 0;
    for (int page = 2; page <= sheets; ++page) {
        const std::vector<PdfText::Line> heading
            = pdf.find(QStringLiteral("FATURA / DUPLICATAS (CONTINUAÇÃO)"), page);
        if (heading.empty())
            continue;
        QCOMPARE(heading.size(), size_t(1));
        firstContinued = firstContinued ? firstContinued : page;
        const std::vector<PdfText::Line> adic
            = pdf.find(QStringLiteral("DADOS ADICIONAIS (CONTINUAÇÃO)"), page);
        blocks[page] = { heading.front().box.bottom(),
                         adic.empty() ? frameBottom(pdf, page) : adic.front().box.top() };
    }
    QCOMPARE(firstContinued, continuedOn);

    // Each installment once, its date and amount below its number in its own box, in order.
    QStringList problems;
    const PdfText::Word *previous = nullptr;
    for (const NFeInstallment &dup : note.installments) {
        const PdfText::Word *number = onlyWord(pdf, dup.number, problems);
        const PdfText::Word *date = onlyWord(
            pdf, QDate::fromString(dup.dueDate, Qt::ISODate).toString(QStringLiteral("dd/MM/yyyy")),
            problems);
        const PdfText::Word *value = onlyWord(pdf, Danfe::amount(dup.value), problems);
        if (!number || !date || !value)
            continue;
        const auto below = [](const PdfText::Word *upper, const PdfText::Word *lower) {
            return upper->page == lower->page && lower->box.top() > upper->box.top() + 1
                && lower->box.top() < upper->box.top() + 6
                && std::abs(lower->box.left() - upper->box.left()) < 12;
        };
        if (!below(number, date) || !below(date, value))
            problems << QStringLiteral("%1: its date or amount lies apart").arg(dup.number);
        // Where the blocks go on, the marks keep a band of their own.
        for (const QString &mark : { QStringLiteral("NF-e CANCELADA"), QStringLiteral("SEM VALOR FISCAL") })
            for (const PdfText::Line &line : pdf.find(mark, number->page))
                if (number->page > 1 && line.box.intersects(number->box.united(value->box)))
                    problems << QStringLiteral("%1 lies on the mark").arg(dup.number);
        const auto block = blocks.find(number->page);
        if (block == blocks.end() || number->box.top() < block->second.first
            || value->box.bottom() > block->second.second)
            problems
                << QStringLiteral("%1 on sheet %2 lies outside its block").arg(dup.number).arg(number->page);
        if (previous
            && std::make_tuple(previous->page, qRound(previous->box.top()), previous->box.left())
                >= std::make_tuple(number->page, qRound(number->box.top()), number->box.left()))
            problems << QStringLiteral("%1 is printed before %2").arg(dup.number, previous->text);
        previous = number;
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));

    // Items and information as whole as without installments.
    QStringList outside, descriptions, codes;
    itemColumns(pdf, descriptions, codes, outside);
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    QString missing;
    itemsInOrder(note.items, descriptions, missing);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    QCOMPARE(infoWords(pdf), note.complementaryInfo.split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

void TestDanfe::marks_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("sheets");
    QTest::addColumn<QStringList>("everySheet");
    QTest::addColumn<QStringList>("firstSheet");
    QTest::addColumn<QStringList>("absent");
    const QString canceled = QStringLiteral("NF-e CANCELADA");
    const QString denied = QStringLiteral("NF-e DENEGADA");
    const QString noValue = QStringLiteral("SEM VALOR FISCAL");
    const QString authorisation = QStringLiteral("PROTOCOLO DE AUTORIZAÇÃO DE USO");
    const QString denial = QStringLiteral("PROTOCOLO DE DENEGAÇÃO DE USO");
    const QString protocol = QStringLiteral("131260000123456 - 10/11/2026 10:16:02");
    const QString withoutProtocol = QStringLiteral("NF-e sem protocolo de autorização de uso");
    const QString contingency = QStringLiteral("contingência");
    const QByteArray processed = fixtureBytes(QStringLiteral("processada.xml"));
    const QByteArray manyItems = fixtureBytes(QStringLiteral("muitos-itens.xml"));
    const auto emission = [&processed](const char *tpEmis) {
        QByteArray xml = processed;
        xml.replace("<tpEmis>1</tpEmis>", QByteArray("<tpEmis>") + tpEmis + "</tpEmis>");
        return xml;
    };
    const auto status = [](QByteArray xml, const char *cStat) {
        xml.replace("<cStat>100</cStat>", QByteArray("<cStat>") + cStat + "</cStat>");
        return xml;
    };

    QTest::newRow("authorised") << processed << 1 << QStringList { authorisation, protocol } << QStringList {}
                                << QStringList { canceled, contingency, noValue, denied, denial };
    QTest::newRow("authorised late") << status(processed, "150") << 1 << QStringList { authorisation, protocol }
                                     << QStringList {} << QStringList { noValue, denied, denial };
    QTest::newRow("canceled") << fixtureBytes(QStringLiteral("cancelada.xml")) << 1 << QStringList { canceled }
                              << QStringList {} << QStringList { contingency };
    QTest::newRow("canceled, three sheets")
        << fixtureBytes(QStringLiteral("cancelada-varias-folhas.xml")) << 3 << QStringList { canceled, protocol }
        << QStringList {} << QStringList { noValue };
    QTest::newRow("cancellation refused") << fixtureBytes(QStringLiteral("cancelamento-recusado.xml")) << 1
                                          << QStringList {} << QStringList {} << QStringList { canceled };
    // The denial's own protocol, under its own caption; nothing reads as an authorisation.
    QTest::newRow("denied") << fixtureBytes(QStringLiteral("denegada.xml")) << 1
                            << QStringList { denied, denial, protocol } << QStringList {}
                            << QStringList { authorisation, noValue, canceled, withoutProtocol };
    QTest::newRow("denied, three sheets") << status(manyItems, "302") << 3 << QStringList { denied, denial, protocol }
                                          << QStringList {} << QStringList { authorisation, noValue };
    QTest::newRow("denied 110") << status(processed, "110") << 1 << QStringList { denied, denial }
                                << QStringList {} << QStringList { authorisation };
    // Any other answer authorises nothing: printed as a note without protocol.
    QTest::newRow("refused") << status(processed, "539") << 1 << QStringList { noValue, withoutProtocol }
                             << QStringList {} << QStringList { protocol, denied, denial };
    QTest::newRow("refused, three sheets") << status(manyItems, "204") << 3
                                           << QStringList { noValue, withoutProtocol } << QStringList {}
                                           << QStringList { protocol, denied };
    const QString problems
        = QStringLiteral("DANFE em contingência - impresso em decorrência de problemas técnicos");
    QTest::newRow("FS") << emission("2") << 1 << QStringList {} << QStringList { problems }
                        << QStringList { canceled };
    QTest::newRow("FS-DA") << emission("5") << 1 << QStringList {} << QStringList { problems } << QStringList {};
    QTest::newRow("EPEC")
        << emission("4") << 1 << QStringList {}
        << QStringList { QStringLiteral(
               "DANFE impresso em contingência - EPEC regularmente recebido pela Receita Federal "
               "do Brasil") }
        << QStringList { problems };
    QTest::newRow("SVC-AN") << emission("6") << 1 << QStringList {}
                            << QStringList { QStringLiteral("NF-e emitida em contingência SVC-AN") }
                            << QStringList { problems };
    QTest::newRow("SVC-RS") << emission("7") << 1 << QStringList {}
                            << QStringList { QStringLiteral("NF-e emitida em contingência SVC-RS") }
                            << QStringList {};
    QByteArray since = emission("5");
    since.replace("</verProc>",
                  "</verProc><dhCont>2026-11-10T09:30:00-03:00</dhCont>"
                  "<xJust>Sem acesso a internet na loja desde as 9h</xJust>");
    QTest::newRow("since when and why")
        << since << 1 << QStringList {}
        << QStringList { problems,
                         QStringLiteral(
                             "Entrada em contingência: 10/11/2026 09:30:00 - Sem acesso a internet na "
                             "loja desde as 9h") }
        << QStringList {};
}

void TestDanfe::marks()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, sheets);
    QFETCH(QStringList, everySheet);
    QFETCH(QStringList, firstSheet);
    QFETCH(QStringList, absent);
    NFeReader reader;
    const QList<NFeNote> n = reader.read(xml);
    QCOMPARE(n.size(), 1);
    const PdfText pdf(writePdf(n));
    QVERIFY2(pdf.error().isEmpty(), qPrintable(pdf.error()));
    QCOMPARE(pdf.pageCount(), sheets);
    for (const QString &text : everySheet)
        for (int page = 1; page <= sheets; ++page)
            QVERIFY2(!pdf.find(text, page).empty(), qPrintable(QStringLiteral("sheet %1: %2").arg(page).arg(text)));
    for (const QString &text : firstSheet)
        QVERIFY2(!pdf.find(text, 1).empty(), qPrintable(text));
    for (const QString &text : absent)
        QVERIFY2(!pdf.allText().contains(text), qPrintable(text));
}

namespace {

// A note whose every text is as long as the NF-e 4.00 layout lets it be, each field made of
// `pattern` behind a number of its own, so that a field lost or printed in another's place
// shows; the amounts with all their digits. `printed` gets each text as the DANFE must print
// it, once for every place it goes.
NFeNote longestNote(const NFeNote &base, const QString &pattern, QStringList &printed)
{
    NFeNote n = base;
    int field = 10;
    const auto text = [&](qsizetype length) {
        const QString s = repeated(QString::number(field++) + pattern, length);
        printed << s;
        return s;
    };
    const auto amount = [&printed](const QString &xml, int decimals = 2) {
        printed << Danfe::amount(xml, decimals);
        return xml;
    };
    const QString largest = QStringLiteral("9999999999999.99");
    const auto party = [&text](NFeParty &p) {
        p.name = text(60);
        for (QString *v : { &p.address.street, &p.address.number, &p.address.complement, &p.address.district,
                            &p.address.city })
            *v = text(60);
        p.address.phone = p.stateRegistration = QStringLiteral("99999999999999");
    };

    party(n.issuer);
    n.issuer.stateRegistrationSt = QStringLiteral("99999999999999");
    n.operation = text(60);
    party(n.recipient);
    n.recipient.document = text(20); // idEstrangeiro
    const NFeAddress &d = n.recipient.address;
    // The receipt strip names both parties and the recipient's place again.
    printed << n.issuer.name << n.recipient.name << d.street << d.number << d.district << d.city;

    n.installments.clear();
    for (int i = 0; i < 6; ++i)
        n.installments.append({ text(60), QStringLiteral("2027-12-31"), amount(largest) });

    NFeTotals &t = n.totals;
    for (QString *v : { &t.icmsBase, &t.icms, &t.icmsStBase, &t.icmsSt, &t.products, &t.freight, &t.insurance,
                        &t.discount, &t.otherCosts, &t.ipi, &t.total, &t.approxTaxes, &t.icmsRelief, &t.fcp,
                        &t.pis, &t.cofins, &t.importTax })
        *v = amount(largest);
    printed << Danfe::amount(largest); // the receipt strip's total

    NFeTransport &tr = n.transport;
    tr.name = text(60);
    tr.document = QStringLiteral("99999999000199");
    tr.stateRegistration = QStringLiteral("99999999999999");
    tr.address = text(60);
    tr.city = text(60);
    tr.plate = QStringLiteral("MWM9W99");
    tr.plateState = QStringLiteral("MG");
    tr.rntc = text(20);
    tr.volumes = QStringLiteral("999999999999999");
    tr.kind = text(60);
    tr.brand = text(60);
    tr.numbering = text(60);
    tr.grossWeight = amount(QStringLiteral("999999999999.999"), 3);
    tr.netWeight = amount(QStringLiteral("999999999999.999"), 3);

    n.items.resize(4);
    for (NFeItem &it : n.items) {
        it.code = text(60);
        it.description = text(120);
        it.extra = text(500);
        it.ncm = QStringLiteral("99999999");
        it.cst = QStringLiteral("8900");
        it.cfop = QStringLiteral("6949");
        it.unit = text(6);
        // Rounded to two decimals these grow a digit.
        it.quantity = amount(QStringLiteral("99999999999.9999"));
        it.unitValue = amount(QStringLiteral("99999999999.9999999999"));
        for (QString *v : { &it.value, &it.discount, &it.icmsBase, &it.icms, &it.ipi })
            *v = amount(largest);
        it.icmsRate = amount(QStringLiteral("999.9999"));
        it.ipiRate = amount(QStringLiteral("999.9999"));
    }
    return n;
}

QString withoutBlanks(QString s)
{
    s.remove(QRegularExpression(QStringLiteral("\\s")));
    return s;
}

} // namespace

// Every text of a note at the longest the layout allows, with the widest letters, accented
// capitals, descenders or no blank at all, printed at the resolutions of common printers: each
// whole, on the sheets and in the printed page, and every word inside the box that clips it.
void TestDanfe::longestFieldsWhole_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QString>("pattern");
    const QList<std::pair<const char *, QString>> patterns = {
        { "wide letters", QStringLiteral("WMWM ÇWMW MMWW ") },
        { "accented capitals", QStringLiteral("ÁÉÍÓ ÚÂÊÔ ÃÕÇÀ ") },
        { "descenders", QStringLiteral("calça jeans, algodão; gjpqy ") },
        { "one word", QStringLiteral("WMÇWMW") },
    };
    for (int dpi : { 300, 600, 1200 })
        for (const auto &[name, pattern] : patterns)
            QTest::addRow("%s, %d dpi", name, dpi) << dpi << pattern;
}

void TestDanfe::longestFieldsWhole()
{
    QFETCH(int, dpi);
    QFETCH(QString, pattern);
    QStringList printed;
    const NFeNote note = longestNote(notes(QStringLiteral("processada.xml")).value(0), pattern, printed);
    const ReportDocument doc = Danfe().document({ note });
    const QStringList cut = layoutProblems(doc, dpi);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));

    // Each text whole on the sheets, as often as it is printed; broken lines join again.
    QString sheets;
    QMap<QString, int> words; // of the sheets' texts
    for (const ReportPage &page : doc.pages)
        for (const ReportItem &item : page.items)
            if (item.kind == ReportItem::Kind::Text) {
                QVERIFY2(!item.text.contains(QStringLiteral("…")), qPrintable(item.text));
                sheets += item.text;
                for (const QString &w :
                     item.text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                    ++words[w];
            }
    sheets = withoutBlanks(sheets);
    for (const QString &text : printed)
        QVERIFY2(sheets.count(withoutBlanks(text)) >= printed.count(text),
                 qPrintable(QStringLiteral("\"%1\" printed %2 times, %3 expected")
                                .arg(text)
                                .arg(sheets.count(withoutBlanks(text)))
                                .arg(printed.count(text))));

    // The printer draws every word of them, each inside its box.
    const PdfText pdf(writePdf(doc, dpi));
    QVERIFY2(pdf.error().isEmpty(), qPrintable(pdf.error()));
    for (const PdfText::Word &w : pdf.words())
        --words[w.text];
    QStringList missing;
    for (auto it = words.cbegin(); it != words.cend(); ++it)
        if (it.value() > 0)
            missing << QStringLiteral("\"%1\" %2 times").arg(it.key()).arg(it.value());
    QVERIFY2(missing.isEmpty(),
             qPrintable(QStringLiteral("not printed: ") + missing.join(QStringLiteral(", "))));
    const QStringList clipped = clippedWords(doc, pdf);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
}

// A name that just fills the issuer's two lines where texts are measured needs a third one on
// a printer whose font comes out a little wider: it is set once, for every printer.
void TestDanfe::issuerNameEveryResolution_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("dpi");
    const QString name = QStringLiteral("CONFECÇÕES WM MODA JOVEM MASCULINA E LTDA ME COMÉRCIO ROUPAS");
    for (int dpi : { 300, 600, 1200 })
        QTest::addRow("%d dpi", dpi) << name << dpi;
}

void TestDanfe::issuerNameEveryResolution()
{
    QFETCH(QString, name);
    QFETCH(int, dpi);
    // As one wrapped text of 10 pt bold in 78 mm, two lines at 1200 dpi and three at 300.
    const auto wrapped = [&name](int at) {
        ReportFont f;
        f.points = 10;
        f.bold = true;
        const QFontMetricsF m(ReportDocument::qfont(f, at));
        const QRectF r = m.boundingRect(QRectF(0, 0, 78 * at / 25.4, 1e6), Qt::TextWordWrap, name);
        return qRound(r.height() / m.lineSpacing());
    };
    QCOMPARE(wrapped(1200), 2);
    QCOMPARE(wrapped(300), 3);

    QList<NFeNote> n = notes(QStringLiteral("processada.xml"));
    n.first().issuer.name = name;
    const ReportDocument doc = Danfe().document(n);
    const QStringList cut = layoutProblems(doc, dpi);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    const PdfText pdf(writePdf(doc, dpi));
    QVERIFY2(pdf.error().isEmpty(), qPrintable(pdf.error()));
    // The name's box: below the block's caption, above the address.
    QStringList printed;
    for (const PdfText::Word &w : columnWords(pdf, 1, 6, 6 + 80, 8 + 22 + 4, 8 + 22 + 13))
        printed << w.text;
    QCOMPARE(printed.join(QLatin1Char(' ')), name);
    const QStringList clipped = clippedWords(doc, pdf);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
}

// A text far longer than a note may carry is cut where its box is full, after a whole word and
// marked "…", at the smallest size and the most condensed.
void TestDanfe::overlongFieldCut_data()
{
    QTest::addColumn<QString>("prefix"); // of its words
    QTest::newRow("carrier's name, a cell") << "T";
    QTest::newRow("issuer's street, a block of lines") << "R";
}

void TestDanfe::overlongFieldCut()
{
    QFETCH(QString, prefix);
    QStringList words;
    for (int i = 1; i <= 400; ++i)
        words << prefix + QString::number(i);
    QList<NFeNote> n = notes(QStringLiteral("processada.xml"));
    (prefix == QLatin1String("T") ? n.first().transport.name : n.first().issuer.address.street)
        = words.join(QLatin1Char(' '));
    const ReportDocument doc = Danfe().document(n);
    for (int dpi : { 300, 1200 }) {
        const QStringList cut = layoutProblems(doc, dpi);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }

    // Its lines, and nothing else, begin with one of its words.
    const QRegularExpression start(QStringLiteral("^%1\\d").arg(prefix));
    QStringList lines;
    for (const ReportItem &item : doc.pages.front().items)
        if (item.kind == ReportItem::Kind::Text && start.match(item.text).hasMatch()) {
            lines << item.text;
            QCOMPARE(item.font.points, 4.5);
            QCOMPARE(item.scale, 0.6);
        }
    QVERIFY(!lines.isEmpty());
    QString printed = lines.join(QLatin1Char(' '));
    QVERIFY2(printed.endsWith(QStringLiteral("…")), qPrintable(printed));
    printed.chop(1);
    const QStringList kept = printed.split(QLatin1Char(' '));
    QVERIFY(kept.size() > 10 && kept.size() < words.size());
    QCOMPARE(kept, words.mid(0, kept.size()));

    const PdfText pdf(writePdf(doc, 300));
    QVERIFY2(pdf.error().isEmpty(), qPrintable(pdf.error()));
    const QStringList clipped = clippedWords(doc, pdf);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
}

// The texts of an ordinary note keep the sizes the layout gives them.
void TestDanfe::ordinarySizesKept_data()
{
    QTest::addColumn<QString>("text"); // the start of one of the text's lines
    QTest::addColumn<double>("points");
    QTest::newRow("receipt strip") << "RECEBEMOS DE CONFECCOES BEIRA RIO LTDA" << 5.5;
    QTest::newRow("issuer") << "CONFECCOES BEIRA RIO LTDA" << 10.0;
    QTest::newRow("issuer's address") << "RUA DAS COSTUREIRAS, 120" << 7.0;
    QTest::newRow("issuer's phone") << "Fone: 3132221100" << 7.0;
    QTest::newRow("operation") << "VENDA DE MERCADORIA" << 8.0;
    QTest::newRow("recipient") << "MARIA JOSÉ DA CONCEIÇÃO" << 8.0;
    QTest::newRow("recipient's address") << "AVENIDA DO CONTORNO, 4500 - APTO 301" << 8.0;
    QTest::newRow("district") << "FUNCIONARIOS" << 8.0;
    QTest::newRow("installment") << "Num.  001" << 6.5;
    QTest::newRow("total") << "115,00" << 8.0;
    QTest::newRow("carrier") << "TRANSPORTES SERRA AZUL LTDA" << 8.0;
    QTest::newRow("carrier's address") << "RODOVIA BR 040 KM 5" << 8.0;
    QTest::newRow("carrier's town") << "CONTAGEM" << 8.0;
    QTest::newRow("brand") << "BEIRA RIO" << 8.0;
    QTest::newRow("description") << "CAMISA ALGODAO MODELO 001 TAM M" << 6.0;
    QTest::newRow("code") << "REF0001" << 6.0;
    QTest::newRow("unit value") << "11,25" << 6.0;
}

void TestDanfe::ordinarySizesKept()
{
    QFETCH(QString, text);
    QFETCH(double, points);
    const ReportDocument doc = Danfe().document(notes(QStringLiteral("processada.xml")));
    int found = 0;
    for (const ReportItem &item : doc.pages.front().items) {
        const QStringList lines = item.text.split(QLatin1Char('\n'));
        if (item.kind == ReportItem::Kind::Text
            && std::any_of(lines.cbegin(), lines.cend(),
                           [&text](const QString &l) { return l.startsWith(text); })) {
            ++found;
            QCOMPARE(item.font.points, points);
            QCOMPARE(item.scale, 1.0);
        }
    }
    QVERIFY(found > 0);
}

QTEST_MAIN(TestDanfe)
#include "tst_danfe.moc"
