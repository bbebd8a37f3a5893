/*
 * Runs the client data module's save path against a running data server and a test database. Each
 * test builds a fresh ClientFixture, creates the data module, and usually logs in. It then opens,
 * edits or appends rows on a RestQuery and posts. Afterwards it checks the database through f.db,
 * the alerts, errors and questions the fixture recorded, the batch left in MassiveCount, and the
 * status windows caught by StatusWatcher. Rows a test needs in the database are inserted before
 * createDataModule, and where a failure is tested the server is stopped after the edit and before
 * the post.
 */
#include "client/data/u_DM.h"
#include "client/dialogs/u_frmStatusDFe.h"
#include "client/support/clientfixture.h"
#include "client/support/clienttestmain.h"
#include "platform/rtl/exception.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTest>

#include <functional>

// Registers DatasetState with the meta-type system so buscaUsuario can use it as a QTest data
// column and read it back with QFETCH.
Q_DECLARE_METATYPE(DatasetState)

using Records = QList<QPair<QString, QString>>;

// The data module's saving, key drawing and data rules, through the real data server.
class TestSaving : public QObject
{
    Q_OBJECT

private:
    // Records every appearance of the status window, with its message.
    class StatusWatcher : public QObject
    {
    public:
        // Installing the filter on the application lets the watcher see Show events of every
        // object. Removing it in the destructor limits recording to the watcher's lifetime, so
        // only windows shown after the watcher is built are counted.
        StatusWatcher() { qApp->installEventFilter(this); }
        ~StatusWatcher() override { qApp->removeEventFilter(this); }
        QStringList shown;

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // The text is read when the window becomes visible. A window shown twice is recorded
            // twice, which lets tests tell one save from two.
            if (event->type() == QEvent::Show)
                if (auto status = qobject_cast<TfrmStatusDFe *>(watched))
                    shown << status->statusText();
            // Returning false lets the Show event go on to the window unchanged.
            return false;
        }
    };

    // frmStatusDFe is a global pointer. A null pointer or a hidden window both count as not
    // visible, so tests can check after a save that the status window was closed.
    static bool statusVisible() { return frmStatusDFe && frmStatusDFe->isVisible(); }

    // Counts apply operations in the server's log. The spaces on both sides keep the match to that
    // exact token. A result of 0 shows that nothing was sent to the server.
    static int applies(const ClientFixture &f)
    {
        return int(f.server.log().count(QStringLiteral(" op=apply ")));
    }

    // The title and message pair the fixture records after a successful save. It is built once as
    // a function-local static and compared against f.alerts.
    static const QPair<QString, QString> &saved()
    {
        static const QPair<QString, QString> alert { QStringLiteral("Corvastela Win"),
                                                     QStringLiteral("Registro salvo com Sucesso!") };
        return alert;
    }

    // Close comes first so the new parameter values take effect on the following Open. The tests
    // then Locate orders of different statuses inside this one result.
    static void openOrders(TDM &dm)
    {
        dm.qryCADORC->Close();
        dm.qryCADORC->ParamByName(QStringLiteral("status")).setAsString(QStringLiteral("%"));
        dm.qryCADORC->ParamByName(QStringLiteral("vend")).setAsString(QStringLiteral("%"));
        dm.qryCADORC->Open();
    }

    // Same pattern as openOrders, for the list of movements that savedChanges and
    // serverDownDuringSave edit by LOJA, CODIGO_ORCAMENTO and TIPO.
    static void openMovements(TDM &dm)
    {
        dm.qryListaMovOrc->Close();
        dm.qryListaMovOrc->ParamByName(QStringLiteral("status")).setAsString(QStringLiteral("%"));
        dm.qryListaMovOrc->ParamByName(QStringLiteral("vend")).setAsString(QStringLiteral("%"));
        dm.qryListaMovOrc->Open();
    }

    // Opens the movement rows of store "01" for one order and one type. Tests check RecordCount
    // against 0 right after this to be sure the row they append is new.
    static void openMovement(TDM &dm, int order, int tipo)
    {
        RestQuery *q = dm.qryQZ_MOVORC;
        q->Close();
        q->ParamByName(QStringLiteral("loja")).setAsString(QStringLiteral("01"));
        q->ParamByName(QStringLiteral("codigo_orcamento")).setAsInteger(order);
        q->ParamByName(QStringLiteral("tipo")).setAsInteger(tipo);
        q->Open();
    }

    // Appends and fills the row but does not post it. The caller can still change fields first;
    // databaseError clears IDUSUARIO this way. OBS is the value later read back from qz_movorc.
    static void appendMovement(TDM &dm, int order, int tipo)
    {
        RestQuery *q = dm.qryQZ_MOVORC;
        q->Append();
        q->FieldByName(QStringLiteral("LOJA")).setAsString(QStringLiteral("01"));
        q->FieldByName(QStringLiteral("CODIGO_ORCAMENTO")).setAsInteger(order);
        q->FieldByName(QStringLiteral("TIPO")).setAsInteger(tipo);
        q->FieldByName(QStringLiteral("IDUSUARIO")).setAsInteger(1);
        q->FieldByName(QStringLiteral("DATA_HORA")).setAsDateTime(QDateTime::currentDateTime());
        q->FieldByName(QStringLiteral("OBS")).setAsString(QStringLiteral("separado no estoque"));
    }

    // A new user row: qryUsuarios opened on no user, then a row appended.
    static void appendUser(TDM &dm)
    {
        // No user has id 0, so the lookup fails. It must still leave qryUsuarios open and empty,
        // which the next check requires before Append.
        QVERIFY(!dm.BuscaUsuario(0, false));
        QVERIFY(dm.qryUsuarios->Active());
        dm.qryUsuarios->Append();
    }

    static qint64 generator(ClientFixture &f)
    {
        // gen_id with an increment of 0 reads the generator's current value without advancing it,
        // so checking the value never changes it.
        return f.db.scalar(QStringLiteral("select gen_id(GEN_QZ_USUARIOS_ID, 0) from rdb$database"))
            .toLongLong();
    }

    static void insertUser(ClientFixture &f, int id, const QString &nome, const QString &senha,
                           const QVariant &codvendedor = {})
    {
        // Writes straight into the database, bypassing the data module. CRM and PEDIDOS are 'S',
        // INATIVO is 'N', and CODVENDEDOR takes whatever the caller passes.
        f.db.execute(QStringLiteral("insert into QZ_USUARIOS (IDUSUARIO, NOME, SENHA, CRM, PEDIDOS, INATIVO, "
                                    "CODVENDEDOR) values (?, ?, ?, 'S', 'S', 'N', ?)"),
                     { id, nome, senha, codvendedor });
    }

    // Runs a post that must end with the silent abort.
    static void postAborts(Dataset &ds)
    {
        // Only EAbort is caught here. Any other exception type leaves this helper uncaught, so a
        // post that fails in another way is not mistaken for the silent abort.
        bool aborted = false;
        try {
            ds.Post();
        } catch (const EAbort &) {
            aborted = true;
        }
        QVERIFY2(aborted, "the post did not end with a silent abort");
    }

private slots:
    // QtTest runs init before every test function and every data row.
    // newUserDefaultsAndRequiredName sets the hook to a lambda that captures its locals, so the
    // hook is reset each time.
    void init() { TDM::fieldControlFinder = nullptr; }

    void postWithoutChangesSendsNothing_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("movement note") << "qryListaMovOrc";
        // Order 3 is located for this row. Being at status 0, saving it asks no question, so any
        // question recorded would come from the empty post itself.
        QTest::newRow("order of status 0") << "qryCADORC";
    }

    // Edit followed by Post with no field changed must leave everything alone. Nothing enters the
    // batch, no status window or message appears, and the server log shows no apply.
    void postWithoutChangesSendsNothing()
    {
        QFETCH(QString, query);
        ClientFixture f;
        f.createDataModule();
        QVERIFY(f.login(QStringLiteral("admin"), QStringLiteral("admin")));
        openOrders(*f.dm);
        openMovements(*f.dm);
        RestQuery *q = f.dm->query(query);
        if (q == f.dm->qryCADORC)
            QVERIFY(q->Locate(QStringLiteral("LOJA;ID"), QVariantList { QStringLiteral("01"), 3 }));
        // Built after the queries are open, so only windows shown by the Edit and Post below would
        // be recorded.
        StatusWatcher watcher;
        q->Edit();
        q->Post();
        QCOMPARE(q->MassiveCount(), 0);
        QCOMPARE(watcher.shown, QStringList());
        QCOMPARE(f.alerts.size(), 0);
        QCOMPARE(f.errors.size(), 0);
        QCOMPARE(f.answerer.questions, QStringList());
        QCOMPARE(applies(f), 0);
    }

    void savedChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("alert");
        // The alert column sets which saves end with the success alert. Movements, whether new or
        // edited in the list, show it; the order's quick note and the invoice columns save
        // silently.
        QTest::newRow("new movement") << "movement" << true;
        QTest::newRow("movement note edited in the list") << "note" << true;
        QTest::newRow("quick note of an order") << "quick" << false;
        QTest::newRow("NF-e of an order") << "xml" << false;
    }

    void savedChanges()
    {
        QFETCH(QString, change);
        QFETCH(bool, alert);
        ClientFixture f;
        f.createDataModule();
        QVERIFY(f.login(QStringLiteral("admin"), QStringLiteral("admin")));
        StatusWatcher watcher;
        QString stored;
        QString expected;
        if (change == QLatin1String("movement")) {
            openMovement(*f.dm, 3, 1); // order 3 is at status 0, with no movement
            QCOMPARE(f.dm->qryQZ_MOVORC->RecordCount(), 0);
            appendMovement(*f.dm, 3, 1);
            f.dm->qryQZ_MOVORC->Post();
            // A count of 0 right after Post shows the change was sent and the batch emptied within
            // the same call.
            QCOMPARE(f.dm->qryQZ_MOVORC->MassiveCount(), 0);
            stored = f.db.scalar(QStringLiteral("select obs from qz_movorc where loja = '01' and "
                                                "codigo_orcamento = 3 and tipo = 1"))
                         .toString();
            expected = QStringLiteral("separado no estoque");
            // The database moved the order along with the new movement.
            QCOMPARE(f.db.scalar(QStringLiteral("select qz_status from cadorc where loja = '01' and id = 3"))
                         .toInt(),
                     1);
        } else if (change == QLatin1String("note")) {
            openMovements(*f.dm);
            RestQuery *q = f.dm->qryListaMovOrc;
            QVERIFY(q->Locate(QStringLiteral("LOJA;CODIGO_ORCAMENTO;TIPO"),
                              QVariantList { QStringLiteral("01"), 2, 1 }));
            q->Edit();
            q->FieldByName(QStringLiteral("OBS")).setAsString(QStringLiteral("pago via PIX"));
            q->Post();
            QCOMPARE(q->MassiveCount(), 0);
            stored = f.db.scalar(QStringLiteral("select obs from qz_movorc where loja = '01' and "
                                                "codigo_orcamento = 2 and tipo = 1"))
                         .toString();
            expected = QStringLiteral("pago via PIX");
        } else if (change == QLatin1String("xml")) {
            // This query marks no key column: the server finds the order read by LOJA and ID.
            RestQuery *q = f.dm->qryXML_CADORC;
            q->ParamByName(QStringLiteral("LOJA")).setAsString(QStringLiteral("01"));
            q->ParamByName(QStringLiteral("ID")).setAsInteger(3);
            // The module is fresh and this query has not been opened yet, so no Close is needed
            // before setting parameters.
            q->Open();
            QCOMPARE(q->RecordCount(), 1);
            q->Edit();
            q->FieldByName(QStringLiteral("QZ_XML"))
                .setAsBytes(QByteArrayLiteral("<nfeProc>\xc3\xa7</nfeProc>"));
            q->FieldByName(QStringLiteral("QZ_CHAVE_NFE")).setAsString(QStringLiteral("3526"));
            q->Post();
            QCOMPARE(q->MassiveCount(), 0);
            // Only one row may carry a key afterwards, and it must be store "01", order 3. This
            // shows the update matched that one order and no other.
            const QList<QVariantList> rows = f.db.query(QStringLiteral(
                "select loja, id, qz_chave_nfe, qz_xml from cadorc where qz_chave_nfe is not null"));
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows[0].value(0).toString(), QStringLiteral("01"));
            QCOMPARE(rows[0].value(1).toInt(), 3);
            QCOMPARE(rows[0].value(3).toByteArray(), QByteArrayLiteral("<nfeProc>\xc3\xa7</nfeProc>"));
            stored = rows[0].value(2).toString();
            expected = QStringLiteral("3526");
        } else {
            openOrders(*f.dm);
            RestQuery *q = f.dm->qryCADORC;
            QVERIFY(q->Locate(QStringLiteral("LOJA;ID"), QVariantList { QStringLiteral("01"), 3 }));
            q->Edit();
            q->FieldByName(QStringLiteral("QZ_OBS_RAPIDA"))
                .setAsString(QStringLiteral("cliente volta sexta"));
            q->Post();
            QCOMPARE(q->MassiveCount(), 0);
            stored
                = f.db.scalar(QStringLiteral("select qz_obs_rapida from cadorc where loja = '01' and id = 3"))
                      .toString();
            expected = QStringLiteral("cliente volta sexta");
        }
        QCOMPARE(stored, expected);
        // Every save in this test shows the status window exactly once, whether or not an alert
        // follows.
        QCOMPARE(watcher.shown, QStringList { QStringLiteral("Salvando dados...") });
        QVERIFY(!statusVisible());
        QCOMPARE(f.errors.size(), 0);
        if (alert) {
            // A successful alert is recorded together with a true success flag. Both lists must
            // hold exactly one entry.
            QCOMPARE(f.alerts, Records({ saved() }));
            QCOMPARE(f.alertSuccess, QList<bool> { true });
        } else {
            QCOMPARE(f.alerts.size(), 0);
        }
    }

    void nfeQuestion_data()
    {
        QTest::addColumn<int>("order");
        QTest::addColumn<bool>("asked");
        // Each row's expected value shows the question is asked only for orders at status 2. Order
        // 2 has items and order 5 has none, and both are asked.
        QTest::newRow("status 0") << 3 << false;
        QTest::newRow("status 2") << 5 << true;
        QTest::newRow("status 2, order with items") << 2 << true;
        QTest::newRow("status 3") << 6 << false;
    }

    void nfeQuestion()
    {
        QFETCH(int, order);
        QFETCH(bool, asked);
        ClientFixture f;
        f.createDataModule();
        QVERIFY(f.login(QStringLiteral("admin"), QStringLiteral("admin")));
        openOrders(*f.dm);
        RestQuery *q = f.dm->qryCADORC;
        QVERIFY(q->Locate(QStringLiteral("LOJA;ID"), QVariantList { QStringLiteral("01"), order }));
        // The answerer gives false to the question if it comes. The checks below show that
        // declining still leaves the edit saved.
        f.answerer.answerQuestions({ false });
        q->Edit();
        q->FieldByName(QStringLiteral("QZ_OBS_RAPIDA")).setAsString(QStringLiteral("embalar para presente"));
        q->Post();
        // The question text is recorded as the title and the message joined by "|".
        if (asked)
            QCOMPARE(f.answerer.questions,
                     QStringList { QStringLiteral("Nota Fiscal|Deseja carregar a nota fiscal?") });
        else
            QCOMPARE(f.answerer.questions, QStringList());
        // "Cancel" leaves it at that: saved, silently, nothing else shown.
        QCOMPARE(f.errors.size(), 0);
        // Even when the question is asked and declined, no success alert follows the save.
        QCOMPARE(f.alerts.size(), 0);
        QCOMPARE(q->FieldByName(QStringLiteral("QZ_OBS_RAPIDA")).AsString(),
                 QStringLiteral("embalar para presente"));
    }

    void drawnKeys_data()
    {
        // The generator starts at 11. Each key drawn advances it, and any value already used as an
        // id is skipped.
        QTest::addColumn<QList<int>>("taken"); // ids inserted beforehand
        QTest::addColumn<int>("given"); // key typed by the user (0: none)
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("generatorAfter");
        // The demo's generator stands at 11, its highest user.
        QTest::newRow("next value free") << QList<int> {} << 0 << 12 << 12;
        // Worked example: the draw gives 12, which is taken, then 13, also taken, then 14, which
        // is free. 14 is stored and the generator ends at 14.
        QTest::newRow("taken values skipped") << QList<int> { 12, 13 } << 0 << 14 << 14;
        // Only 13 is taken. The first draw, 12, is free, so it is stored and the generator stops
        // at 12. 13 is never reached.
        QTest::newRow("a gap is not reused") << QList<int> { 13 } << 0 << 12 << 12;
        // A key typed by the user is stored as given, and the generator stays at 11 because
        // nothing is drawn.
        QTest::newRow("key given: nothing drawn") << QList<int> {} << 40 << 40 << 11;
    }

    void drawnKeys()
    {
        QFETCH(QList<int>, taken);
        QFETCH(int, given);
        QFETCH(int, stored);
        QFETCH(int, generatorAfter);
        ClientFixture f;
        // Inserted before the data module exists, straight into QZ_USUARIOS, so the generator is
        // not touched and stays at 11.
        for (int id : taken)
            insertUser(f, id, QStringLiteral("ocupado%1").arg(id), QStringLiteral("x"));
        f.createDataModule();
        QVERIFY(f.login(QStringLiteral("admin"), QStringLiteral("admin")));
        QCOMPARE(generator(f), 11);
        appendUser(*f.dm);
        RestQuery *q = f.dm->qryUsuarios;
        if (given)
            q->FieldByName(QStringLiteral("IDUSUARIO")).setAsInteger(given);
        q->FieldByName(QStringLiteral("NOME")).setAsString(QStringLiteral("carla"));
        q->FieldByName(QStringLiteral("SENHA")).setAsString(QStringLiteral("c4rla"));
        q->Post();
        // The drawn key is written back into the row on the client as well as stored in the
        // database.
        QCOMPARE(q->FieldByName(QStringLiteral("IDUSUARIO")).AsInteger(), stored);
        QCOMPARE(
            f.db.scalar(QStringLiteral("select idusuario from qz_usuarios where nome = 'carla'")).toInt(),
            stored);
        QCOMPARE(generator(f), generatorAfter);
        // qryFiredac is left holding the existence check for the last key drawn, which is the one
        // that was stored.
        if (!given)
            QCOMPARE(f.dm->qryFiredac->SQL(),
                     QStringLiteral("select IDUSUARIO from QZ_USUARIOS where IDUSUARIO = %1").arg(stored));
        QCOMPARE(f.errors.size(), 0);
        QCOMPARE(f.alerts, Records({ saved() }));
    }

    // Runs without a login. The two GetID calls differ both in whether the key is already set and
    // in their last argument.
    void getIdWithKeySet()
    {
        ClientFixture f;
        f.createDataModule();
        appendUser(*f.dm);
        f.dm->qryUsuarios->FieldByName(QStringLiteral("IDUSUARIO")).setAsInteger(7);
        // With IDUSUARIO already set, GetID returns -1 and the generator reading below stays at
        // 11.
        QCOMPARE(f.dm->GetID(*f.dm->qryUsuarios, QStringLiteral("QZ_USUARIOS"), QStringLiteral("IDUSUARIO"),
                             QStringLiteral("GEN_QZ_USUARIOS_ID"), false),
                 -1);
        QCOMPARE(generator(f), 11);
        f.dm->qryUsuarios->FieldByName(QStringLiteral("IDUSUARIO")).Clear();
        StatusWatcher watcher;
        // After the field is cleared, the next generator value, 12, is returned, and the "Buscando
        // dados..." status window is shown once and closed again.
        QCOMPARE(f.dm->GetID(*f.dm->qryUsuarios, QStringLiteral("QZ_USUARIOS"), QStringLiteral("IDUSUARIO"),
                             QStringLiteral("GEN_QZ_USUARIOS_ID"), true),
                 12);
        QCOMPARE(watcher.shown, QStringList { QStringLiteral("Buscando dados...") });
        QVERIFY(!statusVisible());
        // Discards the appended row so nothing from this test is posted.
        f.dm->qryUsuarios->Cancel();
    }

    void newUserDefaultsAndRequiredName()
    {
        ClientFixture f;
        f.createDataModule();
        QVERIFY(f.login(QStringLiteral("admin"), QStringLiteral("admin")));

        // The focus goes to the control of the empty field.
        QWidget form;
        // Two edits on one form. Focus starts on the password edit, so a move to the name edit
        // shows that the module moved it.
        auto edtNome = new QLineEdit(&form);
        auto edtSenha = new QLineEdit(&form);
        edtSenha->move(0, 40);
        form.show();
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        edtSenha->setFocus();
        QStringList asked;
        // The data module calls this hook to find the widget for a field. Recording every call
        // shows it asks only for NOME, and returning the name edit for NOME lets focus move there.
        TDM::fieldControlFinder = [&](Dataset &, const QString &field) -> QWidget * {
            asked << field;
            return field == QLatin1String("NOME") ? edtNome : nullptr;
        };

        appendUser(*f.dm);
        RestQuery *q = f.dm->qryUsuarios;
        // A new user row starts with all eight flags set to "S" and INATIVO set to "N", before any
        // post.
        for (const char *flag : { "CRM", "PEDIDOS", "PED_FINANCEIRO", "PED_SEPARACAO", "PED_FATURAMENTO",
                                  "PED_EXPEDICAO", "PED_FINALIZAR", "USUARIOS" })
            QCOMPARE(q->FieldByName(QString::fromLatin1(flag)).AsString(), QStringLiteral("S"));
        QCOMPARE(q->FieldByName(QStringLiteral("INATIVO")).AsString(), QStringLiteral("N"));
        // The key is empty until the first post draws it.
        QVERIFY(q->FieldByName(QStringLiteral("IDUSUARIO")).IsNull());

        q->FieldByName(QStringLiteral("SENHA")).setAsString(QStringLiteral("s3nha"));
        // NOME is empty, so the post aborts with the required-field error. The row stays in
        // Insert, and it already holds key 12, drawn before the check failed.
        postAborts(*q);
        const QPair<QString, QString> required { QStringLiteral("Erro ao atualizar"),
                                                 QStringLiteral("O Campo NOME deve ser preenchido!") };
        QCOMPARE(f.errors, Records({ required }));
        QCOMPARE(q->State(), DatasetState::Insert);
        QCOMPARE(q->FieldByName(QStringLiteral("IDUSUARIO")).AsInteger(), 12);
        QCOMPARE(q->MassiveCount(), 0);
        QCOMPARE(asked, QStringList { QStringLiteral("NOME") });
        QCOMPARE(form.focusWidget(), edtNome);

        // A second try keeps the drawn key.
        postAborts(*q);
        // The second abort records the same error again. It draws no new key, since the generator
        // stays at 12, and inserts nothing, since the table still has 11 users.
        QCOMPARE(f.errors.size(), 2);
        QCOMPARE(f.errors.last(), required);
        QCOMPARE(q->FieldByName(QStringLiteral("IDUSUARIO")).AsInteger(), 12);
        QCOMPARE(generator(f), 12);
        QCOMPARE(f.db.scalar(QStringLiteral("select count(*) from qz_usuarios")).toInt(), 11);

        // A name of blanks counts as filled.
        q->FieldByName(QStringLiteral("NOME")).setAsString(QStringLiteral(" "));
        q->FieldByName(QStringLiteral("NOME")).setAsString(QStringLiteral("novo"));
        // The successful post reuses key 12. The generator still reads 12, so a key is drawn once
        // per new row, not once per try.
        q->Post();
        QCOMPARE(q->State(), DatasetState::Browse);
        QCOMPARE(generator(f), 12);
        const QList<QVariantList> rows = f.db.query(QStringLiteral(
            "select idusuario, crm, pedidos, ped_financeiro, ped_separacao, ped_faturamento, "
            "ped_expedicao, ped_finalizar, usuarios, inativo from qz_usuarios where nome = 'novo'"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value(0).toInt(), 12);
        // Columns 1 to 8 are the eight flags in the order they were selected, and column 9 is
        // inativo.
        for (int i = 1; i <= 8; ++i)
            QCOMPARE(rows[0].value(i).toString(), QStringLiteral("S"));
        QCOMPARE(rows[0].value(9).toString(), QStringLiteral("N"));
    }

    void blankPasswordCountsAsFilled()
    {
        ClientFixture f;
        f.createDataModule();
        QVERIFY(f.login(QStringLiteral("admin"), QStringLiteral("admin")));
        appendUser(*f.dm);
        RestQuery *q = f.dm->qryUsuarios;
        q->FieldByName(QStringLiteral("NOME")).setAsString(QStringLiteral("espaco"));
        // A password of only spaces passes the required check, and the row is inserted with no
        // error.
        q->FieldByName(QStringLiteral("SENHA")).setAsString(QStringLiteral("  "));
        q->Post();
        QCOMPARE(f.errors.size(), 0);
        QCOMPARE(
            f.db.scalar(QStringLiteral("select count(*) from qz_usuarios where nome = 'espaco'")).toInt(), 1);
    }

    void deleteIsRefused_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::newRow("browsing") << false;
        QTest::newRow("with a pending edit") << true;
    }

    void deleteIsRefused()
    {
        // In both rows, Delete ends with the silent abort and the error asking to deactivate the
        // record instead.
        QFETCH(bool, editing);
        ClientFixture f;
        f.createDataModule();
        QVERIFY(f.login(QStringLiteral("admin"), QStringLiteral("admin")));
        QVERIFY(f.dm->BuscaUsuario(2, editing));
        RestQuery *q = f.dm->qryUsuarios;
        // With true as its second argument, BuscaUsuario leaves the row in Edit, so the
        // pending-edit row below starts from Edit.
        QCOMPARE(q->State(), editing ? DatasetState::Edit : DatasetState::Browse);
        if (editing)
            q->FieldByName(QStringLiteral("NOME")).setAsString(QStringLiteral("mudado"));
        bool aborted = false;
        try {
            q->Delete();
        } catch (const EAbort &) {
            aborted = true;
        }
        QVERIFY(aborted);
        QCOMPARE(f.errors,
                 (Records { { QStringLiteral("Erro"),
                              QStringLiteral("Não é permitido excluir. INATIVE O REGISTRO!") } }));
        // After the refused delete, any pending edit is gone. The row is in Browse, NOME shows the
        // stored value again, and nothing waits in the batch or reached the database.
        QCOMPARE(q->State(), DatasetState::Browse);
        QCOMPARE(q->RecordCount(), 1);
        QCOMPARE(q->FieldByName(QStringLiteral("NOME")).AsString(), QStringLiteral("vendedor"));
        QCOMPARE(q->MassiveCount(), 0);
        QCOMPARE(f.db.scalar(QStringLiteral("select nome from qz_usuarios where idusuario = 2")).toString(),
                 QStringLiteral("vendedor"));
    }

    void sellerList_data()
    {
        // Each login is followed by a fresh Close and Open of the list. Only the last login
        // decides the expected result.
        QTest::addColumn<QStringList>("logins"); // "name/password" in order, the list opened after each
        QTest::addColumn<QStringList>("sellers"); // after the last login; "*" for all
        QTest::newRow("no code") << QStringList { "admin/admin" } << QStringList { "*" };
        QTest::newRow("blank code") << QStringList { "financeiro/fin123" } << QStringList { "*" };
        QTest::newRow("own seller") << QStringList { "vendedor/1234" } << QStringList { "001" };
        QTest::newRow("a later user without a code sees every seller")
            << QStringList { "vendedor/1234", "admin/admin" } << QStringList { "*" };
        // Worked example: after the first login the list is filtered to "001". The next login
        // re-filters it to "002" only, so the earlier filter does not carry over.
        QTest::newRow("next seller replaces it")
            << QStringList { "vendedor/1234", "bruno/bruno1" } << QStringList { "002" };
        // These two logins yield a filtered but empty list.
        QTest::newRow("seller without e-mail") << QStringList { "débora/deb123" } << QStringList {};
        QTest::newRow("quote in the code") << QStringList { "aspas/aspas" } << QStringList {};
    }

    void sellerList()
    {
        QFETCH(QStringList, logins);
        QFETCH(QStringList, sellers);
        ClientFixture f;
        // Added to every row. It is a user whose seller code contains a single quote, used by the
        // last row.
        insertUser(f, 30, QStringLiteral("aspas"), QStringLiteral("aspas"), QStringLiteral("0'1"));
        f.createDataModule();
        RestQuery *q = f.dm->qryListaVendedor;
        for (const QString &login : logins) {
            const QStringList parts = login.split(QLatin1Char('/'));
            QVERIFY(f.login(parts[0], parts[1]));
            q->Close();
            q->Open();
        }
        QStringList got;
        for (q->First(); !q->Eof(); q->Next())
            got << q->FieldByName(QStringLiteral("VENDEDOR")).AsString();
        // An unfiltered list must hold one row per distinct seller that has CRM rows and an e-mail
        // in cadven.
        if (sellers == QStringList { QStringLiteral("*") }) {
            QVERIFY(!q->Filtered());
            QCOMPARE(got.size(),
                     f.db.scalar(QStringLiteral("select count(distinct c.vendedor) from crm c join cadven v "
                                                "on c.vendedor = v.numero where v.e_mail is not null"))
                         .toInt());
        } else {
            QVERIFY(q->Filtered());
            QCOMPARE(got, sellers);
        }
        QCOMPARE(f.errors.size(), 0);
    }

    void ownRowChanged_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("stillLoggedIn");
        QTest::newRow("own password") << "SENHA"
                                      << "nova" << false;
        QTest::newRow("own name") << "NOME"
                                  << "vend" << false;
        QTest::newRow("made inactive") << "INATIVO"
                                       << "S" << false;
        // Changing the user's own password, name or active flag leaves the login empty. Changing
        // only a permission keeps the login, with the new flag value.
        QTest::newRow("own permission") << "PEDIDOS"
                                        << "N" << true;
    }

    void ownRowChanged()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, stillLoggedIn);
        ClientFixture f;
        f.createDataModule();
        QVERIFY(f.login(QStringLiteral("vendedor"), QStringLiteral("1234")));
        // The logged-in user starts with PEDIDOS at "S", so reading "N" later shows the login was
        // read again after the save.
        QCOMPARE(f.dm->qryLogin->FieldByName(QStringLiteral("PEDIDOS")).AsString(), QStringLiteral("S"));
        QVERIFY(f.dm->BuscaUsuario(2, true));
        f.dm->qryUsuarios->FieldByName(field).setAsString(value);
        f.dm->qryUsuarios->Post();
        QCOMPARE(f.errors.size(), 0);
        QCOMPARE(f.alerts, Records({ saved() }));
        RestQuery *login = f.dm->qryLogin;
        QVERIFY(login->Active());
        // The login query stays open in every case; only whether it is empty depends on what was
        // changed.
        QCOMPARE(login->IsEmpty(), !stillLoggedIn);
        // Every permission check reads the flags of the current row.
        for (const char *flag : { "PEDIDOS", "CRM", "PED_SEPARACAO", "USUARIOS" })
            if (!stillLoggedIn)
                QVERIFY(login->FieldByName(QString::fromLatin1(flag)).AsString() != QLatin1String("S"));
        if (stillLoggedIn) {
            // PEDIDOS reflects the saved change, while CRM, which was not changed, is still "S".
            QCOMPARE(login->FieldByName(QStringLiteral("PEDIDOS")).AsString(), QStringLiteral("N"));
            QCOMPARE(login->FieldByName(QStringLiteral("CRM")).AsString(), QStringLiteral("S"));
        }
    }

    void loginRereadKeepsPosition()
    {
        ClientFixture f;
        // Two users with the same name and password make the login return two rows. This lets the
        // test check which row the login keeps after it is read again.
        insertUser(f, 20, QStringLiteral("dupla"), QStringLiteral("dupla"));
        insertUser(f, 21, QStringLiteral("dupla"), QStringLiteral("dupla"));
        f.createDataModule();
        QVERIFY(f.login(QStringLiteral("dupla"), QStringLiteral("dupla")));
        RestQuery *login = f.dm->qryLogin;
        QCOMPARE(login->RecordCount(), 2);
        login->Last();
        const qint64 current = login->FieldByName(QStringLiteral("IDUSUARIO")).AsInteger();
        QVERIFY(f.dm->BuscaUsuario(int(current), true));
        f.dm->qryUsuarios->FieldByName(QStringLiteral("CRM")).setAsString(QStringLiteral("N"));
        f.dm->qryUsuarios->Post();
        // The login was on its second row before the save and is still there after the re-read, on
        // the same user, with the saved CRM value.
        QCOMPARE(login->RecNo(), 2);
        QCOMPARE(login->FieldByName(QStringLiteral("IDUSUARIO")).AsInteger(), current);
        QCOMPARE(login->FieldByName(QStringLiteral("CRM")).AsString(), QStringLiteral("N"));
    }

    void buscaUsuario_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("editar");
        QTest::addColumn<bool>("found");
        QTest::addColumn<DatasetState>("state");
        QTest::newRow("browse") << 3 << false << true << DatasetState::Browse;
        QTest::newRow("edit") << 3 << true << true << DatasetState::Edit;
        // A missing id returns false and leaves the query in Browse even though editing was asked
        // for.
        QTest::newRow("missing") << 500 << true << false << DatasetState::Browse;
    }

    void buscaUsuario()
    {
        QFETCH(int, id);
        QFETCH(bool, editar);
        QFETCH(bool, found);
        QFETCH(DatasetState, state);
        ClientFixture f;
        f.createDataModule();
        // A pending edit of another user is dropped first.
        QVERIFY(f.dm->BuscaUsuario(2, true));
        f.dm->qryUsuarios->FieldByName(QStringLiteral("NOME")).setAsString(QStringLiteral("perdido"));
        QCOMPARE(f.dm->BuscaUsuario(id, editar), found);
        QCOMPARE(f.dm->qryUsuarios->State(), state);
        // The dropped edit of user 2 never reaches the batch or the server; the apply count in the
        // log stays 0.
        QCOMPARE(f.dm->qryUsuarios->MassiveCount(), 0);
        QCOMPARE(applies(f), 0);
        if (found)
            QCOMPARE(f.dm->qryUsuarios->FieldByName(QStringLiteral("IDUSUARIO")).AsInteger(), id);
    }

    void buscaUsuarioServerDown_data()
    {
        QTest::addColumn<bool>("mdi");
        QTest::newRow("screen in its own window") << false;
        QTest::newRow("screen inside the main window") << true;
    }

    void buscaUsuarioServerDown()
    {
        QFETCH(bool, mdi);
        ClientFixture f;
        f.createDataModule();
        QMainWindow principal;
        auto area = new QMdiArea(&principal);
        principal.setCentralWidget(area);
        auto screen = new QWidget;
        // Closing the screen deletes it, and the QPointer then becomes null. That is how the test
        // sees the screen was closed.
        screen->setAttribute(Qt::WA_DeleteOnClose);
        auto edit = new QLineEdit(screen);
        QPointer<QWidget> watched = screen;
        QMdiSubWindow *sub = nullptr;
        if (mdi) {
            sub = area->addSubWindow(screen);
            principal.show();
            sub->show();
            QApplication::setActiveWindow(&principal);
            QVERIFY(QTest::qWaitForWindowActive(&principal));
            area->setActiveSubWindow(sub);
        } else {
            screen->show();
            QApplication::setActiveWindow(screen);
            QVERIFY(QTest::qWaitForWindowActive(screen));
        }
        edit->setFocus();
        // The server is stopped after the window setup, so the failure happens inside
        // BuscaUsuario.
        f.server.stop();
        // The lookup returns false and records a single error whose message starts with the socket
        // error text.
        QVERIFY(!f.dm->BuscaUsuario(1, true));
        QCOMPARE(f.errors.size(), 1);
        QCOMPARE(f.errors[0].first, QStringLiteral("Erro"));
        QVERIFY(f.errors[0].second.startsWith(QStringLiteral("Erro : Socket Error # ")));
        // The asking screen is closed, never the main window around it.
        QTRY_VERIFY(!watched);
        if (mdi)
            QVERIFY(principal.isVisible());
        else
            QVERIFY(!principal.isVisible());
    }

    void dias_data()
    {
        QTest::addColumn<int>("daysAgo");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QVariant>("dias");
        // DIAS counts days back from the start of today. A purchase earlier today or yesterday
        // evening gives 0, and ten days back at midnight gives 10.
        QTest::newRow("today") << 0 << QTime(10, 0) << QVariant(0);
        QTest::newRow("yesterday evening") << 1 << QTime(18, 0) << QVariant(0);
        QTest::newRow("ten days") << 10 << QTime(0, 0) << QVariant(10);
        // Worked example: three days back at noon is 2.5 days from the start of today, and two
        // days back at noon is 1.5. Both round to the even neighbour, 2.
        QTest::newRow("two and a half to even") << 3 << QTime(12, 0) << QVariant(2);
        QTest::newRow("one and a half to even") << 2 << QTime(12, 0) << QVariant(2);
        // A purchase this far back leaves the client with no last purchase, no total and no days
        // in the wallet query.
        QTest::newRow("no purchase in the period") << 400 << QTime(9, 0) << QVariant();
    }

    void dias()
    {
        QFETCH(int, daysAgo);
        QFETCH(QTime, time);
        QFETCH(QVariant, dias);
        ClientFixture f;
        const QString numero = QStringLiteral("7777777");
        // The client and its sale are inserted before the data module is created. The sale uses
        // seller "001", the same code qryCarteira is opened with.
        f.db.execute(
            QStringLiteral("insert into CADCLI (NUMERO, NOME, VENDEDOR, CLASSE) values (?, ?, '001', '1')"),
            { numero, QStringLiteral("Cliente do Teste") });
        f.db.execute(
            QStringLiteral("insert into CADNOT (CONTROLE, CADNOT_IC, NOTA, DATA, HORA, VEND, CLIE, DESCONTO, "
                           "PECV, PECT, VALO, LOJA) values (990001, 1, '990001', ?, '10:00', '001', ?, 0, 1, "
                           "1, 150, '01')"),
            { QDateTime(QDate::currentDate().addDays(-daysAgo), time), numero });
        f.createDataModule();
        RestQuery *q = f.dm->qryCarteira;
        q->ParamByName(QStringLiteral("vendedor")).setAsString(QStringLiteral("001"));
        q->Open();
        QVERIFY(q->Locate(QStringLiteral("NUMERO"), numero));
        const Field &field = q->FieldByName(QStringLiteral("DIAS"));
        // DIAS is computed on the client rather than read from the server, which is why its
        // rounding is checked here.
        QVERIFY(field.Calculated());
        if (dias.isNull()) {
            QVERIFY(q->FieldByName(QStringLiteral("ULTIMA_COMPRA")).IsNull());
            QVERIFY(q->FieldByName(QStringLiteral("TOTAL")).IsNull());
            QVERIFY(field.IsNull());
            // A null DIAS also displays as an empty string.
            QCOMPARE(field.DisplayText(), QString());
        } else {
            QCOMPARE(field.AsInteger(), dias.toLongLong());
        }
    }

    void serverDownDuringSave_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("movement note") << "qryListaMovOrc";
        // Order 5 is at status 2, which normally asks the invoice question. Here no question is
        // recorded even though the answerer is primed with true.
        QTest::newRow("order of status 2: no question") << "qryCADORC";
        QTest::newRow("user: the login is not re-read") << "qryUsuarios";
    }

    void serverDownDuringSave()
    {
        QFETCH(QString, query);
        ClientFixture f;
        f.createDataModule();
        QVERIFY(f.login(QStringLiteral("admin"), QStringLiteral("admin")));
        RestQuery *q = f.dm->query(query);
        QString field;
        if (q == f.dm->qryListaMovOrc) {
            openMovements(*f.dm);
            QVERIFY(q->Locate(QStringLiteral("LOJA;CODIGO_ORCAMENTO;TIPO"),
                              QVariantList { QStringLiteral("01"), 2, 1 }));
            field = QStringLiteral("OBS");
        } else if (q == f.dm->qryCADORC) {
            openOrders(*f.dm);
            QVERIFY(q->Locate(QStringLiteral("LOJA;ID"), QVariantList { QStringLiteral("01"), 5 }));
            field = QStringLiteral("QZ_OBS_RAPIDA");
        } else {
            QVERIFY(f.dm->BuscaUsuario(3, false));
            field = QStringLiteral("CODVENDEDOR");
        }
        f.answerer.answerQuestions({ true });
        q->Edit();
        // The same text goes into each query's field: the movement note, the order's quick note or
        // the user's seller code.
        q->FieldByName(field).setAsString(QStringLiteral("003"));
        f.server.stop();
        StatusWatcher watcher;
        // The post ends with the silent abort after the connection error. The status window is
        // shown once and then closed.
        postAborts(*q);

        QCOMPARE(f.errors.size(), 1);
        QCOMPARE(f.errors[0].first, QStringLiteral("Erro ao conectar na NUVEM"));
        QVERIFY2(f.errors[0].second.startsWith(
                     QStringLiteral("Aguarde alguns instantes e tente novamente.\r\nERRO : Socket Error # ")),
                 qPrintable(f.errors[0].second));
        QCOMPARE(watcher.shown, QStringList { QStringLiteral("Salvando dados...") });
        QVERIFY(!statusVisible());
        QCOMPARE(f.alerts.size(), 0);
        QCOMPARE(f.answerer.questions, QStringList());
        // The row stays posted and its change waits in the batch.
        QCOMPARE(q->State(), DatasetState::Browse);
        QCOMPARE(q->FieldByName(field).AsString(), QStringLiteral("003"));
        QCOMPARE(q->MassiveCount(), 1);
        // For the user row, the login is not read again, so it keeps its single row.
        QVERIFY(f.dm->qryLogin->Active());
        QCOMPARE(f.dm->qryLogin->RecordCount(), 1);

        // Back on line, the next save sends what was pending.
        f.server.start();
        // The restarted server's port is read again and given to the connection before retrying.
        f.dm->DwConexao.setPoolerPort(f.server.port());
        // Clears the recorded errors and alerts, so the checks below see only the retry.
        f.clearRecords();
        // SalvaDados sends the waiting change. The batch then empties and the success alert is
        // recorded once.
        f.dm->SalvaDados(*q, false);
        QCOMPARE(q->MassiveCount(), 0);
        QCOMPARE(f.errors.size(), 0);
        QCOMPARE(f.alerts, Records({ saved() }));
    }

    void newUserWithServerDown()
    {
        ClientFixture f;
        f.createDataModule();
        QVERIFY(f.login(QStringLiteral("admin"), QStringLiteral("admin")));
        appendUser(*f.dm);
        RestQuery *q = f.dm->qryUsuarios;
        q->FieldByName(QStringLiteral("NOME")).setAsString(QStringLiteral("sem rede"));
        q->FieldByName(QStringLiteral("SENHA")).setAsString(QStringLiteral("x"));
        f.server.stop();
        // The key cannot be drawn without the server, so the post aborts before anything is saved.
        postAborts(*q);
        // Two errors are recorded in order: the socket error from the draw, then the message
        // saying no ID could be obtained for the record.
        QCOMPARE(f.errors.size(), 2);
        QCOMPARE(f.errors[0].first, QStringLiteral("Erro"));
        QVERIFY(f.errors[0].second.startsWith(QStringLiteral("Erro : Socket Error # ")));
        QCOMPARE(f.errors[1],
                 (QPair<QString, QString> { QStringLiteral("Erro ao obter ID para o registro"),
                                            QStringLiteral("Operation aborted") }));
        // The row stays in Insert with no key and nothing in the batch. qryFiredac is left closed
        // and the status window is hidden.
        QCOMPARE(q->State(), DatasetState::Insert);
        QVERIFY(q->FieldByName(QStringLiteral("IDUSUARIO")).IsNull());
        QCOMPARE(q->MassiveCount(), 0);
        QVERIFY(!f.dm->qryFiredac->Active());
        QVERIFY(!statusVisible());
    }

    void databaseError_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("movement whose key exists") << "existing";
        QTest::newRow("movement without its user") << "nouser";
    }

    void databaseError()
    {
        QFETCH(QString, change);
        ClientFixture f;
        f.createDataModule();
        QVERIFY(f.login(QStringLiteral("admin"), QStringLiteral("admin")));
        RestQuery *q = f.dm->qryQZ_MOVORC;
        // Type 3 of order 2 has no movement yet, which the RecordCount check confirms.
        openMovement(*f.dm, 2, 3);
        QCOMPARE(q->RecordCount(), 0);
        if (change == QLatin1String("existing")) {
            // Someone else records the same step meanwhile.
            f.db.execute(
                QStringLiteral("insert into QZ_MOVORC (LOJA, CODIGO_ORCAMENTO, TIPO, IDUSUARIO, DATA_HORA) "
                               "values ('01', 2, 3, 6, current_timestamp)"));
            appendMovement(*f.dm, 2, 3);
        } else {
            // Posting checks no required column of this query; the database does.
            appendMovement(*f.dm, 2, 3);
            q->FieldByName(QStringLiteral("IDUSUARIO")).Clear();
        }
        StatusWatcher watcher;
        // Unlike a connection failure, a database error raises no exception here. It is reported
        // once as a database error carrying the driver's text, and no alert follows.
        q->Post(); // the caller goes on
        QCOMPARE(f.errors.size(), 1);
        QCOMPARE(f.errors[0].first, QStringLiteral("Erro de BANCO DE DADOS"));
        QVERIFY2(f.errors[0].second.contains(QStringLiteral("[FireDAC][Phys][FB]")),
                 qPrintable(f.errors[0].second));
        QCOMPARE(f.alerts.size(), 0);
        QCOMPARE(watcher.shown, QStringList { QStringLiteral("Salvando dados...") });
        QVERIFY(!statusVisible());
        // The batch is emptied; the row keeps what the user typed until it is read again.
        QCOMPARE(q->MassiveCount(), 0);
        QCOMPARE(q->State(), DatasetState::Browse);
        QCOMPARE(q->RecordCount(), 1);
        QCOMPARE(q->FieldByName(QStringLiteral("OBS")).AsString(), QStringLiteral("separado no estoque"));
        const QList<QVariantList> stored = f.db.query(QStringLiteral(
            "select idusuario from qz_movorc where loja = '01' and codigo_orcamento = 2 and tipo = 3"));
        if (change == QLatin1String("existing")) {
            // On a duplicate key, the existing row from user 6 is kept untouched.
            QCOMPARE(stored.size(), 1);
            QCOMPARE(stored[0].value(0).toInt(), 6);
        } else {
            QCOMPARE(stored.size(), 0);
        }
        // Read again, the row shows what the database holds.
        q->Refresh();
        // After Refresh, the duplicate case shows the one stored row and the case without a user
        // shows none.
        QCOMPARE(q->RecordCount(), stored.size());
    }
};

// The moc include after this line is required because Q_OBJECT is declared inside this .cpp file.
CORV_CLIENT_TEST_MAIN(TestSaving)
#include "tst_saving.moc"
