/*
 * Drives the orders follow-up screen and its movement dialog end to end against a live data server
 * and a database that holds only the schema plus the rows each test inserts. Scene seeds sellers,
 * customers and users by SQL; each test then adds orders and recorded steps, logs in, opens
 * TfrmORC and picks a status. The checks read the data module's queries, the grid and the database
 * itself. Rows are inserted before open(), since showing the screen already loads the list for the
 * first status. onMovDialog plugs into the fixture's dialog answerer so each modal TfrmMovOrc is
 * driven from inside its own event loop, while the fixture records the questions, alerts and
 * errors the screens raise.
 */
#include "client/data/u_DM.h"
#include "client/forms/u_frmMovOrc.h"
#include "client/forms/ufrmORC.h"
#include "client/support/clientfixture.h"
#include "client/support/clienttestmain.h"
#include "platform/dataset/dbedit.h"
#include "platform/dataset/dbmemo.h"
#include "platform/grid/grideditform.h"
#include "platform/grid/gridlevel.h"
#include "platform/grid/gridview.h"
#include "platform/rtl/inifile.h"
#include "platform/ui/clickableimage.h"
#include "platform/ui/errorbox.h"
#include "platform/ui/floatingpanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <memory>

namespace {

// Store code of every row the scene inserts; orderValue and movesOf filter on it too, so rows of
// any other store are never counted.
const QString kLoja = QStringLiteral("01");

// Fixture options with the demo data turned off, so the database starts with the schema alone and
// each test sees just the sellers, customers, users and orders Scene inserts.
TestDatabase::Options schemaOnly()
{
    TestDatabase::Options options;
    options.demoData = false;
    return options;
}

// The permission flags of a test user, in the table's column order.
const QStringList kFlags
    = { "CRM",           "PEDIDOS",       "PED_FINANCEIRO", "PED_SEPARACAO", "PED_FATURAMENTO",
        "PED_EXPEDICAO", "PED_FINALIZAR", "USUARIOS" };

// One store's orders screen on a database of our own rows: two salespeople, two customers,
// the users the cases log in with, and the orders each case inserts.
struct Scene
{
    // Built on the schema-only database. Its db runs the seeding SQL and the direct checks,
    // answerer takes dialogs and questions, errors and alerts collect what the screens report, and
    // server can be stopped and restarted to make sends fail.
    ClientFixture f { schemaOnly() };
    // Guarded pointer: when the screen deletes itself on close, as escClosesScreen checks, this
    // becomes null instead of dangling, and the destructor's delete then does nothing.
    QPointer<TfrmORC> frm;
    // Texts of every error box shown while the scene lives, collected through the hook set in the
    // constructor; several tests check that it stays empty.
    QStringList errorBoxes;

    Scene()
    {
        // Installed before the data module is created, so error boxes raised from then on are
        // captured; the destructor clears it again.
        ErrorBox::setHook([this](const QString &text) { errorBoxes << text; });
        // Two sellers, 001 and 002. addOrder pairs each seller with the customer below whose
        // VENDEDOR matches, so the seller filter and the customer shown in the dialog agree.
        f.db.execute(
            QStringLiteral("insert into CADVEN (NUMERO, NOME, E_MAIL) values ('001', 'Ana Beatriz', 'a@x')"));
        f.db.execute(QStringLiteral(
            "insert into CADVEN (NUMERO, NOME, E_MAIL) values ('002', 'Bruno Araújo', 'b@x')"));
        f.db.execute(QStringLiteral(
            "insert into CADCLI (NUMERO, NOME, VENDEDOR) values ('0000001', 'Maria José', '001')"));
        f.db.execute(QStringLiteral(
            "insert into CADCLI (NUMERO, NOME, VENDEDOR) values ('0000002', 'João Lima', '002')"));
        // User 1, the admin, with every flag "S" and a null seller code, so the seller filter lets
        // all orders through; addMove records steps as this user unless told otherwise.
        addUser(1, QStringLiteral("admin"), {}, QVariant());
        // The data module is created after the seed rows; no user is logged in yet, which
        // noUserListsNothing relies on.
        f.createDataModule();
    }

    ~Scene()
    {
        // The dialog's global instance goes before the screen; deleting a null pointer does
        // nothing when the dialog is already gone.
        delete frmMovOrc;
        delete frm;
        ErrorBox::setHook(nullptr);
    }

    // A user with every flag "S" unless given in flags (a null QVariant stores null).
    void addUser(int id, const QString &nome, const QMap<QString, QVariant> &flags,
                 const QVariant &codvendedor)
    {
        // Column values in the insert's order: id, name and the password "pw" that login() sends,
        // then the eight flags in kFlags order, then INATIVO and the seller code, thirteen in all
        // to match the placeholders. flags.value returns a stored entry even when it is a null
        // QVariant, so passing a flag as QVariant() writes a null, not "S".
        QVariantList values { id, nome, QStringLiteral("pw") };
        for (const QString &flag : kFlags)
            values << flags.value(flag, QStringLiteral("S"));
        // INATIVO is always "N" for seeded users; the seller code goes last and is null when
        // codvendedor is a null QVariant.
        values << QStringLiteral("N") << codvendedor;
        f.db.execute(
            QStringLiteral("insert into QZ_USUARIOS (IDUSUARIO, NOME, SENHA, CRM, PEDIDOS, PED_FINANCEIRO, "
                           "PED_SEPARACAO, PED_FATURAMENTO, PED_EXPEDICAO, PED_FINALIZAR, USUARIOS, "
                           "INATIVO, CODVENDEDOR) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            values);
    }

    // Field values for one CADORC row. The defaults give an order at status 0, dated now, of
    // seller 001, worth 100, with no discount or freight and with no last movement or NF-e key.
    struct Order
    {
        int id = 0;
        // A QVariant, so that a test can store a null status, which no status choice lists.
        QVariant status = 0;
        QDateTime data = QDateTime::currentDateTime();
        QString vend = QStringLiteral("001");
        QVariant lastMove; // QZ_DATA_HORA
        // valor, desconto and frete feed the footer sums and VALOR_BRUTO; footerCountsAndSums sets
        // all three.
        double valor = 100;
        double desconto = 0;
        double frete = 0;
        // QZ_CHAVE_NFE; it stays null unless nfeItem sets it, and a null key leaves "Imprimir
        // NF-e" disabled.
        QVariant chave;
    };

    // Inserts the order alone, with QZ_STATUS written directly and no QZ_MOVORC rows, so the order
    // has no movements to expand unless addMove adds them.
    void addOrder(const Order &o)
    {
        // The customer follows the seller: "001" gets customer 0000001 and any other code gets
        // 0000002.
        const QString cliente
            = o.vend == QLatin1String("001") ? QStringLiteral("0000001") : QStringLiteral("0000002");
        // Twelve placeholders bound in order: LOJA, ID, DATA, CLIENTE, VEND, DESCONTO, VALOR,
        // ID_ORC (the order id again), FRETE, QZ_STATUS, QZ_DATA_HORA and QZ_CHAVE_NFE; the other
        // columns get fixed literals.
        f.db.execute(
            QStringLiteral("insert into CADORC (LOJA, ID, DATA, CLIENTE, VEND, DESCONTO, PECV, PECT, VALOR, "
                           "OPERADOR, PERDESC, STATUS, ID_ORC, ID_PREVENDA, GERAR_LOG_PAFECF, FRETE, "
                           "QZ_STATUS, QZ_DATA_HORA, QZ_CHAVE_NFE) "
                           "values (?, ?, ?, ?, ?, ?, 0, 0, ?, '0001', 0, 'A', ?, 0, 'N', ?, ?, ?, ?)"),
            { kLoja, o.id, o.data, cliente, o.vend, o.desconto, o.valor, o.id, o.frete, o.status, o.lastMove,
              o.chave });
    }

    // A recorded step; the database moves the order to it.
    void addMove(int order, int tipo, const QDateTime &when, const QString &obs, int user = 1)
    {
        // TIPO is the step number and IDUSUARIO defaults to 1, the admin;
        // sameStepRecordedMeanwhile passes 2 to act as a second clerk.
        f.db.execute(
            QStringLiteral("insert into QZ_MOVORC (LOJA, CODIGO_ORCAMENTO, TIPO, IDUSUARIO, DATA_HORA, OBS) "
                           "values (?, ?, ?, ?, ?, ?)"),
            { kLoja, order, tipo, user, when, obs });
    }

    // An order at a status with every step up to it recorded.
    void addOrderAt(int id, int status, const QString &vend = QStringLiteral("001"))
    {
        // The order is inserted at status 0, and the recorded steps carry it forward, so QZ_STATUS
        // reaches status through the database and not through the insert.
        Order o;
        o.id = id;
        o.vend = vend;
        addOrder(o);
        // Step n is dated n - 10 days from now. For status 2, step 1 is nine days ago and step 2
        // is eight days ago, each with the note "nota do passo n". Status 0 records nothing.
        for (int step = 1; step <= status; ++step)
            addMove(id, step, QDateTime::currentDateTime().addDays(step - 10),
                    QStringLiteral("nota do passo %1").arg(step));
    }

    // Logs in with the password every seeded user gets and returns the fixture's result, which
    // tests wrap in QVERIFY.
    bool login(const QString &nome = QStringLiteral("admin")) { return f.login(nome, QStringLiteral("pw")); }

    // Showing the screen loads the list at the first status, 0. focusAfterReload builds the screen
    // by hand instead, so that the sort is set before that first load.
    TfrmORC *open()
    {
        frm = new TfrmORC;
        frm->resize(1280, 760);
        frm->show();
        return frm;
    }

    void choose(int status) { frm->rgpStatus->button(status)->click(); }

    // Reads the ids from the data module's orders query, not from the grid, so the result is what
    // was loaded whatever the grid's sort; an inactive query, as after a failed load, gives an
    // empty list.
    QList<int> listedIds() const
    {
        QList<int> ids;
        RestQuery *q = DM->qryCADORC;
        if (!q->Active())
            return ids;
        for (int row = 0; row < q->RecordCount(); ++row)
            ids << q->valueAt(row, q->FieldByName(QStringLiteral("ID")).Index()).toInt();
        // Sorted, so that comparisons with the expected lists do not depend on the statement's
        // newest-first order.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Maps an order id to its row in the grid's source model, scanning as many rows as the query
    // holds; returns -1 when the order is not listed.
    int gridRowOf(int id) const
    {
        for (int row = 0; row < DM->qryCADORC->RecordCount(); ++row)
            if (frm->cxGrid2->gridModel()->fieldValue(row, QStringLiteral("ID")).toInt() == id)
                return row;
        return -1;
    }

    // Moves the grid's focus to the order's row; Movimentar and the note commands then act on that
    // order.
    void focus(int id) { frm->cxGrid2->setFocusedSourceRow(gridRowOf(id)); }

    // The column name is pasted into the statement text, while store and id are bound. The read
    // goes to the database directly, so it shows what was stored whatever the screen still holds.
    QVariant orderValue(int id, const QString &column)
    {
        return f.db.scalar(QStringLiteral("select %1 from CADORC where LOJA = ? and ID = ?").arg(column),
                           { kLoja, id });
    }

    // Counts the stored movements of one order at one step: 0 proves nothing was sent, and 1
    // proves a step was sent exactly once.
    qint64 movesOf(int id, int tipo)
    {
        return f.db
            .scalar(
                QStringLiteral(
                    "select count(*) from QZ_MOVORC where LOJA = ? and CODIGO_ORCAMENTO = ? and TIPO = ?"),
                { kLoja, id, tipo })
            .toLongLong();
    }

    // Runs act on each movement dialog once it is shown modally, from an event of its own, so
    // that the questions and error windows it opens meanwhile are answered. A failed check
    // inside act closes the dialog so that the test ends.
    void onMovDialog(std::function<void(TfrmMovOrc *)> act)
    {
        // The last dialog acted on, shared by every copy of the hook. Being a QPointer, it turns
        // null when that dialog is destroyed, so a new dialog allocated at the same address is not
        // mistaken for it.
        auto last = std::make_shared<QPointer<TfrmMovOrc>>();
        f.answerer.onDialog = [last, act](QWidget *w) {
            auto dialog = qobject_cast<TfrmMovOrc *>(w);
            // Any other dialog the answerer reports is rejected, so it cannot block the run.
            if (!dialog) {
                if (auto other = qobject_cast<QDialog *>(w))
                    other->reject();
                return;
            }
            // act runs once per dialog, even if the answerer reports the same dialog again.
            if (*last == dialog)
                return;
            *last = dialog;
            // Deferred, with the dialog as context: the callback runs once the dialog's modal loop
            // is turning, so clicks inside act are processed there, and Qt drops the callback if
            // the dialog is deleted first.
            QTimer::singleShot(0, dialog, [dialog, act] {
                QPointer<TfrmMovOrc> guard(dialog);
                act(dialog);
                // A failed QCOMPARE or QVERIFY returns from act early and leaves the modal dialog
                // open; rejecting it lets exec return, so the test can report the failure. The
                // guard covers act closing and deleting the dialog itself.
                if (guard && guard->isVisible() && QTest::currentTestFailed())
                    guard->reject();
            });
        };
    }
};

// Bit i of the result is set when step image i, coloured or gray as asked, is visible: 0b001111
// means images 0 to 3 are shown, and 0b110000 means images 4 and 5.
int shownImages(TfrmMovOrc *d, bool gray)
{
    int mask = 0;
    for (int i = 0; i < 6; ++i)
        if (!(gray ? d->imgGray[i] : d->img[i])->isHidden())
            mask |= 1 << i;
    return mask;
}

} // namespace

// The orders follow-up screen and the movement dialog against the real data server.
class TestOrc : public QObject
{
    Q_OBJECT

private slots:
    // Orders 1 and 2 at status 0, 3 at status 1, 4 at status 4 and 5 with a null status. Opening
    // lists only 1 and 2, leaves the null-status order out, hides the tracking column, the
    // tracking button and the notes panel, and opens the movements query too.
    void opensOnFirstStatus()
    {
        Scene s;
        s.addOrderAt(1, 0);
        s.addOrderAt(2, 0);
        s.addOrderAt(3, 1);
        s.addOrderAt(4, 4);
        Scene::Order nullStatus;
        nullStatus.id = 5;
        nullStatus.status = QVariant();
        s.addOrder(nullStatus);
        QVERIFY(s.login());
        TfrmORC *frm = s.open();

        QCOMPARE(frm->windowTitle(), QStringLiteral("Conta Corrente"));
        QCOMPARE(frm->rgpStatus->checkedId(), 0);
        QCOMPARE(s.listedIds(), QList<int>({ 1, 2 }));
        QVERIFY(DM->qryListaMovOrc->Active());
        QVERIFY(!frm->cxGrid2->isColumnShown(QStringLiteral("QZ_CORREIOS_STATUS")));
        QVERIFY(frm->butRastreioCorreios->isHidden());
        QVERIFY(frm->dxDockPanel1->isHidden());
        QVERIFY(s.f.errors.isEmpty());
    }

    void statusChoice_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<bool>("column");
        QTest::addColumn<bool>("button");
        QTest::newRow("Pedido Pago") << 1 << QList<int>({ 2 }) << false << false;
        QTest::newRow("Pedido Separado") << 2 << QList<int>({ 3 }) << false << false;
        QTest::newRow("Pedido Faturado") << 3 << QList<int>() << false << false;
        QTest::newRow("Pedido Enviado") << 4 << QList<int>({ 4 }) << true << true;
        QTest::newRow("Pedido Finalizado") << 5 << QList<int>({ 5 }) << true << false;
        QTest::newRow("Todos") << 6 << QList<int>({ 1, 2, 3, 4, 5 }) << true << false;
    }

    // Each choice lists its status only, by the statuses the database holds; "Todos" asks "%"
    // and still leaves out an order without status.
    void statusChoice()
    {
        QFETCH(int, choice);
        QFETCH(QList<int>, ids);
        QFETCH(bool, column);
        QFETCH(bool, button);
        Scene s;
        s.addOrderAt(1, 0);
        s.addOrderAt(2, 1);
        s.addOrderAt(3, 2);
        s.addOrderAt(4, 4);
        s.addOrderAt(5, 5);
        Scene::Order nullStatus;
        nullStatus.id = 6;
        nullStatus.status = QVariant();
        s.addOrder(nullStatus);
        QVERIFY(s.login());
        s.open();
        s.choose(choice);

        QCOMPARE(s.listedIds(), ids);
        QCOMPARE(s.frm->cxGrid2->isColumnShown(QStringLiteral("QZ_CORREIOS_STATUS")), column);
        // A shown tracking column gets width 336.
        if (column)
            QCOMPARE(s.frm->cxGrid2->columnWidth(QStringLiteral("QZ_CORREIOS_STATUS")), 336);
        QCOMPARE(!s.frm->butRastreioCorreios->isHidden(), button);
        for (RestQuery *q : { DM->qryCADORC, DM->qryListaMovOrc }) {
            const Param &p = q->ParamByName(QStringLiteral("status"));
            if (choice == 6) {
                QCOMPARE(p.Value().typeId(), QMetaType::QString);
                QCOMPARE(p.AsString(), QStringLiteral("%"));
            } else {
                QCOMPARE(p.AsInteger(), qint64(choice));
            }
        }
        // The movements are those of the listed orders.
        RestQuery *mov = DM->qryListaMovOrc;
        for (int row = 0; row < mov->RecordCount(); ++row)
            QVERIFY(ids.contains(
                mov->valueAt(row, mov->FieldByName(QStringLiteral("CODIGO_ORCAMENTO")).Index()).toInt()));
        const QMap<int, int> statusOf { { 1, 0 }, { 2, 1 }, { 3, 2 }, { 4, 4 }, { 5, 5 } };
        int expectedMoves = 0;
        for (int id : ids)
            expectedMoves += statusOf[id]; // every step up to the status is recorded
        QCOMPARE(mov->RecordCount(), expectedMoves);
    }

    // The user's seller code decides the vend parameter: a null code or blanks give "%" and every
    // order, while a code gives its own orders only. Orders 1 and 3 belong to seller 001 and order
    // 2 to seller 002.
    void sellerCode_data()
    {
        QTest::addColumn<QVariant>("code");
        QTest::addColumn<QString>("vend");
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("none") << QVariant() << "%" << QList<int>({ 1, 2, 3 });
        QTest::newRow("blanks") << QVariant(QStringLiteral("   ")) << "%" << QList<int>({ 1, 2, 3 });
        QTest::newRow("seller 001") << QVariant(QStringLiteral("001")) << "001" << QList<int>({ 1, 3 });
        QTest::newRow("seller 002") << QVariant(QStringLiteral("002")) << "002" << QList<int>({ 2 });
    }

    void sellerCode()
    {
        QFETCH(QVariant, code);
        QFETCH(QString, vend);
        QFETCH(QList<int>, ids);
        Scene s;
        // User 2 has every flag "S" and the row's seller code; all three orders sit at status 1
        // with one movement each.
        s.addUser(2, QStringLiteral("vendedor"), {}, code);
        s.addOrderAt(1, 1, QStringLiteral("001"));
        s.addOrderAt(2, 1, QStringLiteral("002"));
        s.addOrderAt(3, 1, QStringLiteral("001"));
        QVERIFY(s.login(QStringLiteral("vendedor")));
        s.open();
        s.choose(1);

        QCOMPARE(s.listedIds(), ids);
        QCOMPARE(DM->qryCADORC->ParamByName(QStringLiteral("vend")).AsString(), vend);
        QCOMPARE(DM->qryListaMovOrc->ParamByName(QStringLiteral("vend")).AsString(), vend);
        RestQuery *mov = DM->qryListaMovOrc;
        // With one movement per order, the movement count equals the order count, for example 2
        // for seller 001.
        QCOMPARE(mov->RecordCount(), int(ids.size()));
        for (int row = 0; row < mov->RecordCount(); ++row)
            QVERIFY(ids.contains(
                mov->valueAt(row, mov->FieldByName(QStringLiteral("CODIGO_ORCAMENTO")).Index()).toInt()));
    }

    // The two ways of having no user row: no login at all, or a login with a password the admin
    // row does not hold.
    void noUserListsNothing_data()
    {
        QTest::addColumn<bool>("failedLogin");
        QTest::newRow("never logged in") << false;
        QTest::newRow("login found nobody") << true;
    }

    // Without a logged-in user's row the seller restriction is unknown: no list is read at all.
    void noUserListsNothing()
    {
        QFETCH(bool, failedLogin);
        Scene s;
        s.addOrderAt(1, 0, QStringLiteral("001"));
        s.addOrderAt(2, 0, QStringLiteral("002"));
        // The admin's password is "pw", so this login fails.
        if (failedLogin)
            QVERIFY(!s.f.login(QStringLiteral("admin"), QStringLiteral("errada")));
        s.open();
        s.choose(6);
        // Neither query is opened, the grid stays empty and no error is reported.
        QVERIFY(!DM->qryCADORC->Active());
        QVERIFY(!DM->qryListaMovOrc->Active());
        QCOMPARE(s.frm->cxGrid2->rowCount(), 0);
        QVERIFY(s.f.errors.isEmpty());
    }

    // Which reload happens, which order is expected to hold the focus afterwards and how many rows
    // are shown. A status change keeps order 10. A movement that takes order 10 out of status 0
    // leaves 39 rows and moves the focus to order 1.
    void focusAfterReload_data()
    {
        QTest::addColumn<QString>("reload");
        QTest::addColumn<int>("focusedId");
        QTest::addColumn<int>("shown");
        QTest::newRow("first load") << "none" << 1 << 40;
        QTest::newRow("another status choice") << "status" << 10 << 40;
        QTest::newRow("order moved out of the list") << "movement" << 1 << 39;
    }

    // With the list sorted on screen, a reload keeps the focused order when it is still listed,
    // else focuses the first row shown; the dataset's cursor is on that order and it is in view.
    void focusAfterReload()
    {
        QFETCH(QString, reload);
        QFETCH(int, focusedId);
        QFETCH(int, shown);
        Scene s;
        // Order id n is dated base + n days, so ids rise with the date; all forty orders sit at
        // status 0 and are listed on the first load.
        const QDateTime base = QDateTime::currentDateTime().addDays(-60);
        for (int id = 1; id <= 40; ++id) {
            Scene::Order o;
            o.id = id;
            o.data = base.addDays(id); // the statement lists the newest first: 40 .. 1
            s.addOrder(o);
        }
        QVERIFY(s.login());
        // Built by hand rather than through open(): the grid is sorted by ID before show(), which
        // runs the first load, and the window is shorter than the one open() makes.
        s.frm = new TfrmORC;
        s.frm->resize(1280, 500);
        s.frm->cxGrid2->sortBy(QStringLiteral("ID"), Qt::AscendingOrder);
        s.frm->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.frm));
        if (reload == QLatin1String("status")) {
            s.focus(10);
            s.choose(6);
        } else if (reload == QLatin1String("movement")) {
            s.focus(10);
            // Accepting the dialog records step 1 for order 10, so the reload at status 0 no
            // longer lists it.
            s.onMovDialog([](TfrmMovOrc *d) { d->btnAceitar->click(); });
            s.frm->Movimentar1Click();
            QCOMPARE(s.orderValue(10, QStringLiteral("QZ_STATUS")).toInt(), 1);
        }
        QCOMPARE(s.frm->cxGrid2->rowCount(), shown);
        GridView *grid = s.frm->cxGrid2;
        const int row = grid->focusedSourceRow();
        QCOMPARE(grid->gridModel()->fieldValue(row, QStringLiteral("ID")).toInt(), focusedId);
        QCOMPARE(DM->qryCADORC->FieldByName(QStringLiteral("ID")).AsInteger(), qint64(focusedId));
        // Sorted by ascending ID, order n sits at shown position n - 1; after order 10 leaves,
        // order 1 still sits at 0.
        QCOMPARE(grid->gridModel()->shownPosition(row), focusedId - 1);
        QTreeView *tree = grid->treeView();
        // The focused cell's centre must lie inside the viewport, which shows the reload scrolled
        // the row into view; on failure the message gives the row's offset and the viewport
        // height.
        const QRect cell = tree->visualRect(grid->gridModel()->indexOfSourceRow(row));
        QVERIFY2(tree->viewport()->rect().contains(cell.center()),
                 qPrintable(
                     QStringLiteral("row at %1, viewport %2").arg(cell.y()).arg(tree->viewport()->height())));
    }

    // Seven orders worth 1001 to 1007, each with discount 10, freight 2.5 and one step to status
    // 1, plus order 8 at status 2, which the choice leaves out. The footer shows a two-digit count
    // and sums with a dot for thousands and a comma for decimals: 7028 value, 70 discount, 17.50
    // freight and 7098 gross, which is value plus discount.
    void footerCountsAndSums()
    {
        Scene s;
        for (int id = 1; id <= 7; ++id) {
            Scene::Order o;
            o.id = id;
            o.valor = 1000 + id;
            o.desconto = 10;
            o.frete = 2.5;
            s.addOrder(o);
            s.addMove(id, 1, QDateTime::currentDateTime(), QString());
        }
        s.addOrderAt(8, 2);
        QVERIFY(s.login());
        s.open();
        s.choose(1);

        QCOMPARE(s.frm->cxGrid2->footerText(QStringLiteral("ID")), QStringLiteral("07 registros"));
        QCOMPARE(s.frm->cxGrid2->footerText(QStringLiteral("VALOR")), QStringLiteral("7.028,00"));
        QCOMPARE(s.frm->cxGrid2->footerText(QStringLiteral("DESCONTO")), QStringLiteral("70,00"));
        QCOMPARE(s.frm->cxGrid2->footerText(QStringLiteral("FRETE")), QStringLiteral("17,50"));
        QCOMPARE(s.frm->cxGrid2->footerText(QStringLiteral("VALOR_BRUTO")), QStringLiteral("7.098,00"));
    }

    // Colour rules against a fixed reference day. Status 5 is green whatever the dates. Otherwise
    // the last movement's time is used, or the order date when there is no movement: it is red
    // when before 00:00 of the day before the reference and black from then on. With neither date
    // the row is black. A null status counts as unfinished.
    void rowColour_data()
    {
        const QDate today(2026, 3, 10);
        const QColor black(0, 0, 0), red(255, 0, 0), green(0, 128, 0);
        // Builds a timestamp daysBack days before the reference day at the given clock time; for
        // example, at(1, 0, 0) is 00:00 of the previous day, the earliest instant that is still
        // black.
        auto at = [&](int daysBack, int h, int m, int sec = 0, int ms = 0) {
            return QVariant(QDateTime(today.addDays(-daysBack), QTime(h, m, sec, ms)));
        };
        QTest::addColumn<QVariant>("status");
        QTest::addColumn<QVariant>("lastMove");
        QTest::addColumn<QVariant>("data");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("yesterday 00:00 exactly") << QVariant(1) << at(1, 0, 0) << at(30, 9, 0) << black;
        QTest::newRow("day before yesterday 23:59") << QVariant(1) << at(2, 23, 59) << at(30, 9, 0) << red;
        QTest::newRow("a millisecond before yesterday")
            << QVariant(3) << at(2, 23, 59, 59, 999) << QVariant() << red;
        QTest::newRow("today") << QVariant(0) << at(0, 8, 30) << QVariant() << black;
        QTest::newRow("finished long ago") << QVariant(5) << at(90, 10, 0) << at(90, 9, 0) << green;
        QTest::newRow("finished without dates") << QVariant(5) << QVariant() << QVariant() << green;
        QTest::newRow("no movement, old order") << QVariant(0) << QVariant() << at(3, 10, 0) << red;
        QTest::newRow("no movement, order of yesterday")
            << QVariant(0) << QVariant() << at(1, 18, 0) << black;
        // The last movement wins over the order date: a movement made today keeps a two-month-old
        // order black.
        QTest::newRow("new movement of an old order") << QVariant(2) << at(0, 7, 0) << at(60, 9, 0) << black;
        QTest::newRow("no date at all") << QVariant(0) << QVariant() << QVariant() << black;
        QTest::newRow("null status, late") << QVariant() << at(5, 10, 0) << QVariant() << red;
    }

    void rowColour()
    {
        QFETCH(QVariant, status);
        QFETCH(QVariant, lastMove);
        QFETCH(QVariant, data);
        QFETCH(QColor, colour);
        // corDaLinha is static and takes the reference day as an argument, so the rules are
        // checked without a screen or the clock.
        QCOMPARE(TfrmORC::corDaLinha(status, lastMove, data, QDate(2026, 3, 10)), colour);
    }

    // The grid's drawing hook gives each cell of a row the row's colour.
    void rowColourInGrid()
    {
        // Order 1 was last moved three days ago at status 1 (red). Order 2 is finished (green).
        // Order 3 moved just now (black). Order 4 has no movement and an order date three days
        // back (red).
        Scene s;
        Scene::Order late, finished, fresh;
        late.id = 1;
        late.status = 1;
        late.lastMove = QDateTime::currentDateTime().addDays(-3);
        finished.id = 2;
        finished.status = 5;
        finished.lastMove = QDateTime::currentDateTime().addDays(-30);
        fresh.id = 3;
        fresh.status = 1;
        fresh.lastMove = QDateTime::currentDateTime();
        Scene::Order oldOrder; // no movement: judged by its order date
        oldOrder.id = 4;
        oldOrder.status = 0;
        oldOrder.data = QDateTime::currentDateTime().addDays(-3);
        for (const auto &o : { late, finished, fresh, oldOrder })
            s.addOrder(o);
        QVERIFY(s.login());
        s.open();
        s.choose(6);
        GridView *v = s.frm->cxGrid2;
        QVERIFY(v->onCustomDrawCell);
        const QMap<int, QColor> expected { { 1, QColor(255, 0, 0) },
                                           { 2, QColor(0, 128, 0) },
                                           { 3, QColor(0, 0, 0) },
                                           { 4, QColor(255, 0, 0) } };
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            for (const char *field : { "ID", "CLIENTE", "VALOR" }) {
                // A hand-made cell with an arbitrary starting text colour, so the check fails
                // unless the hook overwrites it; three columns per order show that every cell gets
                // the row's colour.
                GridCellDraw cell;
                cell.model = v->gridModel();
                cell.sourceRow = s.gridRowOf(it.key());
                cell.column = v->columnByField(QString::fromLatin1(field));
                cell.textColor = QColor(1, 2, 3);
                v->onCustomDrawCell(cell);
                QVERIFY2(cell.textColor == it.value(),
                         qPrintable(QStringLiteral("order %1 %2: %3 (DATA %4)")
                                        .arg(it.key())
                                        .arg(QString::fromLatin1(field), cell.textColor.name(),
                                             cell.value(QStringLiteral("DATA")).toString())));
            }
        }

        // And the painted rows carry it.
        QTreeView *tree = v->treeView();
        // Grabs the painted viewport and counts pixels across each row's full width whose red,
        // green and blue each lie within 40 of the colour. More than 20 shows the colour was
        // painted; none for order 3 shows its row carries no red.
        const QImage shot = tree->viewport()->grab().toImage();
        auto pixelsLike = [&](int id, const QColor &colour) {
            const QModelIndex index = v->gridModel()->indexOfSourceRow(s.gridRowOf(id));
            QRect rect = tree->visualRect(index);
            rect.setLeft(0);
            rect.setRight(tree->viewport()->width() - 1);
            int count = 0;
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                for (int x = rect.left(); x <= rect.right(); ++x) {
                    const QColor p = shot.pixelColor(x, y);
                    if (qAbs(p.red() - colour.red()) < 40 && qAbs(p.green() - colour.green()) < 40
                        && qAbs(p.blue() - colour.blue()) < 40)
                        ++count;
                }
            return count;
        };
        QVERIFY(pixelsLike(1, QColor(255, 0, 0)) > 20);
        QVERIFY(pixelsLike(4, QColor(255, 0, 0)) > 20);
        QVERIFY(pixelsLike(2, QColor(0, 128, 0)) > 20);
        QCOMPARE(pixelsLike(3, QColor(255, 0, 0)), 0);
    }

    // The order's status, the flag whose value varies, that value, and the step the dialog opens
    // at, or -1 when access is refused. The target is the next step, except that a finished order
    // opens at its own step 5.
    void movimentarChecksStepFlag_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("step"); // -1: refused
        QTest::newRow("separated, may invoice") << 2 << "PED_FATURAMENTO" << QVariant("S") << 3;
        QTest::newRow("separated, may not invoice") << 2 << "PED_FATURAMENTO" << QVariant("N") << -1;
        QTest::newRow("separated, empty flag") << 2 << "PED_FATURAMENTO" << QVariant("") << 3;
        QTest::newRow("separated, null flag") << 2 << "PED_FATURAMENTO" << QVariant() << 3;
        QTest::newRow("separated, lower-case n") << 2 << "PED_FATURAMENTO" << QVariant("n") << 3;
        QTest::newRow("finished, may finish") << 5 << "PED_FINALIZAR" << QVariant("S") << 5;
        QTest::newRow("finished, may not finish") << 5 << "PED_FINALIZAR" << QVariant("N") << -1;
        QTest::newRow("placed, may not take payment") << 0 << "PED_FINANCEIRO" << QVariant("N") << -1;
        QTest::newRow("placed, may take payment") << 0 << "PED_FINANCEIRO" << QVariant("S") << 1;
    }

    // Only the target step's flag decides, and only an exact "N" refuses.
    void movimentarChecksStepFlag()
    {
        QFETCH(int, status);
        QFETCH(QString, flag);
        QFETCH(QVariant, value);
        QFETCH(int, step);
        Scene s;
        QMap<QString, QVariant> flags;
        // kFlags.mid(2, 5) gives the five step flags from PED_FINANCEIRO to PED_FINALIZAR. All are
        // "N" except the one under test, while CRM, PEDIDOS and USUARIOS stay "S"; a null value is
        // stored as null.
        for (const QString &f : kFlags.mid(2, 5))
            flags[f] = f == flag ? value : QVariant(QStringLiteral("N"));
        s.addUser(2, QStringLiteral("restrito"), flags, QVariant());
        s.addOrderAt(1, status);
        QVERIFY(s.login(QStringLiteral("restrito")));
        s.open();
        s.choose(status);
        s.focus(1);

        // Stays -1 unless a movement dialog appears; the dialog is cancelled with BitBtn1, so
        // nothing is stored.
        int opened = -1;
        QString label;
        s.onMovDialog([&](TfrmMovOrc *d) {
            opened = d->shownStep();
            label = d->lblStatus->text();
            d->BitBtn1->click();
        });
        // Goes through the Movimentar action, one of the popup menu's items, rather than calling
        // the slot directly.
        s.frm->Movimentar1->trigger();

        QCOMPARE(opened, step);
        QVERIFY(!frmMovOrc);
        if (step < 0) {
            // A refusal shows only the access-denied alert and no dialog.
            QCOMPARE(s.f.alerts, (QList<QPair<QString, QString>> { { "Atenção!", "Acesso negado!" } }));
        } else {
            QVERIFY(s.f.alerts.isEmpty());
            // Labels indexed by step; index 0 is never a target here.
            const char *texts[] = {
                "", "Pedido Pago", "Pedido Separado", "Pedido Faturado", "Pedido Enviado", "Pedido Finalizado"
            };
            QCOMPARE(label, QString::fromUtf8(texts[step]));
        }
    }

    // A separated order goes on to "Pedido Faturado": the movement is inserted by the current
    // user, the NF-e question comes, and the re-read list shows where the order went.
    void movementOfSeparatedOrder()
    {
        // Two orders at status 2: order 1 is moved, and order 2 must keep its steps. The single
        // question, about loading the NF-e, is answered No.
        Scene s;
        s.addOrderAt(1, 2);
        s.addOrderAt(2, 2);
        QVERIFY(s.login());
        s.open();
        s.choose(2);
        QCOMPARE(s.listedIds(), QList<int>({ 1, 2 }));
        s.focus(1);
        s.f.answerer.answerQuestions({ false });

        // One second of margin on each side of the dialog, for the default DATA_HORA of the new
        // movement row.
        QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        QDateTime shownTime;
        int coloured = 0, gray = 0;
        bool trackingShown = true;
        QString memo = QStringLiteral("?");
        bool memoFocused = false;
        s.onMovDialog([&](TfrmMovOrc *d) {
            QCOMPARE(d->lblStatus->text(), QStringLiteral("Pedido Faturado"));
            QCOMPARE(d->Label1->text(), QStringLiteral("Movimentação"));
            // Images for steps 0 to 3 show coloured and 4 and 5 gray. The tracking row stays
            // hidden below the shipping step, the note starts empty with the focus, and the header
            // shows the order id, the customer and a non-empty third field.
            coloured = shownImages(d, false);
            gray = shownImages(d, true);
            trackingShown
                = !d->lblRastreio->isHidden() || !d->dbEdtRastreio->isHidden() || !d->butRastreio->isHidden();
            shownTime = DM->qryQZ_MOVORC->FieldByName(QStringLiteral("DATA_HORA")).AsDateTime();
            memo = d->DBMemo1->toPlainText();
            memoFocused = d->DBMemo1->hasFocus();
            QCOMPARE(d->DBEdit1->text(), QStringLiteral("1"));
            QCOMPARE(d->DBEdit2->text(), QStringLiteral("Maria José"));
            QVERIFY(!d->DBEdit3->text().isEmpty());
            QTest::keyClicks(d->DBMemo1, QStringLiteral("Nota emitida"));
            d->btnAceitar->click();
        });
        s.frm->Movimentar1Click();
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);

        QCOMPARE(coloured, 0b001111);
        QCOMPARE(gray, 0b110000);
        QVERIFY(!trackingShown);
        QVERIFY(memo.isEmpty());
        QVERIFY(memoFocused);
        QVERIFY(shownTime >= before && shownTime <= after);
        QVERIFY(!frmMovOrc);

        // Stored: the step by the current user, with the note; the order moved by the database.
        const auto rows
            = s.f.db.query(QStringLiteral("select IDUSUARIO, OBS, DATA_HORA from QZ_MOVORC "
                                          "where LOJA = '01' and CODIGO_ORCAMENTO = 1 and TIPO = 3"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toInt(), 1);
        QCOMPARE(rows[0][1].toString(), QStringLiteral("Nota emitida"));
        // The database moved order 1 to status 3 from the inserted step, while order 2 got no step
        // 3.
        QCOMPARE(s.orderValue(1, QStringLiteral("QZ_STATUS")).toInt(), 3);
        QCOMPARE(s.movesOf(2, 3), 0);
        QCOMPARE(s.f.answerer.questions,
                 QStringList({ QStringLiteral("Nota Fiscal|Deseja carregar a nota fiscal?") }));
        QCOMPARE(s.f.alerts,
                 (QList<QPair<QString, QString>> { { "Corvastela Win", "Registro salvo com Sucesso!" } }));
        QVERIFY(s.f.errors.isEmpty());

        // The re-read list of "Pedido Separado" lost the order; "Todos" shows it at status 3.
        QCOMPARE(s.listedIds(), QList<int>({ 2 }));
        s.choose(6);
        QVERIFY(DM->qryCADORC->Locate(QStringLiteral("ID"), 1));
        QCOMPARE(DM->qryCADORC->FieldByName(QStringLiteral("QZ_STATUS")).AsInteger(), 3);
        QCOMPARE(DM->qryCADORC->FieldByName(QStringLiteral("USUARIO")).AsString(), QStringLiteral("admin"));
        QVERIFY(DM->qryListaMovOrc->Locate(QStringLiteral("CODIGO_ORCAMENTO;TIPO"), QVariantList { 1, 3 }));
        QCOMPARE(DM->qryListaMovOrc->FieldByName(QStringLiteral("STATUS_")).AsString(),
                 QStringLiteral("Pedido Faturado"));
    }

    // Whether the second clerk, after the conflict alert, presses OK or Cancel.
    void sameStepRecordedMeanwhile_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("then Cancel") << false;
        QTest::newRow("then OK") << true;
    }

    // Two clerks record the same step of one order at once: the second is told so plainly,
    // keeps the note typed and sees the step as stored; the list is read again at the end.
    void sameStepRecordedMeanwhile()
    {
        QFETCH(bool, confirm);
        Scene s;
        s.addUser(2, QStringLiteral("outra"), {}, QVariant());
        s.addOrderAt(1, 2);
        QVERIFY(s.login());
        s.open();
        s.choose(2);
        s.focus(1);
        // Questions raised along the way are answered No, up to two of them.
        s.f.answerer.answerQuestions({ false, false });

        bool stillOpen = false;
        QString memo;
        int shownUser = 0;
        s.onMovDialog([&](TfrmMovOrc *d) {
            QTest::keyClicks(d->DBMemo1, QStringLiteral("Minha nota"));
            // The other clerk's step 3, by user 2 and a minute earlier, is stored after the note
            // is typed and before OK, so this first OK meets a step already recorded.
            s.addMove(1, 3, QDateTime::currentDateTime().addSecs(-60), QStringLiteral("Nota da outra"), 2);
            d->btnAceitar->click();
            // Read right after the first OK: the dialog is still open, the typed note is kept and
            // the dataset shows user 2's stored row.
            stillOpen = d->isVisible();
            memo = d->DBMemo1->toPlainText();
            shownUser = int(DM->qryQZ_MOVORC->FieldByName(QStringLiteral("IDUSUARIO")).AsInteger());
            (confirm ? d->btnAceitar : d->BitBtn1)->click();
        });
        s.frm->Movimentar1Click();

        QVERIFY(stillOpen);
        QCOMPARE(memo, QStringLiteral("Minha nota"));
        QCOMPARE(shownUser, 2);
        QVERIFY2(s.f.errors.isEmpty(), qPrintable(s.f.errors.value(0).second));
        QVERIFY(s.errorBoxes.isEmpty());
        // The conflict is reported by an "Atenção!" alert, not by an error or an error box.
        QVERIFY(!s.f.alerts.isEmpty());
        QCOMPARE(s.f.alerts.at(0).first, QStringLiteral("Atenção!"));
        QVERIFY2(s.f.alerts.at(0).second.startsWith(
                     QStringLiteral("Esta etapa do pedido já foi registrada por outro usuário.")),
                 qPrintable(s.f.alerts.at(0).second));
        QVERIFY(!frmMovOrc);

        // The other clerk's step stands; "OK" adds this clerk's note to it as an amendment.
        const auto rows = s.f.db.query(QStringLiteral(
            "select IDUSUARIO, OBS from QZ_MOVORC where LOJA = '01' and CODIGO_ORCAMENTO = 1 and TIPO = 3"));
        // There is still one step 3 row, by user 2. OK replaces its note with this clerk's; Cancel
        // keeps the other clerk's note.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toInt(), 2);
        QCOMPARE(rows[0][1].toString(), confirm ? QStringLiteral("Minha nota") : QStringLiteral("Nota da outra"));
        // Read again: the order left the list of separated orders.
        QCOMPARE(s.listedIds(), QList<int>());
        QVERIFY(!DM->qryListaMovOrc->Locate(QStringLiteral("CODIGO_ORCAMENTO"), 1));
    }

    // Shipping: the tracking row is there and its code is saved with the order.
    void trackingCodeSavedWithOrder()
    {
        // An order at status 3 moves to step 4, shipping, whose dialog shows the tracking label,
        // field and button.
        Scene s;
        s.addOrderAt(1, 3);
        QVERIFY(s.login());
        s.open();
        s.choose(3);
        s.focus(1);
        bool trackingShown = false;
        s.onMovDialog([&](TfrmMovOrc *d) {
            trackingShown
                = !d->lblRastreio->isHidden() && !d->dbEdtRastreio->isHidden() && !d->butRastreio->isHidden();
            // Twenty-five characters are typed and the order keeps the first twenty. The order
            // ends at status 4 with one step 4 row, and no NF-e question is asked at this step.
            QTest::keyClicks(d->dbEdtRastreio, QStringLiteral("BR123456789BRXXXXXXXXXXXX"));
            d->btnAceitar->click();
        });
        s.frm->Movimentar1Click();

        QVERIFY(trackingShown);
        QCOMPARE(s.orderValue(1, QStringLiteral("QZ_RASTREIO")).toString(),
                 QStringLiteral("BR123456789BRXXXXXXX"));
        QCOMPARE(s.orderValue(1, QStringLiteral("QZ_STATUS")).toInt(), 4);
        QCOMPARE(s.movesOf(1, 4), 1);
        QVERIFY(s.f.answerer.questions.isEmpty());
        QVERIFY(s.f.errors.isEmpty());
        QVERIFY(s.listedIds().isEmpty());
    }

    // PED_FINANCEIRO values. Only an exact "S" lets the user open the stored payment step, unlike
    // the step check, where only "N" refuses.
    void stepImages_data()
    {
        QTest::addColumn<QVariant>("flag"); // PED_FINANCEIRO
        QTest::addColumn<bool>("allowed");
        QTest::newRow("S") << QVariant("S") << true;
        QTest::newRow("lower-case s") << QVariant("s") << false;
        QTest::newRow("empty") << QVariant("") << false;
        QTest::newRow("null") << QVariant() << false;
        QTest::newRow("N") << QVariant("N") << false;
    }

    // Only coloured images from "Pago" on react, and only with the step's flag "S"; going back
    // shows the stored step, and "OK" on it sends no movement.
    void stepImages()
    {
        QFETCH(QVariant, flag);
        QFETCH(bool, allowed);
        Scene s;
        s.addUser(2, QStringLiteral("caixa"), { { QStringLiteral("PED_FINANCEIRO"), flag } }, QVariant());
        s.addOrderAt(1, 2);
        // Every step 1 row gets a fixed time and note, so that showing the stored step can be
        // checked against them.
        const QDateTime paid(QDate(2026, 1, 5), QTime(14, 30));
        s.f.db.execute(
            QStringLiteral("update QZ_MOVORC set DATA_HORA = ?, OBS = 'pago no pix' where TIPO = 1"),
            { paid });
        QVERIFY(s.login(QStringLiteral("caixa")));
        s.open();
        s.choose(2);
        s.focus(1);
        s.f.answerer.answerQuestions({ false });

        // Snapshot of what the dialog shows: the step, the coloured and gray image masks, the
        // note, the current movement row's DATA_HORA, and whether that row is only being browsed.
        struct Seen
        {
            int step = -1;
            int coloured = 0, gray = 0;
            QString note;
            QDateTime date;
            bool browsing = false;
        } afterGray, afterEfetuado, afterPago;
        s.onMovDialog([&](TfrmMovOrc *d) {
            auto seen = [d] {
                return Seen { d->shownStep(),
                              shownImages(d, false),
                              shownImages(d, true),
                              d->DBMemo1->toPlainText(),
                              DM->qryQZ_MOVORC->FieldByName(QStringLiteral("DATA_HORA")).AsDateTime(),
                              DM->qryQZ_MOVORC->State() == DatasetState::Browse };
            };
            QTest::keyClicks(d->DBMemo1, QStringLiteral("rascunho"));
            d->show(); // the images take clicks only while shown
            // The gray images of future steps 4 and 5 and the coloured image of step 0 do not
            // react: the step stays 3 and the draft note stays.
            QTest::mouseClick(d->imgGray[4], Qt::LeftButton);
            QTest::mouseClick(d->imgGray[5], Qt::LeftButton);
            afterGray = seen();
            QTest::mouseClick(d->img[0], Qt::LeftButton);
            afterEfetuado = seen();
            // When allowed, step 1's image shows the stored payment step in browse mode, with its
            // time and note and with images 0 and 1 coloured. Otherwise an access-denied alert
            // appears and step 3 stays.
            QTest::mouseClick(d->img[1], Qt::LeftButton);
            afterPago = seen();
            d->btnAceitar->click();
        });
        s.frm->Movimentar1Click();

        QCOMPARE(afterGray.step, 3);
        QCOMPARE(afterGray.gray, 0b110000);
        QCOMPARE(afterGray.note, QStringLiteral("rascunho"));
        QCOMPARE(afterEfetuado.step, 3);
        QCOMPARE(afterEfetuado.note, QStringLiteral("rascunho"));
        QVERIFY(!frmMovOrc);
        if (allowed) {
            QCOMPARE(afterPago.step, 1);
            QCOMPARE(afterPago.coloured, 0b000011);
            QCOMPARE(afterPago.gray, 0b111100);
            QCOMPARE(afterPago.note, QStringLiteral("pago no pix"));
            QCOMPARE(afterPago.date, paid);
            QVERIFY(afterPago.browsing);
            // Nothing new was recorded; the order stays where it was, re-read.
            QCOMPARE(s.movesOf(1, 3), 0);
            QVERIFY(s.f.alerts.isEmpty());
            QCOMPARE(s.orderValue(1, QStringLiteral("QZ_STATUS")).toInt(), 2);
        } else {
            QCOMPARE(afterPago.step, 3);
            QCOMPARE(afterPago.gray, 0b110000);
            QCOMPARE(afterPago.note, QStringLiteral("rascunho"));
            QCOMPARE(s.f.alerts.value(0), (QPair<QString, QString>("Atenção!", "Acesso negado!")));
            // "OK" records the step still shown.
            QCOMPARE(s.movesOf(1, 3), 1);
            QCOMPARE(s.orderValue(1, QStringLiteral("QZ_STATUS")).toInt(), 3);
        }
        QCOMPARE(s.f.answerer.questions.size(), 1); // the order was listed as separated
    }

    // "Cancel" after typing sends nothing; the next dialog prepares a fresh row.
    void cancelSendsNothing()
    {
        Scene s;
        s.addOrderAt(1, 1);
        QVERIFY(s.login());
        s.open();
        s.choose(1);
        s.focus(1);
        QDateTime firstTime;
        s.onMovDialog([&](TfrmMovOrc *d) {
            firstTime = DM->qryQZ_MOVORC->FieldByName(QStringLiteral("DATA_HORA")).AsDateTime();
            QTest::keyClicks(d->DBMemo1, QStringLiteral("nao vai"));
            d->BitBtn1->click();
        });
        s.frm->Movimentar1Click();
        QVERIFY(!frmMovOrc);
        QCOMPARE(s.movesOf(1, 2), 0);
        QCOMPARE(s.orderValue(1, QStringLiteral("QZ_STATUS")).toInt(), 1);
        QVERIFY(s.f.alerts.isEmpty());
        QVERIFY(s.f.errors.isEmpty());

        QTest::qWait(20); // a later clock reading for the fresh row
        QString memo = QStringLiteral("?");
        bool inserting = false;
        QDateTime secondTime;
        s.onMovDialog([&](TfrmMovOrc *d) {
            memo = d->DBMemo1->toPlainText();
            inserting = DM->qryQZ_MOVORC->State() == DatasetState::Insert;
            secondTime = DM->qryQZ_MOVORC->FieldByName(QStringLiteral("DATA_HORA")).AsDateTime();
            QTest::keyClick(d, Qt::Key_Escape);
        });
        s.frm->Movimentar1Click();
        QVERIFY(memo.isEmpty());
        QVERIFY(inserting);
        QVERIFY(secondTime > firstTime);
        QCOMPARE(s.movesOf(1, 2), 0);
    }

    // A send that fails leaves the dialog open with the movement still pending; the next "OK",
    // once the server is back, sends it exactly once, moves the order, re-reads and closes.
    void secondOkAfterFailedSave()
    {
        // Order 1 at status 0 is listed on opening, so no status choice is made.
        Scene s;
        s.addOrderAt(1, 0);
        QVERIFY(s.login());
        s.open();
        s.focus(1);
        bool openAfterFailure = false;
        bool browsingAfterFailure = false;
        s.onMovDialog([&](TfrmMovOrc *d) {
            QTest::keyClicks(d->DBMemo1, QStringLiteral("pago"));
            // Stopping the server between typing and OK makes the first send fail.
            s.f.server.stop();
            d->btnAceitar->click();
            openAfterFailure = d->isVisible();
            // After the failure the dialog stays open, and the movement row is back in browse mode
            // while its change still waits to be sent.
            browsingAfterFailure = DM->qryQZ_MOVORC->State() == DatasetState::Browse;
            s.f.server.start();
            // The connection is pointed at the restarted server's port before the second OK.
            DM->DwConexao.setPoolerPort(s.f.server.port());
            d->btnAceitar->click();
        });
        s.frm->Movimentar1Click();

        QVERIFY(openAfterFailure);
        QVERIFY(browsingAfterFailure);
        QVERIFY(!frmMovOrc);
        // Expected: one connection error from the failure, one step 1 row with the note, the order
        // at status 1, one success alert, no error box and MassiveCount back at 0.
        QCOMPARE(s.f.errors.size(), 1);
        QCOMPARE(s.f.errors[0].first, QStringLiteral("Erro ao conectar na NUVEM"));
        QCOMPARE(s.movesOf(1, 1), 1);
        QCOMPARE(
            s.f.db.scalar(QStringLiteral("select obs from QZ_MOVORC where CODIGO_ORCAMENTO = 1")).toString(),
            QStringLiteral("pago"));
        QCOMPARE(s.orderValue(1, QStringLiteral("QZ_STATUS")).toInt(), 1);
        QCOMPARE(s.f.alerts.size(), 1);
        QCOMPARE(s.f.alerts[0],
                 qMakePair(QStringLiteral("Corvastela Win"), QStringLiteral("Registro salvo com Sucesso!")));
        QVERIFY(s.errorBoxes.isEmpty());
        QCOMPARE(DM->qryQZ_MOVORC->MassiveCount(), 0);
        QCOMPARE(s.listedIds(), QList<int>()); // re-read: the order left "Pedido Efetuado"
    }

    // "Salvar" after a failed send of the quick note sends it; the panel stays open until then.
    void quickNoteAfterFailedSave()
    {
        // Two orders, so that order 2's null note proves the note went to the focused order only.
        Scene s;
        s.addOrderAt(1, 0);
        s.addOrderAt(2, 0);
        QVERIFY(s.login());
        s.open();
        s.focus(1);
        // Observaes1 opens the note panel for the focused order, and typing puts the order row in
        // edit.
        s.frm->Observaes1->trigger();
        QTest::keyClicks(s.frm->DBMemo1, QStringLiteral("entregar de manha"));
        s.f.server.stop();
        // The failed Salvar reports exactly one connection error, titled as the load failures are.
        s.frm->butSalvarObs->click();
        QCOMPARE(s.f.errors.size(), 1);
        QCOMPARE(s.f.errors[0].first, QStringLiteral("Erro ao conectar na NUVEM"));
        QVERIFY(s.frm->dxDockPanel1->isVisible());

        s.f.server.start();
        DM->DwConexao.setPoolerPort(s.f.server.port());
        // The second Salvar stores the note on order 1, empties MassiveCount, hides the panel and
        // adds neither an error nor an alert.
        s.frm->butSalvarObs->click();
        QCOMPARE(s.orderValue(1, QStringLiteral("QZ_OBS_RAPIDA")).toString(),
                 QStringLiteral("entregar de manha"));
        QVERIFY(s.orderValue(2, QStringLiteral("QZ_OBS_RAPIDA")).isNull());
        QCOMPARE(DM->qryCADORC->MassiveCount(), 0);
        QVERIFY(s.frm->dxDockPanel1->isHidden());
        QCOMPARE(s.f.errors.size(), 1);
        QVERIFY(s.f.alerts.isEmpty());
    }

    void reloadAsksBeforeDroppingNote_data()
    {
        QTest::addColumn<bool>("failedSend");
        QTest::newRow("typed, not saved") << false;
        QTest::newRow("send failed") << true;
    }

    // Choosing another status would drop an unsaved note: the user is asked. Cancel keeps the
    // list, the choice and the note (which "Salvar" then stores); OK drops it and reloads.
    void reloadAsksBeforeDroppingNote()
    {
        // Orders 1 and 2 at status 0 and order 3 at status 1. The note is typed on order 2, and in
        // one row a Salvar attempt fails first.
        QFETCH(bool, failedSend);
        Scene s;
        s.addOrderAt(1, 0);
        s.addOrderAt(2, 0);
        s.addOrderAt(3, 1);
        QVERIFY(s.login());
        s.open();
        s.focus(2);
        s.frm->Observaes1->trigger();
        QTest::keyClicks(s.frm->DBMemo1, QStringLiteral("trocar tamanho"));
        if (failedSend) {
            s.f.server.stop();
            s.frm->butSalvarObs->click();
            s.f.server.start();
            DM->DwConexao.setPoolerPort(s.f.server.port());
        }
        // Forgets the error of the failed send, so later checks count only what follows.
        s.f.clearRecords();

        // Answering No to the discard question keeps status 0 checked, the list as it was and the
        // note, which Salvar then stores.
        s.f.answerer.answerQuestions({ false });
        s.choose(6);
        QCOMPARE(s.f.answerer.questions.size(), 1);
        QCOMPARE(
            s.f.answerer.questions[0],
            QStringLiteral("Observações|Há observações que ainda não foram salvas.\nDeseja descartá-las?"));
        QCOMPARE(s.frm->rgpStatus->checkedId(), 0);
        QCOMPARE(s.listedIds(), QList<int>({ 1, 2 }));
        s.frm->butSalvarObs->click();
        QCOMPARE(s.orderValue(2, QStringLiteral("QZ_OBS_RAPIDA")).toString(),
                 QStringLiteral("trocar tamanho"));

        // Once saved nothing is asked; a new unsaved note dropped with the user's OK.
        s.f.answerer.questions.clear();
        s.frm->Observaes1->trigger();
        QTest::keyClicks(s.frm->DBMemo1, QStringLiteral(" urgente"));
        s.f.answerer.answerQuestions({ true });
        s.choose(6);
        QCOMPARE(s.f.answerer.questions.size(), 1);
        QCOMPARE(s.frm->rgpStatus->checkedId(), 6);
        QCOMPARE(s.listedIds(), QList<int>({ 1, 2, 3 }));
        QCOMPARE(s.orderValue(2, QStringLiteral("QZ_OBS_RAPIDA")).toString(),
                 QStringLiteral("trocar tamanho"));
        s.f.answerer.questions.clear();
        s.choose(0);
        QVERIFY(s.f.answerer.questions.isEmpty());
        QVERIFY(s.f.errors.isEmpty());
    }

    // The quick-note panel opens over the orders list and can be left without "Salvar" (Esc or
    // its close button): the typed note stays the order's pending change, so closing the
    // screen asks before dropping it, and "Salvar" still stores it.
    void quickNotePanelClosesWithoutLosingTheNote()
    {
        Scene s;
        s.addOrderAt(1, 0);
        QVERIFY(s.login());
        s.open();
        s.focus(1);
        s.frm->Observaes1->trigger();
        FloatingPanel *panel = s.frm->dxDockPanel1;
        QVERIFY(panel->isVisible());
        // The panel lies inside the grid's screen rectangle and carries the caption "Observações".
        const QRect list(s.frm->cxGrid2->mapToGlobal(QPoint(0, 0)), s.frm->cxGrid2->size());
        QVERIFY(list.contains(panel->geometry()));
        QCOMPARE(panel->captionLabel()->text(), QStringLiteral("Observações"));
        QTest::keyClicks(s.frm->DBMemo1, QStringLiteral("embrulhar"));
        // Esc reaches the panel only once it is the active window. It hides the panel, leaves the
        // screen open and keeps the order row in edit.
        QVERIFY(QTest::qWaitForWindowActive(panel));
        QTest::keyClick(s.frm->DBMemo1, Qt::Key_Escape);
        QVERIFY(panel->isHidden());
        QVERIFY(s.frm->isVisible());
        QCOMPARE(DM->qryCADORC->State(), DatasetState::Edit);

        // Closing the screen with the note pending asks once, and No keeps the screen open.
        s.f.answerer.answerQuestions({ false });
        QVERIFY(!s.frm->close());
        QCOMPARE(s.f.answerer.questions.size(), 1);
        // Reopening the panel shows the same note; the close button hides it again, and Salvar
        // still stores the note.
        s.frm->Observaes1->trigger();
        QCOMPARE(s.frm->DBMemo1->toPlainText(), QStringLiteral("embrulhar"));
        panel->closeButton()->click();
        QVERIFY(panel->isHidden());
        s.frm->butSalvarObs->click();
        QCOMPARE(s.orderValue(1, QStringLiteral("QZ_OBS_RAPIDA")).toString(), QStringLiteral("embrulhar"));
        QVERIFY(s.f.errors.isEmpty());
    }

    // The quick note: "Salvar" stores it without an alert and hides the panel; at most 60
    // characters are kept.
    void quickNoteSaved()
    {
        // The typed text is longer than 60 characters; only its first 60 are stored, on order 2
        // alone, and the row returns to browse.
        Scene s;
        s.addOrderAt(1, 0);
        s.addOrderAt(2, 0);
        QVERIFY(s.login());
        s.open();
        s.focus(2);
        s.frm->Observaes1->trigger();
        QVERIFY(s.frm->dxDockPanel1->isVisible());
        const QString typed
            = QStringLiteral("Cliente retira na loja sexta-feira a tarde, ligar antes das 15h");
        QVERIFY(typed.size() > 60);
        QTest::keyClicks(s.frm->DBMemo1, typed);
        QCOMPARE(DM->qryCADORC->State(), DatasetState::Edit);
        s.frm->butSalvarObs->click();

        QCOMPARE(s.orderValue(2, QStringLiteral("QZ_OBS_RAPIDA")).toString(), typed.left(60));
        QVERIFY(s.orderValue(1, QStringLiteral("QZ_OBS_RAPIDA")).isNull());
        QVERIFY(s.frm->dxDockPanel1->isHidden());
        QVERIFY(s.f.alerts.isEmpty());
        QVERIFY(s.f.errors.isEmpty());
        QVERIFY(s.f.answerer.questions.isEmpty());
        QCOMPARE(DM->qryCADORC->State(), DatasetState::Browse);
    }

    // A typed, unsaved note is posted when another order gets the focus.
    void quickNotePostedOnRowChange()
    {
        Scene s;
        s.addOrderAt(1, 0);
        s.addOrderAt(2, 0);
        QVERIFY(s.login());
        s.open();
        s.focus(1);
        s.frm->Observaes1->trigger();
        QTest::keyClicks(s.frm->DBMemo1, QStringLiteral("embrulhar para presente"));
        // Typing alone stores nothing: the column is still null before the focus moves.
        QVERIFY(s.orderValue(1, QStringLiteral("QZ_OBS_RAPIDA")).isNull());
        s.focus(2);
        QCOMPARE(s.orderValue(1, QStringLiteral("QZ_OBS_RAPIDA")).toString(),
                 QStringLiteral("embrulhar para presente"));
        QVERIFY(s.f.alerts.isEmpty());
        QVERIFY(s.f.errors.isEmpty());
    }

    // F9 from the grid neither closes the screen nor raises an alert. Esc closes it, and once
    // deferred deletes run, the screen is gone and the orders query is closed.
    void escClosesScreen()
    {
        Scene s;
        s.addOrderAt(1, 0);
        QVERIFY(s.login());
        TfrmORC *frm = s.open();
        QVERIFY(QTest::qWaitForWindowExposed(frm));
        QTest::keyClick(frm->cxGrid2->treeView(), Qt::Key_F9);
        QVERIFY(frm->isVisible());
        QVERIFY(s.f.alerts.isEmpty());
        QTest::keyClick(frm->cxGrid2->treeView(), Qt::Key_Escape);
        // The screen is deleted through a deferred delete, so posted events are flushed before the
        // QPointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!s.frm);
        QVERIFY(!DM->qryCADORC->Active());
    }

    // A null or empty key leaves "Imprimir NF-e" disabled; a key of blanks enables it, so the key
    // is not trimmed.
    void nfeItem_data()
    {
        QTest::addColumn<QVariant>("key");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no key") << QVariant() << false;
        QTest::newRow("empty key") << QVariant("") << false;
        QTest::newRow("key of blanks") << QVariant("   ") << true;
        QTest::newRow("key") << QVariant("35260312345678000190550010000012341000012345") << true;
    }

    void nfeItem()
    {
        QFETCH(QVariant, key);
        QFETCH(bool, enabled);
        Scene s;
        Scene::Order o;
        o.id = 1;
        o.chave = key;
        s.addOrder(o);
        QVERIFY(s.login());
        s.open();
        s.focus(1);
        // Preparing the popup sets the NF-e item from the focused order's key; the other five
        // items stay enabled, and the six appear in this order.
        s.frm->PopupMenu2Popup();
        QCOMPARE(s.frm->ImprimirNFe1->isEnabled(), enabled);
        for (QAction *a : { s.frm->Movimentar1, s.frm->Observaes1, s.frm->Imprimir1, s.frm->ImprimirBobina1,
                            s.frm->CarregarXML1 })
            QVERIFY(a->isEnabled());
        QStringList texts;
        for (QAction *a : s.frm->PopupMenu2->actions())
            texts << a->text();
        QCOMPARE(texts,
                 QStringList({ "Movimentar", "Observações", "Imprimir", "Imprimir Bobina", "Carregar XML",
                               "Imprimir NF-e" }));
        QStringList boxes;
        ErrorBox::setHook([&boxes](const QString &text) { boxes << text; });
        // The item is forced on and triggered with a local error hook. With a key but no stored
        // XML there is one error box and no alert; without a key there is the "Pedido sem NF-e"
        // alert and no box. The hook is cleared afterwards.
        s.frm->ImprimirNFe1->setEnabled(true);
        s.frm->ImprimirNFe1->trigger();
        ErrorBox::setHook({});
        if (enabled) {
            // A key without a stored XML: nothing to print, said in the error box.
            QCOMPARE(s.f.alerts.size(), 0);
            QCOMPARE(boxes.size(), 1);
        } else {
            QCOMPARE(s.f.alerts, (QList<QPair<QString, QString>> { { "Erro", "Pedido sem NF-e" } }));
            QVERIFY(boxes.isEmpty());
        }
    }

    // After a failed load the list is empty; the popup's commands then do nothing.
    void failedLoadAndEmptyList()
    {
        // Stopping the server before the choice makes the load fail: one connection error whose
        // text starts with the retry hint, both queries closed and an empty grid.
        Scene s;
        s.addOrderAt(1, 0);
        QVERIFY(s.login());
        s.open();
        s.f.server.stop();
        s.choose(1);
        QCOMPARE(s.f.errors.size(), 1);
        QCOMPARE(s.f.errors[0].first, QStringLiteral("Erro ao conectar na NUVEM"));
        QVERIFY(s.f.errors[0].second.startsWith(
            QStringLiteral("Aguarde alguns instantes e tente novamente.\r\nERRO : ")));
        QVERIFY(!DM->qryCADORC->Active());
        QVERIFY(!DM->qryListaMovOrc->Active());
        QCOMPARE(s.frm->cxGrid2->rowCount(), 0);

        s.f.clearRecords();
        s.frm->PopupMenu2Popup();
        // With no order loaded the NF-e item is disabled; forcing every item on and triggering it
        // then opens no dialog or panel and reports nothing.
        QVERIFY(!s.frm->ImprimirNFe1->isEnabled());
        bool dialogShown = false;
        s.onMovDialog([&](TfrmMovOrc *d) {
            dialogShown = true;
            d->reject();
        });
        for (QAction *a : s.frm->PopupMenu2->actions()) {
            a->setEnabled(true);
            a->trigger();
        }
        QVERIFY(!dialogShown);
        QVERIFY(s.frm->dxDockPanel1->isHidden());
        QVERIFY(s.f.alerts.isEmpty());
        QVERIFY(s.f.errors.isEmpty());
        QVERIFY(s.errorBoxes.isEmpty());

        // The next choice loads again.
        s.f.server.start();
        // With the server back on its new port, the next choice loads order 1 again.
        DM->DwConexao.setPoolerPort(s.f.server.port());
        s.choose(0);
        QCOMPARE(s.listedIds(), QList<int>({ 1 }));
    }

    // Orders with movements expand to them; orders without show no expand button.
    void movementLevel()
    {
        // Order 1 at status 0 has no movements and no expand button. Order 2 at status 2 expands
        // to its two movements, showing the status label, time, user name and note.
        Scene s;
        s.addOrderAt(1, 0);
        s.addOrderAt(2, 2);
        QVERIFY(s.login());
        s.open();
        s.choose(6);
        GridView *v = s.frm->cxGrid2;
        QVERIFY(!v->hasDetailButton(s.gridRowOf(1)));
        QVERIFY(v->hasDetailButton(s.gridRowOf(2)));
        v->setDetailExpanded(s.gridRowOf(2), true);
        GridView *detail = v->detailView(s.gridRowOf(2));
        QVERIFY(detail);
        QCOMPARE(detail->rowCount(), 2);
        QCOMPARE(detail->visibleFields(), QStringList({ "STATUS_", "DATA_HORA", "NOME", "OBS" }));
    }

    // A movement's note is amended in the level's edit form and saved with the success alert;
    // the other columns are not editable.
    void movementNoteEdited()
    {
        // Order 1 at status 2 has steps 1 and 2. The detail row of step 1 is found by TIPO; NOME
        // gets no edit form, while OBS opens one holding the seeded note.
        Scene s;
        s.addOrderAt(1, 2);
        QVERIFY(s.login());
        s.open();
        s.choose(2);
        GridView *v = s.frm->cxGrid2;
        v->setDetailExpanded(s.gridRowOf(1), true);
        GridView *detail = v->detailView(s.gridRowOf(1));
        QVERIFY(detail);
        int row = -1;
        for (int r = 0; r < DM->qryListaMovOrc->RecordCount(); ++r)
            if (detail->gridModel()->fieldValue(r, QStringLiteral("TIPO")).toInt() == 1)
                row = r;
        QVERIFY(row >= 0);
        QVERIFY(!detail->openEditForm(row, QStringLiteral("NOME")));
        GridEditForm *form = detail->openEditForm(row, QStringLiteral("OBS"));
        QVERIFY(form);
        QCOMPARE(form->text(), QStringLiteral("nota do passo 1"));
        // Confirming the form posts the movement list, whose save shows its status window.
        form->editor()->setPlainText(QStringLiteral("pago no cartão"));
        form->accept();

        // Waits for the saved note, since the save may complete after accept returns; then expects
        // one success alert, with step 2 untouched.
        QTRY_COMPARE(
            s.f.db.scalar(QStringLiteral("select OBS from QZ_MOVORC where CODIGO_ORCAMENTO = 1 and TIPO = 1"))
                .toString(),
            QStringLiteral("pago no cartão"));
        QCOMPARE(s.f.alerts,
                 (QList<QPair<QString, QString>> { { "Corvastela Win", "Registro salvo com Sucesso!" } }));
        QCOMPARE(s.movesOf(1, 2), 1);
        QVERIFY(s.f.errors.isEmpty());
    }

    void trackingPage_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("page");
        // Without a setting the tracking page is the public default; a PAGINA entry under RASTREIO
        // in Param.cfg replaces it.
        QTest::newRow("default") << QString() << "https://rastreamento.correios.com.br";
        QTest::newRow("own page") << "https://rastreio.exemplo.com.br"
                                  << "https://rastreio.exemplo.com.br";
    }

    // The public tracking page is a setting of "Param.cfg".
    void trackingPage()
    {
        QFETCH(QString, setting);
        QFETCH(QString, page);
        Scene s;
        // Param.cfg is written in the fixture's application folder, where paginaRastreio reads it.
        if (!setting.isEmpty())
            IniFile(QDir(s.f.appDir.path()).filePath(QStringLiteral("Param.cfg")))
                .WriteString(QStringLiteral("RASTREIO"), QStringLiteral("PAGINA"), setting);
        QCOMPARE(TfrmMovOrc::paginaRastreio(), page);
    }
};

CORV_CLIENT_TEST_MAIN(TestOrc)
#include "tst_orc.moc"
