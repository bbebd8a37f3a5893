#include "client/data/u_DM.h"
#include "client/base/backgroundtask.h"
#include "client/base/u_frmLoading.h"
#include "client/forms/u_frmUsuarios.h"
#include "client/support/clientfixture.h"
#include "client/support/clienttestmain.h"
#include "platform/dataset/dbbutton.h"
#include "platform/dataset/dbcheckbox.h"
#include "platform/dataset/dbedit.h"
#include "platform/grid/gridview.h"
#include "platform/rest/restquery.h"
#include "platform/rtl/exception.h"
#include "platform/ui/errorbox.h"
#include "support/querycolumns.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include <memory>

namespace {

TestDatabase::Options schemaOnly()
{
    TestDatabase::Options options;
    options.demoData = false;
    return options;
}

const QString kTemplate = QStringLiteral("select * from qz_usuarios where idusuario = :idusuario\r\n");

// Every column of QZ_USUARIOS in the table's order (none is a BLOB).
const QStringList kColumns = resultColumns(QStringLiteral("qryUsuarios"));

QString orTerms(const QString &pattern, const QStringList &columns = kColumns)
{
    QString w = QStringLiteral(" where (");
    for (int i = 0; i < columns.size(); ++i)
        w += (i ? QStringLiteral(" or UPPER(CAST(QZ_USUARIOS.") : QStringLiteral(" UPPER(CAST(QZ_USUARIOS."))
            + columns[i] + QStringLiteral(" AS VARCHAR(8191) CHARACTER SET UTF8)) like ") + pattern;
    return w + QStringLiteral(" )");
}

// A register screen whose template breaks the rules with a text (ORDER BY without WHERE): the
// search then fails, while an empty search still works.
class OrdemSemWhere : public TFrmPadrao
{
public:
    explicit OrdemSemWhere(QWidget *owner)
        : TFrmPadrao(owner)
    {
        cxGrid->addColumn(QStringLiteral("NOME"), QStringLiteral("Nome"), 200);
        sqlPadrao = QStringLiteral("select * from QZ_USUARIOS order by NOME");
        Tabela = QStringLiteral("QZ_USUARIOS");
        datasetCRUD = DM->qryUsuarios;
        datasourceCRUD = DM->dsUsuarios;
        FormCreate();
    }
    void CarregaCadastro() override { }
};

// The users screen on a database of our own users, inside a stand-in for the main window.
struct Scene
{
    ClientFixture f { schemaOnly() };
    std::unique_ptr<QWidget> main;
    QPointer<TFrmPadrao> frm;
    QStringList errorBoxes;

    Scene()
    {
        ErrorBox::setHook([this](const QString &text) { errorBoxes << text; });
        addUser(1, QStringLiteral("ADMIN"), QStringLiteral("segredo"), QStringLiteral("N"),
                QDateTime(QDate(2024, 1, 5), QTime(10, 0)));
        addUser(2, QStringLiteral("ANA MARIA"), QStringLiteral("x1"), QStringLiteral("N"),
                QDateTime(QDate(2024, 3, 1), QTime(9, 0)));
        addUser(3, QStringLiteral("MARIANA"), QStringLiteral("x2"), QStringLiteral("S"), QDateTime());
        addUser(4, QStringLiteral("O'NEIL"), QStringLiteral("x3"), QStringLiteral("N"), QDateTime());
        f.db.execute(QStringLiteral("set generator GEN_QZ_USUARIOS_ID to 10"));
        f.createDataModule();
        if (!f.login(QStringLiteral("ADMIN"), QStringLiteral("segredo")))
            qFatal("login");
        main = std::make_unique<QWidget>();
        main->resize(1280, 760);
        new QVBoxLayout(main.get());
    }

    ~Scene()
    {
        QTRY_COMPARE_WITH_TIMEOUT(BackgroundTask::pending(), 0, 20000);
        delete frm;
        main.reset();
        ErrorBox::setHook(nullptr);
    }

    void addUser(int id, const QString &nome, const QString &senha, const QString &inativo,
                 const QDateTime &at)
    {
        f.db.execute(
            QStringLiteral("insert into QZ_USUARIOS (IDUSUARIO, NOME, SENHA, CRM, PEDIDOS, PED_FINANCEIRO, "
                           "PED_SEPARACAO, PED_FATURAMENTO, PED_EXPEDICAO, PED_FINALIZAR, USUARIOS, "
                           "INATIVO, ULTIMA_ATUALIZACAO) values (?, ?, ?, 'S', 'S', 'S', 'S', 'S', 'S', "
                           "'S', 'S', ?, ?)"),
            { id, nome, senha, inativo, at.isValid() ? QVariant(at) : QVariant() });
    }

    TfrmUsuarios *usuarios()
    {
        auto *u = new TfrmUsuarios(main.get());
        frm = u;
        show();
        return u;
    }
    void show()
    {
        main->layout()->addWidget(frm);
        main->show();
        if (!QTest::qWaitForWindowExposed(main.get()))
            qWarning("window not exposed");
    }

    bool search(const QString &text)
    {
        f.clearRecords();
        QSignalSpy done(frm.data(), &TFrmPadrao::pesquisaConcluida);
        frm->EdtPesquisa->setText(text);
        frm->butPesquisaClick();
        return done.count() > 0 || done.wait(20000);
    }

    // A key as the user types it: to the control that has the focus in the screen.
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget *target = main->focusWidget();
        if (!target || !frm->isAncestorOf(target))
            target = frm;
        QTest::keyClick(target, Qt::Key(k), mods);
    }

    QStringList names()
    {
        QStringList out;
        RestQuery *q = frm->qryConsulta();
        for (int r = 0; r < q->RecordCount(); ++r)
            out << q->valueAt(r, q->FieldByName(QStringLiteral("NOME")).Index()).toString().trimmed();
        return out;
    }

    // Selects the result row of a user and opens the Cadastro tab with it.
    void open(const QString &nome)
    {
        RestQuery *q = frm->qryConsulta();
        QVERIFY(q->Locate(QStringLiteral("NOME"), nome));
        frm->SetaFocus();
        QCOMPARE(DM->qryUsuarios->FieldByName(QStringLiteral("NOME")).AsString().trimmed(), nome);
    }

    QVariant dbValue(const QString &sql) { return f.db.query(sql).value(0).value(0); }
};

} // namespace

class TestUsuarios : public QObject
{
    Q_OBJECT

private slots:
    void statements_data()
    {
        QTest::addColumn<QString>("modelo");
        QTest::addColumn<QString>("texto");
        QTest::addColumn<bool>("contenha");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("rows"); // -1: the statement fails

        const QString head = QStringLiteral("SELECT  * \r\nFROM QZ_USUARIOS ");
        const QString ativo = QStringLiteral("QZ_USUARIOS.INATIVO = 'N'");
        QTest::newRow("users, contains ANA, active only")
            << kTemplate << "ANA" << true << ativo
            << head + orTerms("'%ANA%'") + " and (QZ_USUARIOS.INATIVO = 'N')" << 1;
        QTest::newRow("starts with") << kTemplate << "MAR" << false << QString() << head + orTerms("'MAR%'")
                                     << 1;
        QTest::newRow("empty text, inactive condition")
            << kTemplate << "" << true << ativo << head + " where QZ_USUARIOS.INATIVO = 'N'" << 3;
        QTest::newRow("empty text, no condition") << kTemplate << "" << true << QString() << head << 4;
        QTest::newRow("group by")
            << "select QZ_USUARIOS.INATIVO, count(*) from QZ_USUARIOS where QZ_USUARIOS.NOME = :P "
               "group by QZ_USUARIOS.INATIVO;"
            << "A" << true << QString()
            << "SELECT  QZ_USUARIOS.INATIVO, COUNT(*) \r\nFROM QZ_USUARIOS " + orTerms("'%A%'")
                + "GROUP BY  QZ_USUARIOS.INATIVO"
            << 2;
        QTest::newRow("sub-query column")
            << "select NOME,(((select count(*) from QZ_MOVORC where QZ_MOVORC.IDUSUARIO = "
               "QZ_USUARIOS.IDUSUARIO))) as SubConsulta from QZ_USUARIOS where IDUSUARIO = :ID"
            << "ADM" << true << QString()
            << "SELECT  NOME ,(((SELECT COUNT(*) FROM QZ_MOVORC WHERE QZ_MOVORC.IDUSUARIO = "
               "QZ_USUARIOS.IDUSUARIO))) AS SUBCONSULTA\r\nFROM QZ_USUARIOS "
                + orTerms("'%ADM%'")
            << 1;
        QTest::newRow("tables that do not exist")
            << "select * from NAO_EXISTE where X = :X"
            << "ANA" << true << QString() << "SELECT  * \r\nFROM NAO_EXISTE  where ( )" << -1;
        QTest::newRow("quote in the text")
            << kTemplate << "O'NEIL" << true << QString() << head + orTerms("'%O''NEIL%'") << 1;
        // Text outside ASCII is compared with every column, numbers and dates included, as text.
        QTest::newRow("accented, upper-cased") << kTemplate << QString::fromUtf8("joão") << true << ativo
                                               << head + orTerms(QString::fromUtf8("'%JOÃO%'"))
                + " and (QZ_USUARIOS.INATIVO = 'N')"
                                               << 0;
        QTest::newRow("non-Latin") << kTemplate << QString::fromUtf8("Жанна") << false << QString()
                                   << head + orTerms(QString::fromUtf8("'ЖАННА%'")) << 0;
        QTest::newRow("emoji") << kTemplate << QString::fromUtf8("😀") << true << QString()
                               << head + orTerms(QString::fromUtf8("'%😀%'")) << 0;
        QTest::newRow("quote cannot end the literal") << kTemplate << "X' OR 1=1 OR 'A" << true << QString()
                                                      << head + orTerms("'%X'' OR 1=1 OR ''A%'") << 0;
    }
    void statements()
    {
        QFETCH(QString, modelo);
        QFETCH(QString, texto);
        QFETCH(bool, contenha);
        QFETCH(QString, where);
        QFETCH(QString, expected);
        QFETCH(int, rows);
        Scene s;
        RestQuery q(QStringLiteral("qryConsulta"), &DM->DwConexao);
        bool failed = false;
        try {
            TFrmPadrao::PesquisaSql(texto, QStringLiteral("QZ_USUARIOS"), modelo, where, contenha, &q);
        } catch (const Exception &) {
            failed = true;
        }
        QCOMPARE(q.SQL(), expected);
        QCOMPARE(failed, rows < 0);
        if (rows >= 0)
            QCOMPARE(q.RecordCount(), rows);
        // A missing table is no error of the column lookup: it only finds no columns.
        QVERIFY(s.f.errors.isEmpty());
    }

    void boxTextRewriting_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("searched");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("date") << "05/01/2024"
                              << "2024-01-05" << QStringList { "ADMIN" };
        QTest::newRow("number with comma") << "1.234,5"
                                           << "1234.50" << QStringList {};
        QTest::newRow("number without comma") << "1.234"
                                              << "1.234" << QStringList {};
        QTest::newRow("password part finds nobody") << "GRED"
                                                    << "GRED" << QStringList {};
        QTest::newRow("quote") << "O'NEIL"
                               << "O'NEIL" << QStringList { "O'NEIL" };
        QTest::newRow("empty: every active user") << ""
                                                  << "" << QStringList { "ADMIN", "ANA MARIA", "O'NEIL" };
    }
    void boxTextRewriting()
    {
        QFETCH(QString, typed);
        QFETCH(QString, searched);
        QFETCH(QStringList, found);
        Scene s;
        s.usuarios();
        QVERIFY(s.search(typed));
        QCOMPARE(s.frm->EdtPesquisa->text(), searched);
        QStringList names = s.names();
        names.sort();
        QCOMPARE(names, found);
        QVERIFY(s.f.errors.isEmpty());
        QCOMPARE(s.frm->StatusBar1Panels[1]->text(),
                 QStringLiteral("%1 registro(s) recebido(s) em 0 segundos.").arg(found.size()));
    }

    // On the screen, accented names are found however they are typed, and the numbers and dates
    // still match their own text.
    void accentedSearchFindsTheUser_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("lower case") << QString::fromUtf8("joão") << QStringList { QString::fromUtf8("JOÃO PAULO") };
        QTest::newRow("upper case") << QString::fromUtf8("JOÃO") << QStringList { QString::fromUtf8("JOÃO PAULO") };
        QTest::newRow("accent alone") << QString::fromUtf8("ã") << QStringList { QString::fromUtf8("JOÃO PAULO") };
        QTest::newRow("cedilla only in the password") << QString::fromUtf8("ç") << QStringList {};
        QTest::newRow("emoji finds nobody") << QString::fromUtf8("😀") << QStringList {};
        QTest::newRow("an id, a date's digit")
            << QStringLiteral("5") << QStringList { QStringLiteral("ADMIN"), QString::fromUtf8("JOÃO PAULO") };
        QTest::newRow("a date") << QStringLiteral("2024-03") << QStringList { QStringLiteral("ANA MARIA") };
    }
    void accentedSearchFindsTheUser()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, found);
        Scene s;
        s.addUser(5, QString::fromUtf8("JOÃO PAULO"), QString::fromUtf8("maçã"), QStringLiteral("N"), QDateTime());
        s.usuarios();
        QVERIFY(s.search(typed));
        QVERIFY2(s.f.errors.isEmpty(), qPrintable(s.f.errors.value(0).second));
        QStringList names = s.names();
        names.sort();
        QCOMPARE(names, found);
    }

    // The password is no column of the search: a text only a password holds finds nobody, the
    // same text in any other column still finds its user, and every other column is searched.
    void passwordIsNotSearched_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("a whole password") << "1234" << QStringList { "CAIXA 1234" };
        QTest::newRow("part of a password") << "23" << QStringList { "CAIXA 1234" };
        QTest::newRow("a seller code") << "002" << QStringList { "VENDEDOR" };
    }
    void passwordIsNotSearched()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, found);
        Scene s;
        s.addUser(5, QStringLiteral("VENDEDOR"), QStringLiteral("1234"), QStringLiteral("N"), QDateTime());
        s.addUser(6, QStringLiteral("CAIXA 1234"), QStringLiteral("caixa"), QStringLiteral("N"), QDateTime());
        s.f.db.execute(QStringLiteral("update QZ_USUARIOS set CODVENDEDOR = '002' where IDUSUARIO = 5"));
        s.usuarios();
        QVERIFY(s.search(typed));
        QStringList searched = kColumns;
        searched.removeAll(QStringLiteral("SENHA"));
        QCOMPARE(searched.size(), kColumns.size() - 1);
        QCOMPARE(s.frm->qryConsulta()->SQL(),
                 QStringLiteral("SELECT  * \r\nFROM QZ_USUARIOS ")
                     + orTerms(QStringLiteral("'%") + typed.toUpper() + QStringLiteral("%'"), searched)
                     + QStringLiteral(" and (QZ_USUARIOS.INATIVO = 'N')"));
        QStringList names = s.names();
        names.sort();
        QCOMPARE(names, found);
        QVERIFY(s.f.errors.isEmpty());
    }

    // Each search carries the inactive condition once, however often it runs.
    void searchAgainKeepsOneCondition()
    {
        Scene s;
        s.usuarios();
        QVERIFY(s.search(QString()));
        QVERIFY(s.search(QString()));
        QCOMPARE(s.frm->qryConsulta()->SQL(),
                 QStringLiteral("SELECT  * \r\nFROM QZ_USUARIOS  where QZ_USUARIOS.INATIVO = 'N'"));
    }

    void failedSearchClosesOverlayOnceAndNextSearchWorks()
    {
        Scene s;
        s.frm = new OrdemSemWhere(s.main.get());
        s.show();
        int closes = 0;
        QSignalSpy done(s.frm.data(), &TFrmPadrao::pesquisaConcluida);
        s.frm->EdtPesquisa->setText(QStringLiteral("ANA"));
        s.frm->butPesquisaClick();
        QPointer<TfrmLoading> overlay = frmLoading;
        QVERIFY(overlay);
        QVERIFY(overlay->isVisible());
        QCOMPARE(s.frm->cxGrid->dataSource(), nullptr); // detached while the task runs
        struct CloseCounter : QObject
        {
            int *n;
            explicit CloseCounter(int *count)
                : n(count)
            { }
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::Close)
                    ++*n;
                return false;
            }
        } counter(&closes);
        overlay->installEventFilter(&counter);
        QVERIFY(done.wait(20000));
        QTRY_VERIFY(!overlay);
        QCOMPARE(closes, 1);
        QCOMPARE(s.f.errors.size(), 1);
        QCOMPARE(s.f.errors.first().first, QStringLiteral("Erro"));
        QVERIFY(s.f.errors.first().second.contains(QLatin1String("[FireDAC][Phys][FB]")));
        QCOMPARE(s.frm->cxGrid->dataSource(), s.frm->dsConsulta);
        QVERIFY(s.frm->cxGrid->onCellDblClick);
        QCOMPARE(s.frm->StatusBar1Panels[1]->text(),
                 QStringLiteral("0 registro(s) recebido(s) em 0 segundos."));

        QVERIFY(s.search(QString()));
        QVERIFY(s.f.errors.isEmpty());
        QCOMPARE(s.names(), (QStringList { "ADMIN", "ANA MARIA", "MARIANA", "O'NEIL" }));
        QCOMPARE(s.frm->cxGrid->rowCount(), 4);
        QCOMPARE(s.main->focusWidget(), static_cast<QWidget *>(s.frm->cxGrid->treeView()));
    }

    // A search that fails (the server stopped) does not leave the former count standing: it is
    // gone while the error is shown, and the status then counts what the failed search received.
    void failedSearchReplacesTheFormerCount()
    {
        Scene s;
        s.usuarios();
        QVERIFY(s.search(QString()));
        QCOMPARE(s.frm->StatusBar1Panels[1]->text(), QStringLiteral("3 registro(s) recebido(s) em 0 segundos."));
        QStringList statusWhileError;
        QObject::connect(DM, &TDM::errorShown, s.frm.data(),
                         [&] { statusWhileError << s.frm->StatusBar1Panels[1]->text(); });
        s.f.server.stop();
        QVERIFY(s.search(QStringLiteral("ANA")));
        QVERIFY(!s.f.errors.isEmpty());
        QCOMPARE(statusWhileError.size(), s.f.errors.size());
        for (const QString &text : std::as_const(statusWhileError))
            QVERIFY2(!text.contains(QLatin1String("registro")), qPrintable(text));
        QCOMPARE(s.frm->StatusBar1Panels[1]->text(), QStringLiteral("0 registro(s) recebido(s) em 0 segundos."));
    }

    // "Imprimir [Ctrl+P]" runs the screen's print action as Ctrl+P does; without one (the users
    // screen binds none) both do nothing.
    void printButtonAndCtrlPRunThePrintAction()
    {
        Scene s;
        s.usuarios();
        s.f.clearRecords();
        s.frm->AdvGlowButton2->click();
        s.key(Qt::Key_P, Qt::ControlModifier);
        QVERIFY(s.f.errors.isEmpty());
        int prints = 0;
        s.frm->imprimir = [&prints] { ++prints; };
        s.frm->AdvGlowButton2->click();
        QCOMPARE(prints, 1);
        s.key(Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(prints, 2);
        s.key(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(prints, 2);
    }

    // A permission never set (null) shows unchecked, as "N", and is saved as "N" once touched.
    void nullPermissionShowsUnchecked()
    {
        Scene s;
        s.f.db.execute(QStringLiteral("update QZ_USUARIOS set CRM = null, USUARIOS = null where IDUSUARIO = 2"));
        auto *u = s.usuarios();
        QVERIFY(s.search(QStringLiteral("ANA")));
        s.open(QStringLiteral("ANA MARIA"));
        QCOMPARE(u->cxDBCheckBox2->checkState(), Qt::Unchecked);
        QCOMPARE(u->cxDBCheckBox9->checkState(), Qt::Unchecked);
        QCOMPARE(u->cxDBCheckBox3->checkState(), Qt::Checked);
        u->cxDBCheckBox2->click();
        u->cxDBCheckBox2->click();
        u->butPadraoSalvar->click();
        QCOMPARE(s.dbValue("select CRM from QZ_USUARIOS where IDUSUARIO = 2").toString(), QStringLiteral("N"));
    }

    void searchWithoutRowsLeavesFocusInTheBox()
    {
        Scene s;
        s.usuarios();
        QVERIFY(s.search(QStringLiteral("ZZZ")));
        QCOMPARE(s.frm->qryConsulta()->RecordCount(), 0);
        QCOMPARE(s.main->focusWidget(), s.frm->EdtPesquisa);
    }

    void closingTheScreenWhileItSearches()
    {
        Scene s;
        s.usuarios();
        s.frm->EdtPesquisa->setText(QStringLiteral("ANA"));
        s.frm->butPesquisaClick();
        s.frm->close();
        QTRY_VERIFY(!s.frm);
        QTRY_COMPARE_WITH_TIMEOUT(BackgroundTask::pending(), 0, 20000);
        QVERIFY(!frmLoading);
        QVERIFY(s.errorBoxes.isEmpty());
        // The data module's user query was handed back closed.
        QVERIFY(!DM->qryUsuarios->Active());
    }

    void newUserGetsEveryPermissionAndIsSaved()
    {
        Scene s;
        auto *u = s.usuarios();
        QVERIFY(s.search(QString()));
        s.frm->pg01->setCurrentIndex(0);
        s.key(Qt::Key_F1);
        QCOMPARE(u->pg01->currentIndex(), 1);
        QCOMPARE(DM->qryUsuarios->State(), DatasetState::Insert);
        for (DBCheckBox *c : { u->cxDBCheckBox2, u->cxDBCheckBox3, u->cxDBCheckBox4, u->cxDBCheckBox5,
                               u->cxDBCheckBox6, u->cxDBCheckBox7, u->cxDBCheckBox8, u->cxDBCheckBox9 })
            QVERIFY2(c->isChecked(), qPrintable(c->objectName()));
        QVERIFY(!u->cxDBCheckBox1->isChecked());
        QCOMPARE(DM->qryUsuarios->FieldByName(QStringLiteral("INATIVO")).AsString(), QStringLiteral("N"));
        QCOMPARE(s.main->focusWidget(), u->DBEdit2);

        // Without a name nothing is sent; the key drawn stays with the row.
        s.key(Qt::Key_F2);
        QCOMPARE(DM->qryUsuarios->State(), DatasetState::Insert);
        QCOMPARE(
            s.f.errors,
            (QList<QPair<QString, QString>> { { "Erro ao atualizar", "O Campo NOME deve ser preenchido!" },
                                              { "Erro", "Operation aborted" } }));
        QCOMPARE(s.dbValue("select count(*) from QZ_USUARIOS").toInt(), 4);

        s.f.clearRecords();
        QTest::keyClicks(u->DBEdit2, QStringLiteral("bruno"));
        QTest::keyClicks(u->cxDBTextEdit24, QStringLiteral("pw"));
        u->cxDBCheckBox4->click(); // no finance step
        s.key(Qt::Key_F2);
        QVERIFY(s.f.errors.isEmpty());
        QCOMPARE(s.f.alerts.value(0),
                 qMakePair(QStringLiteral("Corvastela Win"), QStringLiteral("Registro salvo com Sucesso!")));
        QCOMPARE(s.dbValue("select NOME from QZ_USUARIOS where IDUSUARIO = 11").toString(),
                 QStringLiteral("bruno"));
        QCOMPARE(s.dbValue("select CRM || PEDIDOS || PED_FINANCEIRO || PED_SEPARACAO || PED_FATURAMENTO || "
                           "PED_EXPEDICAO || PED_FINALIZAR || USUARIOS || INATIVO from QZ_USUARIOS where "
                           "IDUSUARIO = 11")
                     .toString(),
                 QStringLiteral("SSNSSSSSN"));
        // The list was read again with the last search.
        QVERIFY(s.names().contains(QStringLiteral("bruno")));
    }

    void deleteIsRefused()
    {
        Scene s;
        s.usuarios();
        QVERIFY(s.search(QStringLiteral("ANA")));
        s.open(QStringLiteral("ANA MARIA"));
        s.f.clearRecords();
        s.f.answerer.answerQuestions({ true });
        s.key(Qt::Key_F4);
        QCOMPARE(s.f.answerer.questions,
                 QStringList { "Aviso de Exclusão!|Deseja realmente EXCLUIR o registro?" });
        QCOMPARE(s.f.errors,
                 (QList<QPair<QString, QString>> { { "Erro", "Não é permitido excluir. INATIVE O REGISTRO!" },
                                                   { "Erro", "Operation aborted" } }));
        QCOMPARE(s.dbValue("select count(*) from QZ_USUARIOS where IDUSUARIO = 2").toInt(), 1);
    }

    void inactiveUserLeavesTheList()
    {
        Scene s;
        auto *u = s.usuarios();
        QVERIFY(s.search(QString()));
        s.open(QStringLiteral("ANA MARIA"));
        u->cxDBCheckBox1->click();
        QCOMPARE(DM->qryUsuarios->State(), DatasetState::Edit);
        u->butPadraoSalvar->click();
        QCOMPARE(s.dbValue("select INATIVO from QZ_USUARIOS where IDUSUARIO = 2").toString(),
                 QStringLiteral("S"));
        QCOMPARE(s.names(), (QStringList { "ADMIN", "O'NEIL" }));
    }

    // F2 while only browsing posts nothing, and still reads the list again.
    void keysOnTheCadastroTab()
    {
        Scene s;
        s.usuarios();
        QVERIFY(s.search(QString()));
        s.open(QStringLiteral("ADMIN"));
        s.addUser(20, QStringLiteral("ZECA"), QStringLiteral("z"), QStringLiteral("N"), QDateTime());
        s.f.clearRecords();
        s.key(Qt::Key_F2);
        QVERIFY(s.f.alerts.isEmpty());
        QVERIFY(s.f.errors.isEmpty());
        QVERIFY(s.names().contains(QStringLiteral("ZECA")));

        // F4 answered with Cancel deletes nothing; the key still reads the list again.
        s.addUser(21, QStringLiteral("ZULMIRA"), QStringLiteral("z"), QStringLiteral("N"), QDateTime());
        s.f.answerer.answerQuestions({ false });
        s.key(Qt::Key_F4);
        QCOMPARE(s.f.answerer.questions.size(), 1);
        QVERIFY(s.f.errors.isEmpty());
        QVERIFY(s.names().contains(QStringLiteral("ZULMIRA")));
        QCOMPARE(DM->qryUsuarios->State(), DatasetState::Browse);

        // The button asks the same, and with Cancel does nothing at all.
        s.addUser(22, QStringLiteral("ZAIRA"), QStringLiteral("z"), QStringLiteral("N"), QDateTime());
        s.f.answerer.answerQuestions({ false });
        s.frm->butPadraoExcluir->click();
        QCOMPARE(s.f.answerer.questions.size(), 2);
        QVERIFY(!s.names().contains(QStringLiteral("ZAIRA")));
    }

    void keysOnTheConsultaTab()
    {
        Scene s;
        auto *u = s.usuarios();
        QVERIFY(s.search(QString()));
        s.open(QStringLiteral("ADMIN"));
        QTest::keyClicks(u->DBEdit2, QStringLiteral("X"));
        QCOMPARE(DM->qryUsuarios->State(), DatasetState::Edit);
        // F1 on the Consulta tab while editing does nothing.
        s.f.answerer.onDialog = [](QWidget *d) {
            if (auto *box = qobject_cast<QMessageBox *>(d))
                box->button(QMessageBox::No)->click();
        };
        u->pg01->setCurrentIndex(0);
        s.key(Qt::Key_F1);
        QCOMPARE(u->pg01->currentIndex(), 0);
        QCOMPARE(DM->qryUsuarios->State(), DatasetState::Edit);
        // F3 does nothing there.
        s.key(Qt::Key_F3);
        QCOMPARE(DM->qryUsuarios->State(), DatasetState::Edit);
    }

    void leavingTheConsultaTab()
    {
        Scene s;
        auto *u = s.usuarios();
        QVERIFY(s.search(QString()));
        QStringList asked;
        bool yes = false;
        s.f.answerer.onDialog = [&](QWidget *d) {
            if (auto *box = qobject_cast<QMessageBox *>(d)) {
                asked << box->text();
                box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
            }
        };
        // A new record is kept, and nothing is asked.
        s.frm->pg01->setCurrentIndex(1);
        s.key(Qt::Key_F1);
        QCOMPARE(DM->qryUsuarios->State(), DatasetState::Insert);
        u->pg01->setCurrentIndex(0);
        u->pg01->setCurrentIndex(1);
        QCOMPARE(DM->qryUsuarios->State(), DatasetState::Insert);
        QVERIFY(asked.isEmpty());
        s.key(Qt::Key_F3);

        // An edited record: asked; No keeps the edit, Yes loads the selected row.
        s.open(QStringLiteral("ADMIN"));
        QTest::keyClicks(u->DBEdit2, QStringLiteral("X"));
        u->pg01->setCurrentIndex(0);
        QVERIFY(s.frm->qryConsulta()->Locate(QStringLiteral("NOME"), QStringLiteral("O'NEIL")));
        u->pg01->setCurrentIndex(1);
        QCOMPARE(asked, QStringList { "Deseja abandonar o lançamento?" });
        QCOMPARE(DM->qryUsuarios->State(), DatasetState::Edit);
        QCOMPARE(u->DBEdit2->text(), QStringLiteral("ADMINX"));
        yes = true;
        u->pg01->setCurrentIndex(0);
        u->pg01->setCurrentIndex(1);
        QCOMPARE(asked.size(), 2);
        QCOMPARE(DM->qryUsuarios->State(), DatasetState::Browse);
        QCOMPARE(u->DBEdit2->text(), QStringLiteral("O'NEIL"));
    }

    // A save that fails on the way (server down) keeps the typed change: leaving asks first, and
    // once the server is back, F2 or "F2 | Salvar" sends it exactly once.
    void failedSaveIsKeptAndSentOnce_data()
    {
        QTest::addColumn<bool>("novo");
        QTest::addColumn<bool>("botao");
        QTest::newRow("edited user, F2") << false << false;
        QTest::newRow("edited user, button") << false << true;
        QTest::newRow("new user, button") << true << true;
    }
    void failedSaveIsKeptAndSentOnce()
    {
        QFETCH(bool, novo);
        QFETCH(bool, botao);
        Scene s;
        auto *u = s.usuarios();
        QVERIFY(s.search(QString()));
        const auto save = [&] {
            if (botao)
                u->butPadraoSalvar->click();
            else
                s.key(Qt::Key_F2);
        };
        const QString check = novo
            ? QStringLiteral("select count(*) from QZ_USUARIOS where NOME = 'ZECA'")
            : QStringLiteral("select PED_FINANCEIRO from QZ_USUARIOS where IDUSUARIO = 2");
        if (novo) {
            u->pg01->setCurrentIndex(1);
            s.key(Qt::Key_F1);
            QTest::keyClicks(u->DBEdit2, QStringLiteral("ZECA"));
            QTest::keyClicks(u->cxDBTextEdit24, QStringLiteral("z"));
        } else {
            s.open(QStringLiteral("ANA MARIA"));
            u->cxDBCheckBox4->click();
        }

        s.f.server.stop();
        save();
        QVERIFY(!s.f.errors.isEmpty());
        QCOMPARE(s.dbValue(check).toString(), novo ? QStringLiteral("0") : QStringLiteral("S"));
        QVERIFY(DM->qryUsuarios->State() != DatasetState::Browse || DM->qryUsuarios->MassiveCount() == 1);
        QVERIFY(u->butPadraoSalvar->isEnabled());
        QCOMPARE(u->DBEdit2->text(), novo ? QStringLiteral("ZECA") : QStringLiteral("ANA MARIA"));

        // Every way out asks; No keeps the work.
        s.f.clearRecords();
        s.f.answerer.answerQuestions({ false });
        u->butSairClick();
        QVERIFY(s.frm);
        QCOMPARE(s.f.answerer.questions, QStringList { "Sair?|Deseja abandonar o lançamento?" });
        // Back on line, a new search and another user picked: asked before the edit is dropped
        // (a new record is simply kept).
        s.f.server.start();
        DM->DwConexao.setPoolerPort(s.f.server.port());
        QStringList asked;
        s.f.answerer.onDialog = [&](QWidget *d) {
            if (auto *box = qobject_cast<QMessageBox *>(d)) {
                asked << box->text();
                box->button(QMessageBox::No)->click();
            }
        };
        u->pg01->setCurrentIndex(0);
        QVERIFY(s.search(QString()));
        QVERIFY(s.frm->qryConsulta()->Locate(QStringLiteral("NOME"), QStringLiteral("O'NEIL")));
        u->pg01->setCurrentIndex(1);
        QCOMPARE(asked, novo ? QStringList() : QStringList { "Deseja abandonar o lançamento?" });
        QCOMPARE(u->DBEdit2->text(), novo ? QStringLiteral("ZECA") : QStringLiteral("ANA MARIA"));

        s.f.clearRecords();
        save();
        QVERIFY(s.f.errors.isEmpty());
        QCOMPARE(s.f.alerts.value(0),
                 qMakePair(QStringLiteral("Corvastela Win"), QStringLiteral("Registro salvo com Sucesso!")));
        QCOMPARE(s.dbValue(check).toString(), novo ? QStringLiteral("1") : QStringLiteral("N"));
        QCOMPARE(DM->qryUsuarios->MassiveCount(), 0);
        QCOMPARE(DM->qryUsuarios->State(), DatasetState::Browse);
        QVERIFY(!u->butPadraoSalvar->isEnabled());

        // Nothing left to lose: saving again sends nothing, leaving asks nothing.
        s.f.clearRecords();
        save();
        QVERIFY(s.f.alerts.isEmpty());
        QCOMPARE(s.dbValue(check).toString(), novo ? QStringLiteral("1") : QStringLiteral("N"));
        s.f.answerer.answerQuestions({});
        u->butSairClick();
        QTRY_VERIFY(!s.frm);
        QVERIFY(s.f.answerer.questions.isEmpty());
    }

    void layoutFollowsTheWindowAbove1024_data()
    {
        QTest::addColumn<int>("principal");
        QTest::addColumn<int>("tela");
        QTest::addColumn<bool>("amplo");
        QTest::newRow("1024") << 1024 << 1920 << false;
        QTest::newRow("1025") << 1025 << 1025 << true;
        QTest::newRow("screen 1024") << 1600 << 1024 << false;
    }
    void layoutFollowsTheWindowAbove1024()
    {
        QFETCH(int, principal);
        QFETCH(int, tela);
        QFETCH(bool, amplo);
        QCOMPARE(TFrmPadrao::layoutAmplo(principal, tela), amplo);
    }
};

CORV_CLIENT_TEST_MAIN(TestUsuarios)
#include "tst_usuarios.moc"
