#include "analisescene.h"

#include "client/base/sellerlist.h"
#include "client/base/u_frmLoading.h"
#include "client/forms/uFrmCarteira.h"
#include "client/forms/uFrmCreditos.h"
#include "client/support/clienttestmain.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>

#include <memory>

// The store credits screen against the real data server.
class TestCreditos : public QObject
{
    Q_OBJECT

    std::unique_ptr<AnaliseScene> s;
    QPointer<TFrmCreditos> frm;
    QPointer<TFrmCarteira> carteira;

    TFrmCreditos *open(const QString &user = QStringLiteral("admin"))
    {
        if (!s->login(user))
            return nullptr;
        frm = new TFrmCreditos;
        frm->resize(1200, 700);
        frm->show();
        return frm;
    }

    bool openEntries(const QString &clie)
    {
        for (int row : frm->cxGrid2->gridModel()->shownRows()) {
            if (frm->cxGrid2->gridModel()->fieldValue(row, QStringLiteral("CLIE")).toString() != clie)
                continue;
            frm->cxGrid2->setFocusedSourceRow(row);
            frm->cxGrid2->onCellDblClick(row, nullptr);
            return AnaliseScene::waitForReads();
        }
        return false;
    }

private slots:
    void init() { s = std::make_unique<AnaliseScene>(); }
    void cleanup()
    {
        for (QWidget *w : { static_cast<QWidget *>(frm.data()), static_cast<QWidget *>(carteira.data()) })
            if (w)
                w->close();
        QCoreApplication::processEvents();
        delete frm;
        delete carteira;
        QObject last;
        SellerList::release(&last);
        s.reset();
    }

    void choiceFollowsTheUsersSellerCode_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no seller code") << "admin" << QStringList { "Todos", "Ana Beatriz", "Bruno Araújo" };
        QTest::newRow("seller 002") << "vendedor" << QStringList { "Bruno Araújo" };
    }
    void choiceFollowsTheUsersSellerCode()
    {
        QFETCH(QString, user);
        QFETCH(QStringList, expected);
        QVERIFY(open(user));
        QCOMPARE(frm->windowTitle(), QStringLiteral("Creditos"));
        QCOMPARE(AnaliseScene::items(frm->cmbVendedor), expected);
        QCOMPARE(frm->cmbVendedor->currentIndex(), -1);
        QVERIFY(!DM->qryCreditos->Active());
        QCOMPARE(frm->cxGrid2->rowCount(), 0);
    }

    // Zero balances are left out; the balance footer shows whole units with two digits at least.
    void balancesOfTheChosenSeller_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("customers");
        QTest::addColumn<QString>("footer");
        QTest::newRow("Todos") << "Todos" << QStringList { "0000001", "0000003" } << "-33";
        QTest::newRow("7.25 reads 07") << "Ana Beatriz" << QStringList { "0000001" } << "07";
        QTest::newRow("negative balance") << "Bruno Araújo" << QStringList { "0000003" } << "-40";
    }
    void balancesOfTheChosenSeller()
    {
        QFETCH(QString, choice);
        QFETCH(QStringList, customers);
        QFETCH(QString, footer);
        QVERIFY(open());
        QVERIFY(AnaliseScene::choose(frm->cmbVendedor, choice));
        QCOMPARE(AnaliseScene::column(frm->cxGrid2, QStringLiteral("CLIE")), customers);
        QCOMPARE(frm->cxGrid2->footerText(QStringLiteral("SALDO")), footer);
        QVERIFY(s->f.errors.isEmpty());
        QVERIFY(!frmLoading);
    }

    // "Todos" typed over the seller picked first, then Enter: every seller's balances for a user
    // without a seller code; for a salesperson a name of no seller, which loads nothing.
    void typedTodosOverAPickedSeller_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("no seller code: every seller")
            << "admin"
            << "Ana Beatriz" << QStringList { "0000001" } << QStringList { "0000001", "0000003" };
        QTest::newRow("salesperson: own customers stay")
            << "vendedor"
            << "Bruno Araújo" << QStringList { "0000003" } << QStringList { "0000003" };
    }
    void typedTodosOverAPickedSeller()
    {
        QFETCH(QString, user);
        QFETCH(QString, picked);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QVERIFY(open(user));
        QStringList listed, listedAfter;
        QVERIFY(AnaliseScene::pickThenTypeTodos(frm->cmbVendedor, frm->cxGrid2, QStringLiteral("CLIE"),
                                                picked, listed, listedAfter));
        QCOMPARE(listed, before);
        QCOMPARE(listedAfter, after);
        QVERIFY(s->f.errors.isEmpty());
    }

    // A name typed key by key, the first key starting a read: the last read loads the seller the
    // box completed.
    void typedNameLoadsItsSeller()
    {
        QVERIFY(open());
        frm->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frm));
        frm->cmbVendedor->setFocus();
        QTest::keyClicks(frm->cmbVendedor->lineEdit(), QStringLiteral("Bru"));
        QVERIFY(AnaliseScene::waitForReads());
        QCOMPARE(frm->cmbVendedor->currentText(), QStringLiteral("Bruno Araújo"));
        QCOMPARE(AnaliseScene::column(frm->cxGrid2, QStringLiteral("CLIE")), QStringList { "0000003" });
        QVERIFY(s->f.errors.isEmpty());
    }

    // The entries of one customer; a new seller choice goes back to "Detalhe" and empties them.
    void choosingASellerWhileSalesShowSwitchesToDetail()
    {
        QVERIFY(open());
        QVERIFY(AnaliseScene::choose(frm->cmbVendedor, QStringLiteral("Ana Beatriz")));
        QVERIFY(openEntries(QStringLiteral("0000001")));
        QCOMPARE(frm->PageControl1->currentIndex(), 1);
        QCOMPARE(frm->cxGrid1->rowCount(), 2);
        QCOMPARE(frm->cxGrid1->footerText(QStringLiteral("VALOR")), QStringLiteral("7,25"));

        QVERIFY(AnaliseScene::choose(frm->cmbVendedor, QStringLiteral("Bruno Araújo")));
        QCOMPARE(frm->PageControl1->currentIndex(), 0);
        QVERIFY(!DM->qryCreditosDetalhe->Active());
        QCOMPARE(frm->cxGrid1->rowCount(), 0);
        QCOMPARE(AnaliseScene::column(frm->cxGrid2, QStringLiteral("CLIE")), QStringList { "0000003" });
        // The entries then read with the new seller.
        QVERIFY(openEntries(QStringLiteral("0000003")));
        QCOMPARE(frm->cxGrid1->footerText(QStringLiteral("VALOR")), QStringLiteral("-40,00"));
    }

    void enteringSalesWithNoBalancesLoadsNothing()
    {
        QVERIFY(open());
        frm->PageControl1->setCurrentIndex(1);
        QCOMPARE(BackgroundTask::pending(), 0);
        QVERIFY(!DM->qryCreditosDetalhe->Active());
    }

    // The seller list is shared: closing this screen leaves it open for the portfolio.
    void closingCreditsKeepsThePortfolioWorking()
    {
        QVERIFY(s->login());
        carteira = new TFrmCarteira;
        carteira->show();
        frm = new TFrmCreditos;
        frm->show();
        frm->butSairClick();
        QTRY_VERIFY(!frm);
        QVERIFY(DM->qryListaVendedor->Active());
        QVERIFY(AnaliseScene::choose(carteira->cmbVendedor, QStringLiteral("Ana Beatriz")));
        QCOMPARE(AnaliseScene::column(carteira->cxGrid2, QStringLiteral("NUMERO")),
                 (QStringList { "0000001", "0000002" }));
        carteira->close();
        QTRY_VERIFY(!carteira);
        QVERIFY(!DM->qryListaVendedor->Active());
    }
};

CORV_CLIENT_TEST_MAIN(TestCreditos)
#include "tst_creditos.moc"
