#include "client/app/u_frmPrincipal.h"
#include "client/data/rvproject.h"
#include "client/data/u_DM.h"
#include "client/base/sellerlist.h"
#include "client/forms/uFrmCRM.h"
#include "client/support/clientfixture.h"
#include "client/support/clienttestmain.h"
#include "platform/grid/gridview.h"
#include "platform/report/reportsystem.h"
#include "platform/ui/errorbox.h"
#include "platform/ui/floatingpanel.h"
#include "support/pdftext.h"
#include "support/rtftext.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

namespace {

TestDatabase::Options schemaOnly()
{
    TestDatabase::Options options;
    options.demoData = false;
    return options;
}

QStringList items(const QComboBox *box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

// Stands in for the desktop's opener.
class OpenRecorder : public QObject
{
    Q_OBJECT
public:
    QStringList opened;
public slots:
    void open(const QUrl &url) { opened << url.toLocalFile(); }
};

} // namespace

// The CRM screen on a database of our own rows: two sellers with customers and contacts at
// chosen moments, the admin (no seller code) and a seller's login.
class TestCrm : public QObject
{
    Q_OBJECT

    std::unique_ptr<ClientFixture> f;
    QPointer<TfrmCRM> frm;
    QStringList errorBoxes;
    int m_id = 0;


    void contact(const QString &vend, const QString &tipo, const QDateTime &when,
                 const QString &obs = QStringLiteral("conversa"),
                 const QString &motivo = QStringLiteral("Retorno"))
    {
        f->db.execute(QStringLiteral("insert into CRM (IDCRM, CLIENTE, VENDEDOR, TIPO, OBS, VENCIMENTO, "
                                     "REALIZADO, DESCARTADO, DATA_HORA, MOTIVO) "
                                     "values (?, ?, ?, ?, ?, ?, 'S', 'N', ?, ?)"),
                      { QString::number(++m_id), vend == QLatin1String("001") ? "0000001" : "0000002", vend,
                        tipo, obs, when.date(), when, motivo });
    }

    TfrmCRM *open(const QString &user = QStringLiteral("admin"))
    {
        if (!f->login(user, QStringLiteral("pw")))
            return nullptr;
        frm = new TfrmCRM;
        frm->resize(1200, 700);
        frm->show();
        return frm;
    }

    void choose(const QString &name) { frm->cmbVendedor->setCurrentIndex(frm->cmbVendedor->findText(name)); }

private slots:
    void init()
    {
        errorBoxes.clear();
        ErrorBox::setHook([this](const QString &text) { errorBoxes << text; });
        f = std::make_unique<ClientFixture>(schemaOnly());
        f->db.execute(
            QStringLiteral("insert into CADVEN (NUMERO, NOME, E_MAIL) values ('001', 'Ana Beatriz', 'a@x')"));
        f->db.execute(QStringLiteral(
            "insert into CADVEN (NUMERO, NOME, E_MAIL) values ('002', 'Bruno Araújo', 'b@x')"));
        f->db.execute(QStringLiteral("insert into CADCLI (NUMERO, NOME, VENDEDOR, FONE1, CIDADE) "
                                     "values ('0000001', 'Maria José', '001', '1199990000', 'Campinas')"));
        f->db.execute(QStringLiteral(
            "insert into CADCLI (NUMERO, NOME, VENDEDOR) values ('0000002', 'João Lima', '002')"));
        f->addUser(1, QStringLiteral("admin"), QVariant());
        f->addUser(2, QStringLiteral("vendedor"), QStringLiteral("002"));
        f->createDataModule();
    }

    void cleanup()
    {
        delete frm;
        QObject any;
        SellerList::release(&any);
        f.reset();
        ErrorBox::setHook(nullptr);
    }

    void opensEmptyOnTheLastFifteenDays()
    {
        const QDateTime now = QDateTime::currentDateTime();
        contact(QStringLiteral("001"), QStringLiteral("W"), now.addDays(-1));
        QVERIFY(open());
        QCOMPARE(frm->windowTitle(), QStringLiteral("CRM"));
        QCOMPARE(frm->dtIni->date(), QDate::currentDate().addDays(-15));
        QCOMPARE(frm->dtFim->date(), QDate::currentDate());
        QCOMPARE(frm->cmbVendedor->currentIndex(), -1);
        QCOMPARE(items(frm->cmbVendedor), (QStringList { "Todos", "Ana Beatriz" }));
        QVERIFY(!DM->qryCRM->Active() || DM->qryCRM->IsEmpty());
        QVERIFY(!frm->dxDockPanel1->isVisible());
        // "Imprimir" with nothing listed.
        frm->AdvGlowButton2->click();
        QCOMPARE(f->alerts.value(0), qMakePair(QStringLiteral("Erro"), QStringLiteral("Não há dados!")));
    }

    void aSellerGetsNoTodos()
    {
        contact(QStringLiteral("001"), QStringLiteral("W"), QDateTime::currentDateTime());
        contact(QStringLiteral("002"), QStringLiteral("L"), QDateTime::currentDateTime());
        QVERIFY(open(QStringLiteral("vendedor")));
        QCOMPARE(items(frm->cmbVendedor), QStringList { "Bruno Araújo" });
    }

    void todosListsEverySellerAndCountsPerKind()
    {
        const QDateTime now = QDateTime::currentDateTime().addSecs(-60);
        for (const char *tipo : { "W", "W", "M" })
            contact(QStringLiteral("001"), QString::fromLatin1(tipo), now);
        for (const char *tipo : { "L", "I" })
            contact(QStringLiteral("002"), QString::fromLatin1(tipo), now);
        QVERIFY(open());
        choose(QStringLiteral("Todos"));
        QCOMPARE(DM->qryCRM->RecordCount(), 5);
        QCOMPARE(frm->cxGrid2->footerText(QStringLiteral("_tipo")), QStringLiteral("05 registros"));
        QCOMPARE(DM->qryCRM_Resumo->RecordCount(), 4); // (001,W) (001,M) (002,L) (002,I)
        QCOMPARE(frm->cxGrid1->footerText(QStringLiteral("QTE")), QStringLiteral("5"));

        choose(QStringLiteral("Ana Beatriz"));
        QCOMPARE(DM->qryCRM->RecordCount(), 3);
        QCOMPARE(DM->qryCRM_Resumo->RecordCount(), 2);
        QVERIFY(errorBoxes.isEmpty());
    }

    void periodEnds_data()
    {
        QTest::addColumn<int>("daysBeforeEnd"); // where the contact lies, from the end date
        QTest::addColumn<int>("secondsIntoDay");
        QTest::addColumn<int>("buttonDays");
        QTest::addColumn<bool>("listed");
        QTest::newRow("start day at 00:00") << 5 << 0 << 5 << true;
        QTest::newRow("day before the start") << 6 << 86399 << 5 << false;
        QTest::newRow("end day, last second") << 0 << 86399 << 5 << true;
        QTest::newRow("00:00 of the day after the end") << -1 << 0 << 5 << true;
        QTest::newRow("a second later") << -1 << 1 << 5 << false;
        QTest::newRow("60 days") << 60 << 3600 << 60 << true;
    }
    void periodEnds()
    {
        QFETCH(int, daysBeforeEnd);
        QFETCH(int, secondsIntoDay);
        QFETCH(int, buttonDays);
        QFETCH(bool, listed);
        const QDate today = QDate::currentDate();
        contact(QStringLiteral("001"), QStringLiteral("W"),
                today.addDays(-daysBeforeEnd).startOfDay().addSecs(secondsIntoDay));
        QVERIFY(open());
        choose(QStringLiteral("Ana Beatriz"));
        QPushButton *button = frm->findChild<QPushButton *>(QStringLiteral("but%1").arg(buttonDays));
        QVERIFY(button);
        button->click();
        QCOMPARE(frm->dtIni->date(), today.addDays(-buttonDays));
        QCOMPARE(frm->dtFim->date(), today);
        QCOMPARE(DM->qryCRM->RecordCount(), listed ? 1 : 0);
    }

    void typedTextThatIsNoSellerLoadsNothing()
    {
        contact(QStringLiteral("001"), QStringLiteral("W"), QDateTime::currentDateTime().addSecs(-60));
        QVERIFY(open());
        choose(QStringLiteral("Ana Beatriz"));
        QCOMPARE(DM->qryCRM->RecordCount(), 1);
        frm->cmbVendedor->lineEdit()->setText(QStringLiteral("ana beatriz"));
        QCOMPARE(DM->qryCRM->RecordCount(), 1); // both lists keep what they show
        QVERIFY(DM->qryCRM->Active());
        // Changing the dates with the odd text loads nothing either.
        frm->dtIni->setDate(QDate::currentDate().addDays(-1));
        QCOMPARE(DM->qryCRM->RecordCount(), 1);
    }

    // "Todos" typed over the seller picked first, then Enter: every seller's contacts for a user
    // without a seller code; for a salesperson a name of no seller, which loads nothing.
    void typedTodosOverAPickedSeller_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("picked");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("no seller code: every seller") << "admin"
                                                      << "Ana Beatriz" << 2 << 3;
        QTest::newRow("salesperson: own contacts stay") << "vendedor"
                                                        << "Bruno Araújo" << 1 << 1;
    }
    void typedTodosOverAPickedSeller()
    {
        QFETCH(QString, user);
        QFETCH(QString, picked);
        QFETCH(int, before);
        QFETCH(int, after);
        const QDateTime now = QDateTime::currentDateTime().addSecs(-60);
        contact(QStringLiteral("001"), QStringLiteral("W"), now);
        contact(QStringLiteral("001"), QStringLiteral("M"), now);
        contact(QStringLiteral("002"), QStringLiteral("L"), now);
        QVERIFY(open(user));
        choose(picked);
        QCOMPARE(DM->qryCRM->RecordCount(), before);
        QCOMPARE(frm->cxGrid1->footerText(QStringLiteral("QTE")), QString::number(before));
        frm->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frm));
        QLineEdit *edit = frm->cmbVendedor->lineEdit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("Todos"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(frm->cmbVendedor->currentText(), QStringLiteral("Todos"));
        QCOMPARE(DM->qryCRM->RecordCount(), after);
        QCOMPARE(frm->cxGrid1->footerText(QStringLiteral("QTE")), QString::number(after));
        QVERIFY(errorBoxes.isEmpty());
        QVERIFY(f->errors.isEmpty());
    }

    void verConversaShowsTheFocusedContact()
    {
        const QDateTime now = QDateTime::currentDateTime();
        contact(QStringLiteral("001"), QStringLiteral("W"), now.addSecs(-120), QStringLiteral("mais antiga"));
        contact(QStringLiteral("001"), QStringLiteral("M"), now.addSecs(-60),
                QStringLiteral("Olá, tudo bem?\nSim!"));
        QVERIFY(open());
        choose(QStringLiteral("Ana Beatriz"));
        DM->qryCRM->First(); // newest first
        frm->Excluir1->trigger();
        QVERIFY(frm->dxDockPanel1->isVisible());
        QCOMPARE(frm->memConversa->toPlainText(), QStringLiteral("Olá, tudo bem?\nSim!"));
        QVERIFY(frm->memConversa->isReadOnly());

        // A period without contacts opens it empty.
        frm->dxDockPanel1->hide();
        frm->dtIni->setDate(QDate::currentDate().addDays(-90));
        frm->dtFim->setDate(QDate::currentDate().addDays(-80));
        QCOMPARE(DM->qryCRM->RecordCount(), 0);
        frm->Excluir1->trigger();
        QVERIFY(frm->dxDockPanel1->isVisible());
        QCOMPARE(frm->memConversa->toPlainText(), QString());
    }

    // The panel opens over the screen's lists, below the ribbon's place and inside the screen,
    // and is closed by Esc or by its own close button (no window manager gives it one).
    void conversaOpensOverTheScreenAndCloses()
    {
        contact(QStringLiteral("001"), QStringLiteral("W"), QDateTime::currentDateTime().addSecs(-60));
        QVERIFY(open());
        frm->move(100, 150);
        choose(QStringLiteral("Ana Beatriz"));
        frm->Excluir1->trigger();
        FloatingPanel *panel = frm->dxDockPanel1;
        QVERIFY(panel->isVisible());
        const QRect lists(frm->PageControl1->mapToGlobal(QPoint(0, 0)), frm->PageControl1->size());
        QVERIFY2(lists.contains(panel->geometry()),
                 qPrintable(QStringLiteral("%1,%2").arg(panel->x()).arg(panel->y())));
        QVERIFY(panel->screen()->availableGeometry().contains(panel->frameGeometry()));
        QCOMPARE(panel->captionLabel()->text(), QStringLiteral("Conversa"));

        QVERIFY(QTest::qWaitForWindowActive(panel));
        QTest::keyClick(panel, Qt::Key_Escape);
        QVERIFY(!panel->isVisible());
        QVERIFY(frm->isVisible()); // Esc on the panel leaves the screen open

        frm->Excluir1->trigger();
        QVERIFY(panel->isVisible());
        panel->closeButton()->click();
        QVERIFY(!panel->isVisible());
    }

    // A name typed key by key is completed by the box and loads that seller.
    void typedNameLoadsItsSeller()
    {
        contact(QStringLiteral("001"), QStringLiteral("W"), QDateTime::currentDateTime().addSecs(-60));
        contact(QStringLiteral("002"), QStringLiteral("L"), QDateTime::currentDateTime().addSecs(-60));
        QVERIFY(open());
        frm->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frm));
        frm->cmbVendedor->setFocus();
        QTest::keyClicks(frm->cmbVendedor->lineEdit(), QStringLiteral("Ana"));
        QCOMPARE(frm->cmbVendedor->currentText(), QStringLiteral("Ana Beatriz"));
        QVERIFY(DM->qryCRM->Active());
        QCOMPARE(DM->qryCRM->RecordCount(), 1);
        QCOMPARE(DM->qryCRM->FieldByName(QStringLiteral("VENDEDOR")).AsString(), QStringLiteral("001"));
        QVERIFY(errorBoxes.isEmpty());
    }

    void verConversaDoesNothingWithoutSellers()
    {
        QVERIFY(open(QStringLiteral("vendedor"))); // seller 002 has no contacts: an empty list
        QCOMPARE(frm->cmbVendedor->count(), 0);
        frm->Excluir1->trigger();
        QVERIFY(!frm->dxDockPanel1->isVisible());
    }

    void exportWritesTheDetailListWhileResumoShows()
    {
        contact(QStringLiteral("001"), QStringLiteral("W"), QDateTime::currentDateTime().addSecs(-60));
        contact(QStringLiteral("002"), QStringLiteral("L"), QDateTime::currentDateTime().addSecs(-60));
        QVERIFY(open());
        choose(QStringLiteral("Todos"));
        frm->PageControl1->setCurrentIndex(1);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("crm.txt"));
        OpenRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        f->answerer.onDialog = [name](QWidget *w) {
            if (auto dialog = qobject_cast<QFileDialog *>(w)) {
                dialog->selectFile(name);
                static_cast<QDialog *>(dialog)->accept();
            } else if (auto other = qobject_cast<QDialog *>(w)) {
                other->reject();
            }
        };
        frm->butExportar->click();
        f->answerer.onDialog = nullptr;
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(recorder.opened, QStringList { name });
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.contains(QStringLiteral("Nome Cliente")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Maria José")));
        QVERIFY(text.contains(QStringLiteral("João Lima")));
        QVERIFY(!text.contains(QStringLiteral("Quantidade")));
    }

    // Prints the listed contacts through "Imprimir" into a PDF file (renderer 0) or an RTF file (1).
    QString printList(const QString &path, int renderer = 0)
    {
        ReportSystem &rs = DM->RvProject->RvSystem1;
        rs.showOptions = false;
        rs.showStatus = false;
        rs.output.destination = ReportOutput::Destination::File;
        rs.output.renderer = renderer;
        rs.output.fileName = path;
        frm->AdvGlowButton2->click();
        return path;
    }

    void listReportGroupsBySellerWithCounts()
    {
        const QDateTime now = QDateTime::currentDateTime().addSecs(-3600);
        for (int i = 0; i < 3; ++i)
            contact(QStringLiteral("001"), QStringLiteral("W"), now.addSecs(i));
        for (int i = 0; i < 2; ++i)
            contact(QStringLiteral("002"), QStringLiteral("L"), now.addSecs(i));
        QVERIFY(open());
        choose(QStringLiteral("Todos"));
        QTemporaryDir dir;
        PdfText pdf(printList(dir.filePath(QStringLiteral("crm.pdf"))));
        QVERIFY2(pdf.error().isEmpty(), qPrintable(pdf.error()));
        QVERIFY(f->errors.isEmpty());
        QCOMPARE(pdf.pageCount(), 1);
        QVERIFY(pdf.pageSize(1).width() > pdf.pageSize(1).height()); // landscape

        QStringList lines = pdf.pageLines(1);
        auto indexOf = [&lines](const QString &start, int from = 0) {
            for (int i = from; i < lines.size(); ++i)
                if (lines[i].startsWith(start))
                    return i;
            return -1;
        };
        const int title = indexOf(QStringLiteral("LISTAGEM CRM"));
        const int ana = indexOf(QStringLiteral("Ana Beatriz"));
        const int countA = indexOf(QStringLiteral("Registros :"), ana);
        const int bruno = indexOf(QStringLiteral("Bruno Araújo"), countA);
        const int countB = indexOf(QStringLiteral("Registros :"), bruno);
        const int total = indexOf(QStringLiteral("Registros :"), countB + 1);
        QVERIFY2(title >= 0 && title < ana && ana < countA && countA < bruno && bruno < countB
                     && countB < total,
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QCOMPARE(lines[countA], QStringLiteral("Registros : 3"));
        QCOMPARE(lines[countB], QStringLiteral("Registros : 2"));
        QCOMPARE(lines[total], QStringLiteral("Registros : 5"));
        // Three contact rows of Ana under her column headings, two of Bruno.
        QCOMPARE(countA - ana - 2, 3);
        QCOMPARE(countB - bruno - 2, 2);
        QCOMPARE(pdf.find(QStringLiteral("Maria José")).size(), size_t(3));
        QVERIFY(pdf.allText().contains(QStringLiteral("Página 1/1")));
        QVERIFY(pdf.allText().contains(QStringLiteral("Impresso por : admin")));

        // The seller's name stands at the region's left plus 2 mm.
        const std::vector<PdfText::Line> name = pdf.find(QStringLiteral("Ana Beatriz"));
        QVERIFY(!name.empty());
        QVERIFY2(qAbs(name.front().box.left() - 5.5) < 0.5,
                 qPrintable(QString::number(name.front().box.left())));
    }

    void longListGoesOnWithoutRepeatingHeadings()
    {
        const QDateTime now = QDateTime::currentDateTime().addSecs(-7200);
        for (int i = 0; i < 45; ++i)
            contact(QStringLiteral("001"), QStringLiteral("M"), now.addSecs(i));
        QVERIFY(open());
        choose(QStringLiteral("Ana Beatriz"));
        QTemporaryDir dir;
        PdfText pdf(printList(dir.filePath(QStringLiteral("longa.pdf"))));
        QVERIFY2(pdf.error().isEmpty(), qPrintable(pdf.error()));
        QCOMPARE(pdf.pageCount(), 2);
        QCOMPARE(pdf.find(QStringLiteral("LISTAGEM CRM")).size(), size_t(1));
        QCOMPARE(pdf.find(QStringLiteral("Maria José")).size(), size_t(45));
        QCOMPARE(pdf.find(QStringLiteral("Página 1/2"), 1).size(), size_t(1));
        QCOMPARE(pdf.find(QStringLiteral("Página 2/2"), 2).size(), size_t(1));
        QCOMPARE(pdf.find(QStringLiteral("Ana Beatriz"), 2).size(), size_t(0)); // no repeated seller heading
    }

    // Long reasons, names and cities stay inside their columns of the contact rows.
    void longTextsStayInTheirColumns()
    {
        f->db.execute(QStringLiteral(
            "update CADCLI set NOME = 'Maria José da Conceição Albuquerque Figueiredo de Souza', "
            "CIDADE = 'São José dos Campos do Vale do Paraíba' where NUMERO = '0000001'"));
        const QDateTime now = QDateTime::currentDateTime().addSecs(-3600);
        const QStringList reasons
            = { QStringLiteral("Retorno de orçamento"), QStringLiteral("Lançamento de coleção"),
                QStringLiteral("Reativação de cliente inativo"), QStringLiteral("Retorno") };
        for (int i = 0; i < reasons.size(); ++i)
            contact(QStringLiteral("001"), QStringLiteral("W"), now.addSecs(i), QStringLiteral("conversa"),
                    reasons[i]);
        QVERIFY(open());
        choose(QStringLiteral("Ana Beatriz"));
        QTemporaryDir dir;
        PdfText pdf(printList(dir.filePath(QStringLiteral("colunas.pdf"))));
        QVERIFY2(pdf.error().isEmpty(), qPrintable(pdf.error()));

        // The contact row's cells: left edge and width on the page (region at x 3.5).
        QList<QPair<double, double>> cells
            = { { 2.0, 27.2 },   { 30.2, 15.0 },  { 47.2, 35.0 },  { 83.2, 15.0 },
                { 99.2, 50.0 },  { 151.2, 23.7 }, { 176.2, 23.2 }, { 200.2, 28.0 },
                { 230.2, 17.9 }, { 250.4, 19.6 }, { 272.0, 13.7 } };
        for (auto &c : cells)
            c.first += 3.5;
        const double headingsBottom = pdf.find(QStringLiteral("Descartado")).front().box.bottom();
        const double countTop = pdf.find(QStringLiteral("Registros :")).front().box.top();
        int rowWords = 0;
        const QStringList outside
            = pdf.wordsOutsideColumns(cells, headingsBottom, countTop - 0.5, 1, &rowWords);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
        QVERIFY(rowWords > 40);
        // Every reason keeps its words, shrunk to the column rather than cut.
        for (const QString &r : reasons)
            QVERIFY2(!pdf.find(r).empty(), qPrintable(r));
    }

    // The RTF of a list over three pages holds each page's texts in frames placed as the PDF
    // places them; with CORV_RTF_LAYOUT_CHECK naming the layout check script, LibreOffice must
    // lay it out as the PDF, page for page.
    void listRtfLaysOutAsThePdf()
    {
        const QDateTime now = QDateTime::currentDateTime().addSecs(-7200);
        const QStringList reasons = { QStringLiteral("Retorno de orçamento"),
                                      QStringLiteral("Lançamento de coleção"), QStringLiteral("Retorno") };
        for (int i = 0; i < 50; ++i)
            contact(QStringLiteral("001"), QStringLiteral("M"), now.addSecs(i), QStringLiteral("conversa"),
                    reasons[i % reasons.size()]);
        for (int i = 0; i < 12; ++i)
            contact(QStringLiteral("002"), QStringLiteral("L"), now.addSecs(i));
        QVERIFY(open());
        choose(QStringLiteral("Todos"));
        QTemporaryDir dir;
        const QString pdfPath = printList(dir.filePath(QStringLiteral("lista.pdf")));
        const QString rtfPath = printList(dir.filePath(QStringLiteral("lista.rtf")), 1);
        QVERIFY(f->errors.isEmpty());
        PdfText pdf(pdfPath);
        QCOMPARE(pdf.pageCount(), 3);
        QCOMPARE(pdf.find(QStringLiteral("Página 2/3"), 2).size(), size_t(1));
        QVERIFY(pdf.pageLines(2).contains(QStringLiteral("Registros : 12")));
        QVERIFY(pdf.pageLines(3).contains(QStringLiteral("Registros : 62")));

        const RtfText rtf = RtfText::fromFile(rtfPath);
        QVERIFY2(rtf.error().isEmpty(), qPrintable(rtf.error()));
        const QStringList differences = rtf.differencesFrom(pdf);
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QLatin1Char('\n'))));
        const QString laidOut = RtfText::libreOfficeDifferences(pdfPath, rtfPath);
        QVERIFY2(laidOut.isEmpty(), qPrintable(laidOut));
    }

    void closingClosesItsQueriesOnly()
    {
        contact(QStringLiteral("001"), QStringLiteral("W"), QDateTime::currentDateTime().addSecs(-60));
        QVERIFY(open());
        choose(QStringLiteral("Todos"));
        QVERIFY(DM->qryCRM->Active());
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(frm, &esc);
        QTRY_VERIFY(frm.isNull());
        QVERIFY(!DM->qryCRM->Active());
        QVERIFY(!DM->qryCRM_Resumo->Active());
        QVERIFY(!DM->qryListaVendedor->Active());
    }
};

CORV_CLIENT_TEST_MAIN(TestCrm)
#include "tst_crm.moc"
