#include "client/data/u_DM.h"
#include "client/forms/ufrmORC.h"
#include "client/support/clientfixture.h"
#include "client/support/clienttestmain.h"
#include "exportreaders.h"
#include "platform/grid/gridfooter.h"
#include "platform/grid/gridview.h"
#include "platform/ui/errorbox.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using namespace ExportReaders;

namespace {

// Records what the desktop was asked to open instead of starting a program.
class OpenRecorder : public QObject
{
    Q_OBJECT
public:
    QStringList opened;

public slots:
    void open(const QUrl &url) { opened << url.toLocalFile(); }
};

// The orders screen over the demo database, listing every order, logged in as the demo admin.
struct Scene
{
    ClientFixture f;
    OpenRecorder recorder;
    QPointer<TfrmORC> frm;
    QStringList errorBoxes;
    // What the save dialog showed on its last run.
    QString title;
    QStringList filters;
    QString selectedFilter;
    QString proposedName;

    Scene()
    {
        ErrorBox::setHook([this](const QString &text) { errorBoxes << text; });
        QDesktopServices::setUrlHandler("file", &recorder, "open");
        f.createDataModule();
        if (!f.login("admin", "admin"))
            return;
        frm = new TfrmORC;
        frm->resize(1280, 760);
        frm->show();
        frm->rgpStatus->button(6)->click();
    }

    ~Scene()
    {
        delete frm;
        QDesktopServices::unsetUrlHandler("file");
        ErrorBox::setHook(nullptr);
    }

    // Clicks "F9 | Exportar" and answers the save dialog: types the name into it with the file
    // type at filterIndex (from 0), or cancels it when the name is empty.
    void exporta(const QString &typed, int filterIndex = 0)
    {
        f.answerer.onDialog = [=, this](QWidget *w) {
            auto dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog) {
                if (auto other = qobject_cast<QDialog *>(w))
                    other->reject();
                return;
            }
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            selectedFilter = dialog->selectedNameFilter();
            proposedName = dialog->findChild<QLineEdit *>("fileNameEdit")->text();
            if (typed.isEmpty()) {
                dialog->reject();
                return;
            }
            auto types = dialog->findChild<QComboBox *>("fileTypeCombo");
            types->setCurrentIndex(filterIndex);
            // What a pick from the list sends.
            emit types->activated(filterIndex);
            emit types->textActivated(types->itemText(filterIndex));
            dialog->findChild<QLineEdit *>("fileNameEdit")->setText(typed);
            static_cast<QDialog *>(dialog)->accept();
        };
        frm->butExportar->click();
        f.answerer.onDialog = nullptr;
    }
};

} // namespace

class TestExporta : public QObject
{
    Q_OBJECT

private slots:
    void exportsByExtension_data();
    void exportsByExtension();
    void secondExportProposesTheFirstName();
    void noProgramToOpenTheFileIsSaid();
};

void TestExporta::exportsByExtension_data()
{
    QTest::addColumn<QString>("typed"); // "" cancels; "%1" stands for the folder
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<QString>("returned"); // "" nothing written nor opened
    QTest::addColumn<QString>("written"); // the format read back, "" none
    QTest::addColumn<QString>("error"); // the error box's text, "" none

    QTest::newRow("xls") << "%1/pedidos.xls" << 0 << "%1/pedidos.xls"
                         << "xls"
                         << "";
    QTest::newRow("upper case") << "%1/DADOS.XLS" << 0 << "%1/DADOS.XLS"
                                << "xls"
                                << "";
    QTest::newRow("no extension") << "%1/dados" << 0 << "%1/dados.xls"
                                  << "xls"
                                  << "";
    QTest::newRow("no extension, text type") << "%1/dados" << 2 << "%1/dados.txt"
                                             << "txt"
                                             << "";
    QTest::newRow("xml") << "%1/dados.xml" << 1 << "%1/dados.xml"
                         << "xml"
                         << "";
    QTest::newRow("html") << "%1/dados.html" << 3 << "%1/dados.html"
                          << "html"
                          << "";
    QTest::newRow("csv writes nothing") << "%1/dados.csv" << 0 << ""
                                        << ""
                                        << "Formato não suportado: .csv";
    QTest::newRow("htm writes nothing") << "%1/dados.htm" << 3 << ""
                                        << ""
                                        << "Formato não suportado: .htm";
    QTest::newRow("cancel") << "" << 0 << ""
                            << ""
                            << "";
}

void TestExporta::exportsByExtension()
{
    QFETCH(QString, typed);
    QFETCH(int, filterIndex);
    QFETCH(QString, returned);
    QFETCH(QString, written);
    QFETCH(QString, error);

    Scene s;
    QVERIFY(s.frm);
    GridView *grid = s.frm->findChild<GridView *>("cxGrid2");
    QVERIFY(grid->rowCount() > 10);
    QTemporaryDir dir;
    const QString folder = dir.path();
    if (!typed.isEmpty()) {
        typed = typed.arg(folder);
        returned = returned.arg(folder);
    }

    s.exporta(typed, filterIndex);
    QCOMPARE(s.title, "Exportar Dados");
    QCOMPARE(
        s.filters,
        (QStringList { "Excel (*.xls)", "XML (*.xml)", "Arquivo Texto (*.txt)", "Página Web (*.html)" }));
    QCOMPARE(s.selectedFilter, "Excel (*.xls)");
    QCOMPARE(s.errorBoxes, error.isEmpty() ? QStringList() : QStringList { error });
    QCOMPARE(DM->SaveDialog.fileName, returned.isEmpty() ? typed : returned);
    QCOMPARE(s.recorder.opened, returned.isEmpty() ? QStringList() : QStringList { returned });
    QCOMPARE(QDir(folder).entryList(QDir::Files),
             written.isEmpty() ? QStringList() : QStringList { QFileInfo(returned).fileName() });
    if (written.isEmpty())
        return;

    // The list as shown: its visible column captions and one row per order.
    QStringList captions;
    for (const QString &field : grid->visibleFields())
        captions << grid->columnByField(field)->caption;
    QList<QStringList> rows;
    if (written == "xls") {
        const XlsBook book = readXls(returned);
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        rows = book.texts();
    } else if (written == "xml") {
        rows = readXmlSpreadsheet(returned);
    } else if (written == "html") {
        rows = readHtmlTable(returned);
    } else {
        for (const QString &line : readLines(returned))
            rows << QStringList { line };
    }
    QCOMPARE(rows.size(), 1 + grid->rowCount() + (grid->footer()->isHidden() ? 0 : 1));
    if (written == "txt")
        QCOMPARE(rows.first().first().simplified(), captions.join(' ').simplified());
    else
        QCOMPARE(rows.first(), captions);
}

void TestExporta::secondExportProposesTheFirstName()
{
    Scene s;
    QVERIFY(s.frm);
    QTemporaryDir dir;
    const QString first = dir.filePath("lista.txt");
    s.exporta(first, 2);
    QCOMPARE(s.recorder.opened, QStringList { first });

    // The same name again replaces the file without a question.
    s.exporta(first, 0);
    QCOMPARE(s.proposedName, "lista.txt");
    QCOMPARE(s.recorder.opened, (QStringList { first, first }));

    // A folder that cannot take the file: the error reaches the error box, nothing opens.
    QFile blocker(dir.filePath("arquivo"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    s.exporta(dir.filePath("arquivo/dados.xls"));
    QCOMPARE(s.errorBoxes.size(), 1);
    QVERIFY2(s.errorBoxes.first().contains("dados.xls"), qPrintable(s.errorBoxes.first()));
    QCOMPARE(s.recorder.opened.size(), 2);
}

// A desktop without a program for the file says so instead of nothing; the file stays written.
void TestExporta::noProgramToOpenTheFileIsSaid()
{
    Scene s;
    QVERIFY(s.frm);
    QDesktopServices::unsetUrlHandler("file"); // the test platform opens nothing by itself
    QTemporaryDir dir;
    const QString path = dir.filePath("pedidos.xls");
    s.exporta(path);
    QVERIFY(QFileInfo(path).size() > 0);
    QCOMPARE(s.errorBoxes, QStringList { QString("Não há programa para abrir o arquivo \"%1\".").arg(path) });
}

CORV_CLIENT_TEST_MAIN(TestExporta)
#include "tst_exporta.moc"
