#include "exportreaders.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/datasource.h"
#include "platform/grid/gridexport.h"
#include "platform/grid/gridexporttable.h"
#include "platform/grid/gridfooter.h"
#include "platform/grid/gridview.h"
#include "platform/grid/htmltablewriter.h"
#include "platform/grid/texttablewriter.h"
#include "platform/grid/xlswriter.h"
#include "platform/rtl/exception.h"
#include "support/testdisk.h"

#include <QBuffer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeView>
#include <QXmlStreamReader>
#include <QtTest>

#include <freexl.h>

using namespace ExportReaders;

namespace {

// A slow device, like a file on a busy share, that notes the threads it is written from.
class SlowBuffer : public QBuffer
{
public:
    QSet<QThread *> threads;

protected:
    qint64 writeData(const char *data, qint64 size) override
    {
        threads.insert(QThread::currentThread());
        QThread::msleep(5);
        return QBuffer::writeData(data, size);
    }
};

// A small list on a grid: numbers with a display format, dates, date-times, nulls and texts
// that need care (accents, markup characters).
struct DemoGrid
{
    Dataset data { "demo" };
    DataSource source { &data };
    QWidget window;
    GridView *view = new GridView(&window);

    DemoGrid()
    {
        const QDate d(2024, 1, 31);
        data.openWith({ { { "CODIGO", FieldType::Integer },
                          { "NOME", FieldType::String, 40 },
                          { "STATUS", FieldType::String, 10 },
                          { "VALOR", FieldType::Double },
                          { "EMISSAO", FieldType::Date },
                          { "ALTERADO", FieldType::DateTime } },
                        { { qint64(1), "Ação", "Pago", 10.5, d, QDateTime(d, QTime(8, 30, 15)) },
                          { qint64(2), "Ç", "Aberto", 1234.5, QDate(2023, 12, 25), QVariant() },
                          { qint64(3), "<b>&amp; Cia", "Pago", 0.25, QVariant(),
                            QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)) },
                          { qint64(4), "Zé", "Aberto", QVariant(), QDate(2024, 3, 1), QVariant() } } });
        data.FieldByName("VALOR").setDisplayFormat("#,##0.00");
        view->addColumn("CODIGO", "Código", 60);
        view->addColumn("NOME", "Nome", 160);
        view->addColumn("STATUS", "Situação", 80);
        view->addColumn("VALOR", "Valor", 90);
        view->addColumn("EMISSAO", "Emissão", 90);
        view->addColumn("ALTERADO", "Alterado", 140);
        view->setDataSource(&source);
        window.resize(800, 400);
        view->resize(800, 400);
        window.show();
    }
};

QString extensionOf(GridExport::Format format)
{
    switch (format) {
    case GridExport::Format::Xls:
        return "xls";
    case GridExport::Format::Xml:
        return "xml";
    case GridExport::Format::Text:
        return "txt";
    case GridExport::Format::Html:
        return "html";
    }
    return {};
}

// The file's rows as cell texts, whatever the format; a text line is one cell.
QList<QStringList> readBack(const QString &path, GridExport::Format format)
{
    switch (format) {
    case GridExport::Format::Xls: {
        const XlsBook book = readXls(path);
        return book.texts();
    }
    case GridExport::Format::Xml:
        return readXmlSpreadsheet(path);
    case GridExport::Format::Html:
        return readHtmlTable(path);
    case GridExport::Format::Text: {
        QList<QStringList> out;
        for (const QString &line : readLines(path))
            out << QStringList { line };
        return out;
    }
    }
    return {};
}

// A row starts with the text: its first cell is it, or its line starts with it and a blank
// (after the blanks of a right-aligned column).
bool startsWith(const QStringList &row, const QString &text, GridExport::Format format)
{
    const QString first = row.value(0);
    if (format != GridExport::Format::Text)
        return first == text;
    const QString line = first.trimmed();
    return line == text || line.startsWith(text + u' ');
}

// A grid showing every column of the rows given, captioned with the field names.
struct ListGrid
{
    Dataset data { "lista" };
    DataSource source { &data };
    GridView view;

    explicit ListGrid(const ResultSet &rows)
    {
        data.openWith(rows);
        for (const auto &c : rows.columns)
            view.addColumn(c.name, c.name, 120);
        view.setDataSource(&source);
    }
};

// A list long enough (about 200 kB in any format) to fill a small disk.
ResultSet longList()
{
    ResultSet r;
    r.columns = { { "ID", FieldType::Integer }, { "NOME", FieldType::String, 80 } };
    for (int i = 0; i < 3000; ++i)
        r.rows.append({ qint64(i), QString("Cliente %1 com um nome comprido, ação").arg(i) });
    return r;
}

// The file as LibreOffice Calc reads it, saved as comma-separated lines; "" without LibreOffice.
QStringList libreOfficeLines(const QString &path, const QString &workDir, const QString &inFilter = {})
{
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty())
        return {};
    QStringList args { "-env:UserInstallation=file://" + workDir + "/profile",
                       "--headless",
                       "--convert-to",
                       "csv:Text - txt - csv (StarCalc):44,34,76",
                       "--outdir",
                       workDir };
    if (!inFilter.isEmpty())
        args << "--infilter=" + inFilter;
    QProcess lo;
    lo.start(soffice, args << path);
    if (!lo.waitForFinished(120000))
        return { "LibreOffice did not finish" };
    QFile csv(workDir + "/" + QFileInfo(path).completeBaseName() + ".csv");
    if (!csv.open(QIODevice::ReadOnly))
        return { "no csv: " + QString::fromUtf8(lo.readAllStandardError()) };
    QStringList lines = QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts);
    for (QString &line : lines)
        line = line.trimmed();
    return lines;
}

} // namespace

class TestGridExport : public QObject
{
    Q_OBJECT

private slots:
    void shownStateIsExported_data();
    void shownStateIsExported();
    void xlsKeepsTypesAndText();
    void xmlKeepsTypesAndText();
    void spreadsheetDatesAtTheCalendarsEdges_data();
    void spreadsheetDatesAtTheCalendarsEdges();
    void textColumnsLineUp();
    void textLinesStayWholeInALongList();
    void htmlEscapesText();
    void footerWhereShown_data();
    void footerWhereShown();
    void longListRunsOnInFurtherSheets();
    void formatByExtension_data();
    void formatByExtension();
    void unwritableFolderThrowsAndExistingFileIsReplaced();
    void failedExportLeavesTheOldFile_data();
    void failedExportLeavesTheOldFile();
    void libreOfficeReadsTheWorkbook();
    void spreadsheetNumberFormats_data();
    void spreadsheetNumberFormats();
    void currencyFormatReachesTheSpreadsheet_data();
    void currencyFormatReachesTheSpreadsheet();
    void textWidthByDisplayColumns_data();
    void textWidthByDisplayColumns();
    void textColumnsLineUpAfterWideCharacters();
    void htmlFormulaLikeTextsStayText();
    void htmlCellsEscapeEveryKind();
    void xlsIsWrittenOffTheCallersThread();
};

void TestGridExport::shownStateIsExported_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QStringList>("firstCells");

    const QStringList all { "Código", "Nome", "Situação", "Valor", "Emissão", "Alterado" };
    struct State
    {
        const char *name;
        QStringList header;
        QStringList first;
    };
    const QList<State> states {
        { "plain", all, { "1", "2", "3", "4" } },
        { "sorted", all, { "2", "1", "3", "4" } },
        { "filtered", all, { "1", "3" } },
        { "grouped",
          { "Código", "Nome", "Valor", "Emissão", "Alterado" },
          { "Situação : Aberto (2)", "Situação : Pago (2)" } },
        { "groupOpen",
          { "Código", "Nome", "Valor", "Emissão", "Alterado" },
          { "Situação : Aberto (2)", "2", "4", "Situação : Pago (2)" } },
        { "moved",
          { "Valor", "Código", "Situação", "Emissão", "Alterado" },
          { "10.5", "1234.5", "0.25", "" } },
    };
    for (auto format : { GridExport::Format::Xls, GridExport::Format::Xml, GridExport::Format::Text,
                         GridExport::Format::Html }) {
        for (const State &s : states) {
            QStringList first = s.first;
            // Texts as shown; a text line of an empty first cell starts with the next one.
            if (QLatin1String(s.name) == QLatin1String("moved") && format == GridExport::Format::Html)
                first = { "10,50", "1.234,50", "0,25", "" };
            if (QLatin1String(s.name) == QLatin1String("moved") && format == GridExport::Format::Text)
                first = { "10,50", "1.234,50", "0,25", "4" };
            QTest::addRow("%s %s", qPrintable(extensionOf(format)), s.name)
                << int(format) << QString(s.name) << s.header << first;
        }
    }
}

void TestGridExport::shownStateIsExported()
{
    QFETCH(int, format);
    QFETCH(QString, state);
    QFETCH(QStringList, header);
    QFETCH(QStringList, firstCells);
    const auto f = GridExport::Format(format);

    DemoGrid g;
    if (state == "sorted") {
        g.view->sortBy("VALOR", Qt::DescendingOrder);
    } else if (state == "filtered") {
        g.view->setFilter("STATUS", { "Pago" });
    } else if (state == "grouped" || state == "groupOpen") {
        g.view->groupBy("STATUS");
        g.view->collapseAll();
        if (state == "groupOpen")
            g.view->treeView()->expand(g.view->gridModel()->index(0, 0));
    } else if (state == "moved") {
        g.view->setColumnVisible("NOME", false);
        g.view->moveColumn("VALOR", 0);
        g.view->sortBy("CODIGO");
    }

    QTemporaryDir dir;
    const QString path = dir.filePath("dados." + extensionOf(f));
    GridExport::write(*g.view, path, f);
    QList<QStringList> rows = readBack(path, f);
    QVERIFY2(!rows.isEmpty(), "nothing read back");

    const QStringList head = rows.takeFirst();
    if (f == GridExport::Format::Text) {
        QCOMPARE(head.first().simplified(), header.join(u' '));
    } else {
        QCOMPARE(head, header);
    }
    QCOMPARE(rows.size(), firstCells.size());
    for (int r = 0; r < rows.size(); ++r) {
        const QString expected = firstCells.at(r);
        QVERIFY2(startsWith(rows.at(r), expected, f),
                 qPrintable(QString("row %1: %2, expected %3").arg(r).arg(rows.at(r).join('|'), expected)));
    }
}

void TestGridExport::xlsKeepsTypesAndText()
{
    DemoGrid g;
    QTemporaryDir dir;
    const QString path = dir.filePath("dados.xls");
    GridExport::write(*g.view, path, GridExport::Format::Xls);

    const XlsBook book = readXls(path);
    QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
    QCOMPARE(book.sheetNames, QStringList { "Plan1" });
    const auto &s = book.sheets.first();
    QCOMPARE(s.size(), 5);
    QCOMPARE(book.texts().first(),
             (QStringList { "Código", "Nome", "Situação", "Valor", "Emissão", "Alterado" }));

    auto isNumber = [](const XlsCell &c) {
        return c.type == FREEXL_CELL_INT || c.type == FREEXL_CELL_DOUBLE;
    };
    QVERIFY(isNumber(s[1][0]));
    QCOMPARE(s[1][0].text, "1");
    QVERIFY(isNumber(s[1][3]));
    QCOMPARE(s[1][3].text, "10.5");
    QCOMPARE(s[2][3].text, "1234.5");
    QCOMPARE(s[1][4].type, FREEXL_CELL_DATE);
    QCOMPARE(s[1][4].text, "2024-01-31");
    QCOMPARE(s[2][4].text, "2023-12-25");
    QCOMPARE(s[1][5].type, FREEXL_CELL_DATETIME);
    QCOMPARE(s[1][5].text, "2024-01-31 08:30:15");
    QCOMPARE(s[3][5].text, "2024-02-29 23:59:59");
    QCOMPARE(s[1][1].type, FREEXL_CELL_SST_TEXT);
    QCOMPARE(s[1][1].text, "Ação");
    QCOMPARE(s[2][1].text, "Ç");
    QCOMPARE(s[3][1].text, "<b>&amp; Cia");
    QCOMPARE(s[4][1].text, "Zé");
    // SQL null stays an empty cell.
    QCOMPARE(s[4][3].type, FREEXL_CELL_NULL);
    QCOMPARE(s[2][5].type, FREEXL_CELL_NULL);
}

void TestGridExport::xmlKeepsTypesAndText()
{
    DemoGrid g;
    QTemporaryDir dir;
    const QString path = dir.filePath("dados.xml");
    GridExport::write(*g.view, path, GridExport::Format::Xml);

    QList<QStringList> types;
    QStringList headerStyles;
    QString error;
    const QList<QStringList> rows = readXmlSpreadsheet(path, &types, &headerStyles, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(rows.size(), 5);
    QCOMPARE(headerStyles, QStringList(6, "bold"));
    QCOMPARE(rows[0], (QStringList { "Código", "Nome", "Situação", "Valor", "Emissão", "Alterado" }));
    QCOMPARE(
        rows[1],
        (QStringList { "1", "Ação", "Pago", "10.5", "2024-01-31T00:00:00.000", "2024-01-31T08:30:15.000" }));
    QCOMPARE(types[1], (QStringList { "Number", "String", "String", "Number", "DateTime", "DateTime" }));
    QCOMPARE(rows[3].value(1), "<b>&amp; Cia");
    QCOMPARE(rows[4], (QStringList { "4", "Zé", "Aberto", "", "2024-03-01T00:00:00.000", "" }));
    QCOMPARE(types[4].value(3), QString());

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readLine().startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    // Spreadsheets find the workbook's elements and attributes by namespace, not by prefix.
    QVERIFY(f.seek(0));
    QXmlStreamReader xml(&f);
    const QString ss = QStringLiteral("urn:schemas-microsoft-com:office:spreadsheet");
    int elements = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        ++elements;
        QCOMPARE(xml.namespaceUri(), ss);
        for (const QXmlStreamAttribute &a : xml.attributes())
            QCOMPARE(a.namespaceUri(), ss);
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QVERIFY(elements > 30);
}

// The 1900 date system counts a 29/02/1900 that never was, and holds nothing before 01/01/1900
// nor after 9999: dates there go as the text shown, every other one as the same date. An empty
// xlsText checks the type only: libfreexl takes every fourth year for a leap year, so from
// March 2100 on it reads days early.
void TestGridExport::spreadsheetDatesAtTheCalendarsEdges_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("xlsType");
    QTest::addColumn<QString>("xlsText");
    QTest::addColumn<QString>("xmlType");
    QTest::addColumn<QString>("xmlText");
    auto date = [](const char *name, QDate d) {
        QTest::newRow(name) << QVariant(d) << int(FREEXL_CELL_DATE) << d.toString(Qt::ISODate) << "DateTime"
                            << d.toString(Qt::ISODate) + "T00:00:00.000";
    };
    auto dateTime = [](const char *name, QDateTime t) {
        QTest::newRow(name) << QVariant(t) << int(FREEXL_CELL_DATETIME) << t.toString("yyyy-MM-dd HH:mm:ss")
                            << "DateTime" << t.toString("yyyy-MM-ddTHH:mm:ss.zzz");
    };
    auto asText = [](const char *name, QVariant v, const QString &shown) {
        QTest::newRow(name) << v << int(FREEXL_CELL_SST_TEXT) << shown << "String" << shown;
    };
    asText("day before the first", QDate(1899, 12, 31), "31/12/1899");
    asText("long before", QDate(1500, 4, 22), "22/04/1500");
    asText("evening before the first", QDateTime(QDate(1899, 12, 31), QTime(23, 59, 59)),
           "31/12/1899 23:59:59");
    date("first day", QDate(1900, 1, 1));
    date("last of January 1900", QDate(1900, 1, 31));
    date("last before the false leap day", QDate(1900, 2, 28));
    date("first after the false leap day", QDate(1900, 3, 1));
    date("modern", QDate(2024, 7, 15));
    QTest::newRow("last day") << QVariant(QDate(9999, 12, 31)) << int(FREEXL_CELL_DATE) << QString()
                              << "DateTime"
                              << "9999-12-31T00:00:00.000";
    asText("after the last", QDate(10000, 1, 1), "01/01/10000");
    dateTime("first day at six", QDateTime(QDate(1900, 1, 1), QTime(6, 0)));
    dateTime("false leap day's eve", QDateTime(QDate(1900, 2, 28), QTime(23, 59, 59)));
    dateTime("first after, early", QDateTime(QDate(1900, 3, 1), QTime(0, 0, 1)));
    dateTime("modern with time", QDateTime(QDate(2024, 2, 29), QTime(12, 34, 56)));
}

void TestGridExport::spreadsheetDatesAtTheCalendarsEdges()
{
    QFETCH(QVariant, value);
    QFETCH(int, xlsType);
    QFETCH(QString, xlsText);
    QFETCH(QString, xmlType);
    QFETCH(QString, xmlText);
    ResultSet r;
    r.columns = { { "QUANDO", value.typeId() == QMetaType::QDate ? FieldType::Date : FieldType::DateTime } };
    r.rows.append({ value });
    ListGrid g(r);
    QTemporaryDir dir;

    const QString xls = dir.filePath("datas.xls");
    GridExport::write(g.view, xls, GridExport::Format::Xls);
    const XlsBook book = readXls(xls);
    QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
    const XlsCell cell = book.sheets.value(0).value(1).value(0);
    if (!xlsText.isEmpty())
        QCOMPARE(cell.text, xlsText);
    QCOMPARE(cell.type, xlsType);

    const QString xml = dir.filePath("datas.xml");
    GridExport::write(g.view, xml, GridExport::Format::Xml);
    QList<QStringList> types;
    QString error;
    const QList<QStringList> rows = readXmlSpreadsheet(xml, &types, nullptr, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(rows.value(1).value(0), xmlText);
    QCOMPARE(types.value(1).value(0), xmlType);
}

void TestGridExport::textColumnsLineUp()
{
    DemoGrid g;
    QTemporaryDir dir;
    const QString path = dir.filePath("dados.txt");
    GridExport::write(*g.view, path, GridExport::Format::Text);
    const QStringList expected {
        "Código Nome         Situação    Valor Emissão    Alterado",
        "     1 Ação         Pago        10,50 31/01/2024 31/01/2024 08:30:15",
        "     2 Ç            Aberto   1.234,50 25/12/2023",
        "     3 <b>&amp; Cia Pago         0,25            29/02/2024 23:59:59",
        "     4 Zé           Aberto            01/03/2024",
    };
    QCOMPARE(readLines(path), expected);
}

// Texts that would break the columns or miscount them, over a list long enough to be written
// in many pieces: line breaks and tabs become blanks, combining marks take no place, blanks
// ending a line are dropped, and no line is split or lost between pieces.
void TestGridExport::textLinesStayWholeInALongList()
{
    constexpr int rows = 20000;
    const QString texts[][2] = { { "linha\nquebrada", "x" },
                                 { QString::fromUtf8("cafe\u0301"), "tab\tdentro" },
                                 { "fim  ", "" },
                                 { QString::fromUtf8("Ç"), "  " } };
    ResultSet r;
    r.columns.append({ "N", FieldType::Integer, 0 });
    r.columns.append({ "T", FieldType::String, 40 });
    r.columns.append({ "U", FieldType::String, 40 });
    for (int i = 0; i < rows; ++i)
        r.rows.append({ qint64(i % 100), texts[i % 4][0], texts[i % 4][1] });
    Dataset data("txt");
    data.openWith(r);
    DataSource source(&data);
    QWidget window;
    auto view = new GridView(&window);
    view->addColumn("N", "N", 40);
    view->addColumn("T", "T", 120);
    view->addColumn("U", "U", 120);
    view->setDataSource(&source);

    QTemporaryDir dir;
    const QString path = dir.filePath("longa.txt");
    GridExport::write(*view, path, GridExport::Format::Text);

    // Widths: N 2, T 14 ("linha quebrada"), U 10 ("tab dentro").
    QString expected = " N T              U\n";
    for (int i = 0; i < rows; ++i) {
        const QString n = QString::number(i % 100).rightJustified(2) + u' ';
        switch (i % 4) {
        case 0:
            expected += n + "linha quebrada x\n";
            break;
        case 1:
            expected += n + QString::fromUtf8("cafe\u0301") + QString(11, u' ') + "tab dentro\n";
            break;
        case 2:
            expected += n + "fim\n";
            break;
        default:
            expected += n + QString::fromUtf8("Ç") + u'\n';
        }
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    QVERIFY(written.size() > (1 << 18));
    QCOMPARE(QString::fromUtf8(written), expected);
}

void TestGridExport::htmlEscapesText()
{
    DemoGrid g;
    g.window.setWindowTitle("Lista <A&B>");
    QTemporaryDir dir;
    const QString path = dir.filePath("dados.html");
    GridExport::write(*g.view, path, GridExport::Format::Html);

    QString error;
    const QList<QStringList> rows = readHtmlTable(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows[0], (QStringList { "Código", "Nome", "Situação", "Valor", "Emissão", "Alterado" }));
    QCOMPARE(rows[1], (QStringList { "1", "Ação", "Pago", "10,50", "31/01/2024", "31/01/2024 08:30:15" }));
    QCOMPARE(rows[3].value(1), "<b>&amp; Cia");

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray page = f.readAll();
    QVERIFY(page.contains("<th>Código</th>"));
    QVERIFY(page.contains("&lt;b&gt;&amp;amp; Cia"));
    QVERIFY(page.contains("<title>Lista &lt;A&amp;B&gt;</title>"));
    QVERIFY(page.contains("charset=\"utf-8\""));
}

void TestGridExport::footerWhereShown_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("shown");
    for (auto format : { GridExport::Format::Xls, GridExport::Format::Xml, GridExport::Format::Text,
                         GridExport::Format::Html }) {
        QTest::addRow("%s shown", qPrintable(extensionOf(format))) << int(format) << true;
        QTest::addRow("%s hidden", qPrintable(extensionOf(format))) << int(format) << false;
    }
}

void TestGridExport::footerWhereShown()
{
    QFETCH(int, format);
    QFETCH(bool, shown);
    const auto f = GridExport::Format(format);
    DemoGrid g;
    g.view->columnByField("CODIGO")->summary = { GridSummary::Count, "#,#00 registros" };
    g.view->columnByField("VALOR")->summary = { GridSummary::Sum, "#,##0.00" };
    g.view->setFooterVisible(shown);

    QTemporaryDir dir;
    const QString path = dir.filePath("dados." + extensionOf(f));
    GridExport::write(*g.view, path, f);
    const QList<QStringList> rows = readBack(path, f);
    QCOMPARE(rows.size(), shown ? 6 : 5);
    if (!shown)
        return;
    const QStringList last = rows.last();
    if (f == GridExport::Format::Text) {
        QVERIFY2(last.first().startsWith("04 registros"), qPrintable(last.first()));
        QVERIFY2(last.first().trimmed().endsWith("1.245,25"), qPrintable(last.first()));
    } else {
        QCOMPARE(last.value(0), "04 registros");
        QCOMPARE(last.value(3), "1.245,25");
    }
}

void TestGridExport::longListRunsOnInFurtherSheets()
{
    // More rows than a sheet takes, enough cells for a file past the header's FAT list, and
    // enough distinct texts for the string table to run on into continuation records.
    const int n = 150000;
    ResultSet result;
    result.columns = { { "ID", FieldType::Integer },
                       { "NOME", FieldType::String, 40 },
                       { "A", FieldType::Double },
                       { "B", FieldType::Double } };
    result.rows.reserve(n);
    for (int i = 0; i < n; ++i)
        result.rows.append({ qint64(i + 1), QString("Nome %1 ç").arg(i + 1), i * 0.5, double(i % 7) });
    Dataset data("long");
    data.openWith(result);
    DataSource source(&data);
    GridView view;
    for (const char *field : { "ID", "NOME", "A", "B" })
        view.addColumn(field, field);
    view.setDataSource(&source);

    QTemporaryDir dir;
    const QString path = dir.filePath("dados.xls");
    GridExport::write(view, path, GridExport::Format::Xls);
    QVERIFY(QFileInfo(path).size() > 109 * 128 * 512);

    const XlsBook book = readXls(path);
    QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
    QCOMPARE(book.sheetNames, (QStringList { "Plan1", "Plan2", "Plan3" }));
    QCOMPARE(book.sheets[0].size(), 65536);
    QCOMPARE(book.sheets[1].size(), 65536);
    QCOMPARE(book.sheets[2].size(), 1 + n - 2 * 65535);
    for (const auto &sheet : book.sheets)
        QCOMPARE(sheet.first().first().text, "ID");
    QCOMPARE(book.sheets[0][1][1].text, "Nome 1 ç");
    QCOMPARE(book.sheets[1][1][0].text, "65536");
    QCOMPARE(book.sheets[1][1][1].text, "Nome 65536 ç");
    const auto &last = book.sheets[2].last();
    QCOMPARE(last[0].text, QString::number(n));
    QCOMPARE(last[1].text, QString("Nome %1 ç").arg(n));
    QCOMPARE(last[2].text, QString::number((n - 1) * 0.5, 'g', 15));
}

void TestGridExport::formatByExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("format"); // -1: none
    QTest::newRow("xls") << "pasta/dados.xls" << int(GridExport::Format::Xls);
    QTest::newRow("upper case") << "pasta/DADOS.XLS" << int(GridExport::Format::Xls);
    QTest::newRow("xml") << "dados.xml" << int(GridExport::Format::Xml);
    QTest::newRow("txt") << "dados.Txt" << int(GridExport::Format::Text);
    QTest::newRow("html") << "dados.html" << int(GridExport::Format::Html);
    QTest::newRow("htm") << "dados.htm" << -1;
    QTest::newRow("csv") << "dados.csv" << -1;
    QTest::newRow("last dot counts") << "dados.xls.csv" << -1;
    QTest::newRow("dot in folder only") << "pasta/a.xls/dados" << -1;
}

void TestGridExport::formatByExtension()
{
    QFETCH(QString, name);
    QFETCH(int, format);
    const auto f = GridExport::formatOf(name);
    QCOMPARE(f ? int(*f) : -1, format);
}

void TestGridExport::unwritableFolderThrowsAndExistingFileIsReplaced()
{
    DemoGrid g;
    QTemporaryDir dir;
    // A plain file in place of a folder cannot take files, whoever runs the test.
    const QString blocker = dir.filePath("arquivo");
    {
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString bad = blocker + "/dados.xls";
    try {
        GridExport::write(*g.view, bad, GridExport::Format::Xls);
        QFAIL("no error");
    } catch (const Exception &e) {
        QVERIFY2(e.message().contains(bad), qPrintable(e.message()));
    }
    QVERIFY(!QFile::exists(bad));

    const QString path = dir.filePath("dados.txt");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100000, 'x'));
    }
    GridExport::write(*g.view, path, GridExport::Format::Text);
    QCOMPARE(readLines(path).size(), 5);
    QVERIFY(!readLines(path).join("").contains("xxx"));
}

// An export that cannot be completed leaves the file it would replace byte for byte, leaves
// no partial copy beside it, and says why.
void TestGridExport::failedExportLeavesTheOldFile_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("diskFull"); // else: a folder that takes no files, a file that may change
    QTest::addColumn<QString>("reason");
    for (auto format : { GridExport::Format::Xls, GridExport::Format::Xml, GridExport::Format::Text,
                         GridExport::Format::Html }) {
        QTest::addRow("%s disk full", qPrintable(extensionOf(format)))
            << int(format) << true << "disco cheio";
        QTest::addRow("%s read-only folder", qPrintable(extensionOf(format)))
            << int(format) << false << "sem permissão para gravar na pasta";
    }
}

void TestGridExport::failedExportLeavesTheOldFile()
{
    QFETCH(int, format);
    QFETCH(bool, diskFull);
    QFETCH(QString, reason);
    const auto f = GridExport::Format(format);
    ListGrid g(longList());
    FailingFolder folder(diskFull ? FailingFolder::Cause::DiskFull : FailingFolder::Cause::ReadOnlyFolder);
    const QString prepared
        = folder.prepare("dados." + extensionOf(f), QByteArray("a list kept from before\n").repeated(800));
    if (prepared == FailingFolder::noSmallDisk)
        QSKIP(qPrintable(prepared));
    QVERIFY2(prepared.isEmpty(), qPrintable(prepared));
    const QString message = folder.write([&] { GridExport::write(g.view, folder.filePath(), f); });
    QVERIFY2(message.contains(reason), qPrintable(message));
    QVERIFY2(message.contains(QDir::toNativeSeparators(folder.filePath())), qPrintable(message));
    QVERIFY(folder.keptAsBefore());
}

void TestGridExport::libreOfficeReadsTheWorkbook()
{
    if (QStandardPaths::findExecutable("soffice").isEmpty())
        QSKIP("LibreOffice is not installed");
    DemoGrid g;
    QTemporaryDir dir;
    const QString path = dir.filePath("dados.xls");
    GridExport::write(*g.view, path, GridExport::Format::Xls);
    const QStringList lines = libreOfficeLines(path, dir.path());
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0], "Código,Nome,Situação,Valor,Emissão,Alterado");
    // Formatted by LibreOffice itself, in the test's pt_BR.
    QCOMPARE(lines[1], "1,Ação,Pago,\"10,50\",31/01/2024,31/01/2024 08:30:15");
    QCOMPARE(lines[2], "2,Ç,Aberto,\"1.234,50\",25/12/2023,");
    QCOMPARE(lines[3], "3,<b>&amp; Cia,Pago,\"0,25\",,29/02/2024 23:59:59");
}

// The grid's display patterns as spreadsheet number formats that show the same.
void TestGridExport::spreadsheetNumberFormats_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("format");
    QTest::newRow("plain") << "#,##0.00"
                           << "#,##0.00";
    QTest::newRow("sections") << "#,##0.00;-#,##0.00;0"
                              << "#,##0.00;\"-\"#,##0.00;0";
    QTest::newRow("currency") << "R$ #,##0.00"
                              << "\"R$ \"#,##0.00";
    QTest::newRow("unit after") << "#,##0 un"
                                << "#,##0\" un\"";
    QTest::newRow("percent is text here") << "0.00%"
                                          << "0.00\"%\"";
    QTest::newRow("quoted text") << "'Total: '#,##0"
                                 << "\"Total: \"#,##0";
    QTest::newRow("double quote in text") << "0 'pol\"'"
                                          << "0\" pol\"\\\"";
    QTest::newRow("exponent") << "0.00E+00"
                              << "0.00E+00";
    QTest::newRow("no digits") << "dd/mm/yyyy"
                               << "";
    QTest::newRow("none") << ""
                          << "";
}

void TestGridExport::spreadsheetNumberFormats()
{
    QFETCH(QString, pattern);
    QFETCH(QString, format);
    DemoGrid g;
    g.data.FieldByName("VALOR").setDisplayFormat(pattern);
    const GridExportTable table(*g.view);
    QCOMPARE(table.columns().at(3).numberFormat, format);
}

// A currency column keeps its format in the workbooks: the number stays a number and shows
// as the grid shows it.
void TestGridExport::currencyFormatReachesTheSpreadsheet_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("written"); // the format as the file holds it
    QTest::newRow("xls") << int(GridExport::Format::Xls) << QByteArray("\"R$ \"#,##0.00");
    QTest::newRow("xml") << int(GridExport::Format::Xml) << QByteArray("&quot;R$ &quot;#,##0.00");
}

void TestGridExport::currencyFormatReachesTheSpreadsheet()
{
    QFETCH(int, format);
    QFETCH(QByteArray, written);
    const auto f = GridExport::Format(format);
    DemoGrid g;
    g.data.FieldByName("VALOR").setDisplayFormat("R$ #,##0.00");
    QTemporaryDir dir;
    const QString path = dir.filePath("dados." + extensionOf(f));
    GridExport::write(*g.view, path, f);
    QVERIFY(readTestFile(path).contains(written));
    if (f == GridExport::Format::Xls) {
        const XlsBook book = readXls(path);
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        QCOMPARE(book.sheets[0][2][3].type, FREEXL_CELL_DOUBLE);
        QCOMPARE(book.sheets[0][2][3].text, "1234.5");
    }
    const QStringList lines = libreOfficeLines(path, dir.path());
    if (lines.isEmpty())
        QSKIP("LibreOffice is not installed: the format was not shown");
    // LibreOffice reads the XML workbook's formats with the decimal point of their own notation.
    static const QRegularExpression shown(R"(R\$ (10,50|10\.50))");
    static const QRegularExpression thousands(R"(R\$ (1\.234,50|1,234\.50))");
    QVERIFY2(lines.value(1).contains(shown), qPrintable(lines.value(1)));
    QVERIFY2(lines.value(2).contains(thousands), qPrintable(lines.value(2)));
    if (f == GridExport::Format::Xls)
        QCOMPARE(lines.value(1).section(',', 3, 4), "\"R$ 10,50\"");
}

void TestGridExport::textWidthByDisplayColumns_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::newRow("ascii") << "abc" << 3;
    QTest::newRow("accents") << "Ação" << 4;
    QTest::newRow("combining mark") << QString::fromUtf8("cafe\u0301") << 4;
    QTest::newRow("cjk") << QString::fromUtf8("中文名") << 6;
    QTest::newRow("hangul") << QString::fromUtf8("한국") << 4;
    QTest::newRow("fullwidth letter") << QString::fromUtf8("ＡB") << 3;
    QTest::newRow("halfwidth katakana") << QString::fromUtf8("ｱ") << 1;
    QTest::newRow("emoji") << QString::fromUtf8("ok 😀") << 5;
    QTest::newRow("emoji with skin tone") << QString::fromUtf8("👍🏽") << 2;
    QTest::newRow("heart with emoji selector") << QString::fromUtf8("❤️") << 2;
    QTest::newRow("family sequence") << QString::fromUtf8("👨‍👩‍👧") << 2;
    QTest::newRow("flag") << QString::fromUtf8("🇧🇷") << 2;
}

void TestGridExport::textWidthByDisplayColumns()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QCOMPARE(TextTableWriter::textWidth(text), width);
}

// Each column starts at the same screen column on every line, whatever the widths of the
// characters before it.
void TestGridExport::textColumnsLineUpAfterWideCharacters()
{
    ResultSet r;
    r.columns = { { "NOME", FieldType::String, 40 }, { "CIDADE", FieldType::String, 40 } };
    for (const char *name : { "Ana", "李小龙", "Zé 😀🎉", "👨‍👩‍👧 família", "Jose\u0301" })
        r.rows.append({ QString::fromUtf8(name), "Recife" });
    ListGrid g(r);
    QTemporaryDir dir;
    const QString path = dir.filePath("largura.txt");
    GridExport::write(g.view, path, GridExport::Format::Text);

    const QStringList lines = readLines(path);
    QCOMPARE(lines.size(), 6);
    // Widest name: "👨‍👩‍👧 família" takes 2 + 1 + 7 columns.
    for (const QString &line : lines) {
        const qsizetype at = line.lastIndexOf(' ') + 1;
        QCOMPARE(TextTableWriter::textWidth(line.left(at)), 11);
    }
}

// Texts a spreadsheet would take for a formula are written as they are, in cells whose
// number format keeps them text; numbers, negative ones included, stay numbers.
void TestGridExport::htmlFormulaLikeTextsStayText()
{
    const QStringList texts { "=1+1", "+55 81 9999-0000", "-x", "@SUM(1)", "=HYPERLINK(\"http://x\";\"y\")",
                              "a=b" };
    ResultSet r;
    r.columns = { { "T", FieldType::String, 60 }, { "N", FieldType::Double } };
    for (const QString &t : texts)
        r.rows.append({ t, -7.5 });
    ListGrid g(r);
    QTemporaryDir dir;
    const QString path = dir.filePath("formulas.html");
    GridExport::write(g.view, path, GridExport::Format::Html);

    const QList<QStringList> rows = readHtmlTable(path);
    QCOMPARE(rows.size(), 1 + texts.size());
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(rows[i + 1].value(0), texts[i]);
    const QString page = QString::fromUtf8(readTestFile(path));
    QVERIFY(page.contains(".t{mso-number-format:\"\\@\"}"));
    QCOMPARE(page.count("<td class=\"t\">"), texts.size() - 1);
    QVERIFY(!page.contains("class=\"t\">-7"));

    const QStringList lines = libreOfficeLines(path, dir.path(), "calc_HTML_WebQuery");
    if (lines.isEmpty())
        QSKIP("LibreOffice is not installed: the page was not opened in a spreadsheet");
    QCOMPARE(lines.size(), 1 + texts.size());
    QCOMPARE(lines[1], "=1+1,\"-7,5\"");
    QCOMPARE(lines[2], "+55 81 9999-0000,\"-7,5\"");
    QCOMPARE(lines[3], "-x,\"-7,5\"");
    QCOMPARE(lines[4], "@SUM(1),\"-7,5\"");
    QCOMPARE(lines[5], "\"=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\",\"-7,5\"");
}

// Each kind of character that a page must not carry as it is, alone, at either end and between
// plain runs; control characters are left out.
void TestGridExport::htmlCellsEscapeEveryKind()
{
    const QList<std::pair<QString, QString>> cases {
        { "plain", "plain" },
        { "<", "&lt;" },
        { "a>b", "a&gt;b" },
        { "&&", "&amp;&amp;" },
        { "diz \"sim\"", "diz &quot;sim&quot;" },
        { "linha 1\nlinha 2\n", "linha 1<br/>linha 2<br/>" },
        { QStringLiteral("a\tb\x01" "c\x1f"), QStringLiteral("a\tbc") },
        { QStringLiteral("\x02"), QString() },
        { "São <José> & \"Cia\"", "São &lt;José&gt; &amp; &quot;Cia&quot;" },
    };
    ResultSet r;
    r.columns = { { "T", FieldType::String, 60 } };
    for (const auto &c : cases)
        r.rows.append({ c.first });
    ListGrid g(r);
    QTemporaryDir dir;
    const QString path = dir.filePath("escapes.html");
    GridExport::write(g.view, path, GridExport::Format::Html);
    const QString page = QString::fromUtf8(readTestFile(path));
    for (const auto &c : cases)
        QVERIFY2(page.contains("<td>" + c.second + "</td>\n") || page.contains("<td>" + c.second + "</td></tr>"),
                 qPrintable(c.second));
}

// The workbook is written by a worker while the caller's thread keeps being called back to
// paint, byte for byte what the caller's own thread writes; a failing call-back waits for the
// worker before it is passed on.
void TestGridExport::xlsIsWrittenOffTheCallersThread()
{
    DemoGrid g;
    QBuffer here;
    here.open(QIODevice::WriteOnly);
    QVERIFY(XlsWriter::write(GridExportTable(*g.view), here));

    GridExportTable table(*g.view);
    QList<QThread *> waitedOn;
    table.onWait = [&waitedOn] {
        waitedOn << QThread::currentThread();
    };
    SlowBuffer worker;
    worker.open(QIODevice::WriteOnly);
    QVERIFY(XlsWriter::write(table, worker));
    QCOMPARE(worker.data(), here.data());
    QVERIFY(!worker.threads.isEmpty());
    QVERIFY(!worker.threads.contains(QThread::currentThread()));
    QVERIFY(!waitedOn.isEmpty());
    QVERIFY(std::all_of(waitedOn.begin(), waitedOn.end(),
                        [](QThread *t) { return t == QThread::currentThread(); }));

    table.onWait = [] {
        throw Exception("interrompida");
    };
    SlowBuffer failing;
    failing.open(QIODevice::WriteOnly);
    QVERIFY_THROWS_EXCEPTION(Exception, XlsWriter::write(table, failing));
    QCOMPARE(failing.data(), here.data());
}

QTEST_MAIN(TestGridExport)
#include "tst_gridexport.moc"
