#include "analisescene.h"

#include "client/base/sellerlist.h"
#include "client/base/u_frmLoading.h"
#include "client/forms/uFrmCarteira.h"
#include "client/support/clienttestmain.h"
#include "platform/grid/gridlevel.h"

#include <QAbstractItemView>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>

// Records what the desktop was asked to open instead of starting a program.
class OpenRecorder : public QObject
{
    Q_OBJECT
public:
    QStringList opened;

public slots:
    void open(const QUrl &url) { opened << url.toLocalFile(); }
};

// Stands between the client and the data server: a request that comes while it holds waits in
// it unanswered until release(), and from then on every byte passes both ways. A hold lasts at
// most its limit: then the held connections are dropped, so the client's read fails instead of
// waiting for ever.
class HoldingRelay : public QObject
{
public:
    explicit HoldingRelay(quint16 serverPort)
        : m_serverPort(serverPort)
    {
        m_listener.listen(QHostAddress::LocalHost);
        connect(&m_listener, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_listener.nextPendingConnection())
                accept(client);
        });
        m_limit.setSingleShot(true);
        connect(&m_limit, &QTimer::timeout, this, [this] {
            m_dropped = !m_held.isEmpty();
            for (QTcpSocket *client : std::exchange(m_held, {}).keys())
                client->abort();
        });
    }

    quint16 port() const { return m_listener.serverPort(); }
    void hold(int limitMs)
    {
        m_holding = true;
        m_limit.start(limitMs);
    }
    void release()
    {
        m_holding = false;
        m_limit.stop();
        const QHash<QTcpSocket *, QByteArray> held = std::exchange(m_held, {});
        for (auto it = held.begin(); it != held.end(); ++it)
            pass(it.key(), it.value());
    }
    // Held connections that have sent their request, or part of it.
    int heldRequests() const
    {
        return int(
            std::count_if(m_held.begin(), m_held.end(), [](const QByteArray &b) { return !b.isEmpty(); }));
    }
    bool droppedHeld() const { return m_dropped; }

private:
    void accept(QTcpSocket *client)
    {
        client->setParent(this);
        if (!m_holding) {
            pass(client, {});
            return;
        }
        m_held.insert(client, {});
        connect(client, &QTcpSocket::readyRead, this, [this, client] {
            if (m_held.contains(client))
                m_held[client] += client->readAll();
        });
    }
    // Joins the client to a connection of its own to the server, sent first what came meanwhile.
    void pass(QTcpSocket *client, const QByteArray &sent)
    {
        client->disconnect(this);
        auto server = new QTcpSocket(this);
        connect(server, &QTcpSocket::connected, this,
                [client, server, sent] { server->write(sent + client->readAll()); });
        connect(client, &QTcpSocket::readyRead, this, [client, server] {
            if (server->state() == QAbstractSocket::ConnectedState)
                server->write(client->readAll());
        });
        connect(server, &QTcpSocket::readyRead, this, [client, server] { client->write(server->readAll()); });
        connect(server, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        connect(client, &QTcpSocket::disconnected, server, &QTcpSocket::disconnectFromHost);
        server->connectToHost(QHostAddress::LocalHost, m_serverPort);
    }

    QTcpServer m_listener;
    QTimer m_limit;
    quint16 m_serverPort = 0;
    bool m_holding = false;
    bool m_dropped = false;
    QHash<QTcpSocket *, QByteArray> m_held; // what each held connection has sent
};

// The portfolio screen against the real data server.
class TestCarteira : public QObject
{
    Q_OBJECT

    std::unique_ptr<AnaliseScene> s;
    QPointer<TFrmCarteira> frm;
    QPointer<QWidget> screen; // another screen over the seller list

    TFrmCarteira *open(const QString &user = QStringLiteral("admin"))
    {
        if (!s->login(user))
            return nullptr;
        frm = new TFrmCarteira;
        frm->resize(1200, 700);
        frm->show();
        return frm;
    }

    int rowOf(const QString &numero) const
    {
        for (int row : frm->cxGrid2->gridModel()->shownRows())
            if (frm->cxGrid2->gridModel()->fieldValue(row, QStringLiteral("NUMERO")).toString() == numero)
                return row;
        return -1;
    }

    // Focuses a customer and double-clicks it, as the grid does.
    bool openSales(const QString &numero)
    {
        const int row = rowOf(numero);
        if (row < 0 || !frm->cxGrid2->onCellDblClick)
            return false;
        frm->cxGrid2->setFocusedSourceRow(row);
        frm->cxGrid2->onCellDblClick(row, nullptr);
        return AnaliseScene::waitForReads();
    }

private slots:
    void init() { s = std::make_unique<AnaliseScene>(); }
    void cleanup()
    {
        // A test that failed with a read still running: it ends before anything goes (the
        // program's end would otherwise wait for it while it waits for the program).
        AnaliseScene::waitForReads();
        for (QWidget *w : { static_cast<QWidget *>(frm.data()), screen.data() })
            if (w)
                w->close();
        QCoreApplication::processEvents();
        delete frm;
        delete screen;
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
        QCOMPARE(frm->windowTitle(), QStringLiteral("Carteira"));
        QCOMPARE(AnaliseScene::items(frm->cmbVendedor), expected);
        // Nothing chosen, nothing loaded, "Detalhe" in front.
        QCOMPARE(frm->cmbVendedor->currentIndex(), -1);
        QCOMPARE(frm->cmbVendedor->currentText(), QString());
        QCOMPARE(BackgroundTask::pending(), 0);
        QVERIFY(!DM->qryCarteira->Active());
        QCOMPARE(frm->PageControl1->currentIndex(), 0);
        QCOMPARE(frm->cxGrid2->rowCount(), 0);
        QCOMPARE(frm->cxGrid2->emptyText(), QStringLiteral("Não há dados"));
    }

    void choosingASellerLoadsItsCustomers_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("customers");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("total");
        QTest::newRow("Todos") << "Todos" << QStringList { "0000001", "0000002", "0000003", "0000004" }
                               << "04 registros"
                               << "300,00";
        QTest::newRow("one seller") << "Bruno Araújo" << QStringList { "0000003", "0000004" }
                                    << "02 registros"
                                    << "";
    }
    void choosingASellerLoadsItsCustomers()
    {
        QFETCH(QString, choice);
        QFETCH(QStringList, customers);
        QFETCH(QString, count);
        QFETCH(QString, total);
        QVERIFY(open());
        QVERIFY(AnaliseScene::choose(frm->cmbVendedor, choice));
        QCOMPARE(AnaliseScene::column(frm->cxGrid2, QStringLiteral("NUMERO")), customers);
        QCOMPARE(frm->cxGrid2->footerText(QStringLiteral("NOME")), count);
        if (!total.isEmpty())
            QCOMPARE(frm->cxGrid2->footerText(QStringLiteral("TOTAL")), total);
        QVERIFY(s->f.errors.isEmpty());
        QCOMPARE(frm->cxGrid2->dataSource(), frm->dsCarteira);
        QVERIFY(frm->cxGrid2->onCellDblClick);
        QVERIFY(!frmLoading);
    }

    // A typed text that is not exactly a seller's name loads nothing: the grid keeps its rows.
    void aNameNotExactlyASellersLoadsNothing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("other case") << "bruno araújo";
        QTest::newRow("part of the name") << "Bruno";
        QTest::newRow("trailing blank") << "Bruno Araújo ";
    }
    void aNameNotExactlyASellersLoadsNothing()
    {
        QFETCH(QString, typed);
        QVERIFY(open());
        QVERIFY(AnaliseScene::choose(frm->cmbVendedor, QStringLiteral("Ana Beatriz")));
        const QStringList before = AnaliseScene::column(frm->cxGrid2, QStringLiteral("NUMERO"));
        QCOMPARE(before, (QStringList { "0000001", "0000002" }));
        const QString reads = s->f.server.log();
        frm->cmbVendedor->setEditText(typed);
        QVERIFY(AnaliseScene::waitForReads());
        QCOMPARE(AnaliseScene::column(frm->cxGrid2, QStringLiteral("NUMERO")), before);
        QCOMPARE(s->f.server.log().count(QStringLiteral("op=read")), reads.count(QStringLiteral("op=read")));
        QVERIFY(s->f.errors.isEmpty());
        QVERIFY(!frmLoading);
    }

    // "Todos" typed over the seller picked first, then Enter: every seller's customers for a
    // user without a seller code; for a salesperson a name of no seller, which loads nothing.
    void typedTodosOverAPickedSeller_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("no seller code: every seller")
            << "admin"
            << "Ana Beatriz" << QStringList { "0000001", "0000002" }
            << QStringList { "0000001", "0000002", "0000003", "0000004" };
        QTest::newRow("salesperson: own customers stay")
            << "vendedor"
            << "Bruno Araújo" << QStringList { "0000003", "0000004" } << QStringList { "0000003", "0000004" };
    }
    void typedTodosOverAPickedSeller()
    {
        QFETCH(QString, user);
        QFETCH(QString, picked);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QVERIFY(open(user));
        QStringList listed, listedAfter;
        QVERIFY(AnaliseScene::pickThenTypeTodos(frm->cmbVendedor, frm->cxGrid2, QStringLiteral("NUMERO"),
                                                picked, listed, listedAfter));
        QCOMPARE(listed, before);
        QCOMPARE(listedAfter, after);
        QVERIFY(s->f.errors.isEmpty());
    }

    // Choices made while a read runs (a typed name changes the choice at each key) wait for it:
    // never two reads on the shared queries at once, the newest choice is read once after it, and
    // no overlay is left over.
    void choicesWhileAReadRunsWaitForIt()
    {
        QVERIFY(open());
        // The server logs a read just after answering it: wait until the seller list's is there.
        QString log;
        for (int i = 0; i < 50 && log != s->f.server.log(); ++i) {
            log = s->f.server.log();
            QTest::qWait(100);
        }
        const auto readsSince = [&] {
            return s->f.server.log().count(QStringLiteral("op=read")) - log.count(QStringLiteral("op=read"));
        };
        QComboBox *box = frm->cmbVendedor;
        box->setCurrentIndex(box->findText(QStringLiteral("Ana Beatriz")));
        box->setCurrentIndex(box->findText(QStringLiteral("Todos")));
        box->setCurrentIndex(box->findText(QStringLiteral("Bruno Araújo")));
        QVERIFY(AnaliseScene::waitForReads());
        QCOMPARE(AnaliseScene::column(frm->cxGrid2, QStringLiteral("NUMERO")),
                 (QStringList { "0000003", "0000004" }));
        QTRY_COMPARE(readsSince(), 2);
        QTest::qWait(200);
        QCOMPARE(readsSince(), 2);
        QTRY_COMPARE(frm->findChildren<TfrmLoading *>().size(), 0);
        QVERIFY(!frmLoading);
        QCOMPARE(frm->cxGrid2->dataSource(), frm->dsCarteira);
        QVERIFY(frm->cxGrid2->onCellDblClick);
        QVERIFY(s->f.errors.isEmpty());
    }

    // A name typed key by key while a read runs: the box completes it, and the read that runs
    // last loads the seller the box shows at its end.
    void typedNameLoadsItsSeller()
    {
        QVERIFY(open());
        QComboBox *box = frm->cmbVendedor;
        frm->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frm));
        box->setFocus();
        // The first key completes the name and starts a read; the next ones come while it runs.
        QTest::keyClicks(box->lineEdit(), QStringLiteral("Ana"));
        QVERIFY(AnaliseScene::waitForReads());
        QCOMPARE(box->currentText(), QStringLiteral("Ana Beatriz"));
        QCOMPARE(AnaliseScene::column(frm->cxGrid2, QStringLiteral("NUMERO")),
                 (QStringList { "0000001", "0000002" }));

        // Typed over a seller picked before, while that seller's read runs.
        box->setCurrentIndex(box->findText(QStringLiteral("Todos")));
        QVERIFY(BackgroundTask::pending() > 0);
        // The keys stay with the box, as under a window manager that keeps the overlay from
        // taking the focus.
        frm->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frm));
        box->setFocus();
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), QStringLiteral("Bru"));
        QVERIFY(AnaliseScene::waitForReads());
        QCOMPARE(box->currentText(), QStringLiteral("Bruno Araújo"));
        QCOMPARE(AnaliseScene::column(frm->cxGrid2, QStringLiteral("NUMERO")),
                 (QStringList { "0000003", "0000004" }));
        QVERIFY(s->f.errors.isEmpty());
    }

    // A read that fails leaves the portfolio empty; picking the seller shown from the list again
    // (a salesperson has only that one) loads it once the server is back. A pick of another
    // seller loads once.
    void pickingTheShownSellerAgainLoadsAgain()
    {
        QVERIFY(open(QStringLiteral("vendedor")));
        QComboBox *box = frm->cmbVendedor;
        QCOMPARE(AnaliseScene::items(box), QStringList { QStringLiteral("Bruno Araújo") });
        const auto pick = [&box](int index) {
            box->setCurrentIndex(index);
            emit box->activated(index);
            return AnaliseScene::waitForReads();
        };
        s->f.server.stop();
        QVERIFY(pick(0));
        QCOMPARE(s->f.errors.size(), 1);
        QCOMPARE(s->f.errors[0].first, QStringLiteral("Erro"));
        QCOMPARE(frm->cxGrid2->rowCount(), 0);
        s->f.server.start();
        DM->DwConexao.setPoolerPort(s->f.server.port());
        QVERIFY(pick(0));
        QCOMPARE(AnaliseScene::column(frm->cxGrid2, QStringLiteral("NUMERO")),
                 (QStringList { "0000003", "0000004" }));
        QCOMPARE(s->f.errors.size(), 1);

        // Another seller, picked from the list: one read.
        frm->close();
        QVERIFY(open());
        box = frm->cmbVendedor;
        QVERIFY(pick(box->findText(QStringLiteral("Ana Beatriz"))));
        QString log;
        for (int i = 0; i < 50 && log != s->f.server.log(); ++i) {
            log = s->f.server.log();
            QTest::qWait(100);
        }
        QVERIFY(pick(box->findText(QStringLiteral("Bruno Araújo"))));
        QTRY_COMPARE(
            s->f.server.log().count(QStringLiteral("op=read")) - log.count(QStringLiteral("op=read")), 1);
        QTest::qWait(200);
        QCOMPARE(s->f.server.log().count(QStringLiteral("op=read")) - log.count(QStringLiteral("op=read")),
                 1);
    }

    // A screen opened while the data server is down says it could not read the sellers. Each use
    // of its seller choice then reads them again: while the server is still down it says why
    // again, once per use; once the server is back the choice loads, the box offering what it
    // offers to that user. Uses: an item picked; the box opened, then the name picked from it (a
    // salesperson's box is empty until then); the name typed, then Enter.
    void sellersReadAgainWhenTheChoiceIsUsed_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("use");
        QTest::addColumn<QStringList>("rows");
        const struct
        {
            const char *screen;
            QStringList every, own; // the list's rows for "Todos" and for seller 002
        } screens[]
            = { { "CRM", { "0000001", "0000003" }, { "0000003" } },
                { "Carteira", { "0000001", "0000002", "0000003", "0000004" }, { "0000003", "0000004" } },
                { "Creditos", { "0000001", "0000003" }, { "0000003" } } };
        for (const auto &sc : screens) {
            const QString name = QString::fromLatin1(sc.screen);
            QTest::addRow("%s, admin picks Todos", sc.screen) << name << "admin"
                                                              << "pick" << sc.every;
            QTest::addRow("%s, admin types Todos, Enter", sc.screen) << name << "admin"
                                                                     << "type" << sc.every;
            QTest::addRow("%s, salesperson opens the box", sc.screen) << name << "vendedor"
                                                                      << "open" << sc.own;
            QTest::addRow("%s, salesperson types the name, Enter", sc.screen) << name << "vendedor"
                                                                              << "type" << sc.own;
        }
    }
    void sellersReadAgainWhenTheChoiceIsUsed()
    {
        QFETCH(QString, screen);
        QFETCH(QString, user);
        QFETCH(QString, use);
        QFETCH(QStringList, rows);
        const bool admin = user == QLatin1String("admin");
        const QString name = admin ? QStringLiteral("Todos") : QStringLiteral("Bruno Araújo");
        const auto unread = [](const QPair<QString, QString> &error) {
            return error.first == QLatin1String("Erro")
                && error.second.startsWith(QStringLiteral("Erro ao buscar vendedores : Socket Error # 111"));
        };
        QVERIFY(s->login(user));
        s->f.server.stop();
        const AnaliseScene::SellerScreen opened = AnaliseScene::openSellerScreen(screen);
        this->screen = opened.window;
        SellerChoice *box = opened.choice;
        QCOMPARE(s->f.errors.size(), 1);
        QVERIFY2(unread(s->f.errors[0]), qPrintable(s->f.errors[0].second));
        QCOMPARE(AnaliseScene::items(box), admin ? QStringList { "Todos" } : QStringList());

        const auto useChoice = [&] {
            if (use == QLatin1String("open")) {
                box->showPopup();
                if (!box->view()->isVisible())
                    return AnaliseScene::settle();
            } else if (use == QLatin1String("type")) {
                box->window()->activateWindow();
                if (!QTest::qWaitForWindowActive(box->window()))
                    return false;
                box->setFocus();
                box->lineEdit()->selectAll();
                AnaliseScene::typeText(box->lineEdit(), name);
                QTest::keyClick(box->lineEdit(), Qt::Key_Return);
                return AnaliseScene::settle();
            }
            const int index = box->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (index >= 0) {
                box->setCurrentIndex(index);
                emit box->activated(index);
            }
            box->hidePopup();
            return AnaliseScene::settle();
        };
        // Still down: the use says why, once, and loads nothing.
        QVERIFY(useChoice());
        QCOMPARE(s->f.errors.size(), 2);
        QVERIFY2(unread(s->f.errors[1]), qPrintable(s->f.errors[1].second));
        QCOMPARE(opened.list->rowCount(), 0);

        s->f.server.start();
        DM->DwConexao.setPoolerPort(s->f.server.port());
        QVERIFY(useChoice());
        QCOMPARE(box->currentText(), name);
        QCOMPARE(AnaliseScene::column(opened.list, opened.field), rows);
        const QStringList offered
            = admin ? QStringList { "Todos", "Ana Beatriz", "Bruno Araújo" } : QStringList { "Bruno Araújo" };
        QCOMPARE(AnaliseScene::items(box), offered);
        QCOMPARE(s->f.errors.size(), 2);
    }

    void rowColourRule_data()
    {
        QTest::addColumn<QString>("numero");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QColor>("expected"); // invalid: the selection's own colour is kept
        QTest::newRow("never contacted, bought") << "0000002" << false << QColor(255, 0, 0);
        QTest::newRow("never contacted, no purchase") << "0000004" << false << QColor(255, 0, 0);
        QTest::newRow("contacted with purchases") << "0000001" << false << QColor(0, 0, 255);
        QTest::newRow("contacted without purchases") << "0000003" << false << QColor(0, 0, 0);
        QTest::newRow("selected row") << "0000002" << true << QColor();
    }
    void rowColourRule()
    {
        QFETCH(QString, numero);
        QFETCH(bool, selected);
        QFETCH(QColor, expected);
        QVERIFY(open());
        QVERIFY(AnaliseScene::choose(frm->cmbVendedor, QStringLiteral("Todos")));
        const int row = rowOf(numero);
        QVERIFY(row >= 0);
        for (GridColumn *column : frm->cxGrid2->columns()) {
            GridCellDraw cell;
            cell.model = frm->cxGrid2->gridModel();
            cell.sourceRow = row;
            cell.column = column;
            cell.selected = selected;
            frm->cxGrid2->onCustomDrawCell(cell);
            QCOMPARE(cell.textColor, expected);
        }
    }

    // A double-click reads the customer's sales once and shows them with their items.
    void doubleClickShowsTheSalesOnce()
    {
        QVERIFY(open());
        QVERIFY(AnaliseScene::choose(frm->cmbVendedor, QStringLiteral("Todos")));
        const int before = s->multireads();
        QVERIFY(openSales(QStringLiteral("0000001")));
        QCOMPARE(s->multireads(), before + 1);
        QCOMPARE(frm->PageControl1->currentIndex(), 1);
        QCOMPARE(AnaliseScene::column(frm->cxGrid1, QStringLiteral("NOTA")),
                 (QStringList { "000001", "000002" }));
        QCOMPARE(frm->cxGrid1->footerText(QStringLiteral("VALO")), QStringLiteral("240,00"));
        QCOMPARE(frm->cxGrid1->dataSource(), DM->dsCADNOT);
        QCOMPARE(frm->cxGrid1Level2->dataSource(), DM->dsCADINT);
        // Each sale lists its own two items.
        const int first = frm->cxGrid1->gridModel()->shownRows().front();
        QVERIFY(frm->cxGrid1->hasDetailButton(first));
        frm->cxGrid1->setDetailExpanded(first, true);
        GridView *items = frm->cxGrid1->detailView(first);
        QVERIFY(items);
        QCOMPARE(items->rowCount(), 2);

        // Entering "Vendas" again reads the same customer again.
        frm->PageControl1->setCurrentIndex(0);
        QCOMPARE(BackgroundTask::pending(), 0);
        frm->PageControl1->setCurrentIndex(1);
        QVERIFY(AnaliseScene::waitForReads());
        QCOMPARE(s->multireads(), before + 2);
        QCOMPARE(frm->cxGrid1->rowCount(), 2);
    }

    void customerWithoutSalesShowsNoData()
    {
        QVERIFY(open());
        QVERIFY(AnaliseScene::choose(frm->cmbVendedor, QStringLiteral("Bruno Araújo")));
        QVERIFY(openSales(QStringLiteral("0000003"))); // its only sale is older than 365 days
        QCOMPARE(frm->PageControl1->currentIndex(), 1);
        QCOMPARE(frm->cxGrid1->rowCount(), 0);
        QCOMPARE(frm->cxGrid1->emptyText(), QStringLiteral("Não há dados"));
        QVERIFY(s->f.errors.isEmpty());
    }

    // A sale made today at 10:00 is one of the row's tickets and is listed with the others: the
    // period ends with the end of today, not at its first instant.
    void todaysSaleIsListedAsTheRowCountsIt()
    {
        s->sale(5, "0000002", "001", QDateTime(QDate::currentDate(), QTime(10, 0)), 35.0, {});
        QVERIFY(open());
        QVERIFY(AnaliseScene::choose(frm->cmbVendedor, QStringLiteral("Ana Beatriz")));
        const int row = rowOf(QStringLiteral("0000002"));
        QVERIFY(row >= 0);
        QCOMPARE(frm->cxGrid2->gridModel()->fieldValue(row, QStringLiteral("TICKETS")).toInt(), 2);
        QVERIFY(openSales(QStringLiteral("0000002")));
        QCOMPARE(AnaliseScene::column(frm->cxGrid1, QStringLiteral("NOTA")),
                 (QStringList { "000003", "000005" }));
        QCOMPARE(frm->cxGrid1->footerText(QStringLiteral("VALO")), QStringLiteral("95,00"));
        // The sale's items come with it.
        QCOMPARE(DM->qryCADINT->RecordCount(), 4);
    }

    void enteringSalesWithAnEmptyPortfolioLoadsNothing()
    {
        QVERIFY(open());
        const int before = s->multireads();
        frm->PageControl1->setCurrentIndex(1);
        QCOMPARE(BackgroundTask::pending(), 0);
        QCOMPARE(s->multireads(), before);
        QVERIFY(!frmLoading);
    }

    // The sales are the data module's: closing the screen keeps them for the next one.
    void salesSurviveClosingAndReopening()
    {
        QVERIFY(open());
        QVERIFY(AnaliseScene::choose(frm->cmbVendedor, QStringLiteral("Todos")));
        QVERIFY(openSales(QStringLiteral("0000002")));
        frm->butSairClick();
        QTRY_VERIFY(!frm);
        QVERIFY(!DM->qryCarteira->Active());
        QVERIFY(!DM->qryListaVendedor->Active());

        frm = new TFrmCarteira;
        frm->show();
        QCOMPARE(frm->cxGrid2->rowCount(), 0);
        frm->PageControl1->setCurrentIndex(1);
        QCOMPARE(AnaliseScene::column(frm->cxGrid1, QStringLiteral("NOTA")), QStringList { "000003" });
    }

    // Closing the screen while its read waits for the server (Esc, or "Trocar Usuario"): the
    // read ends before the screen goes, so it leaves nothing for the next screen to list.
    void closingWhileAReadRunsLeavesNothingBehind()
    {
        QVERIFY(open());
        HoldingRelay relay(s->f.server.port());
        QVERIFY(relay.port() != 0);
        DM->DwConexao.setPoolerPort(relay.port());
        relay.hold(60000);
        frm->cmbVendedor->setCurrentIndex(frm->cmbVendedor->findText(QStringLiteral("Todos")));
        QCOMPARE(BackgroundTask::pending(), 1);
        // The read has reached the relay and gets no answer while the relay holds it.
        QTRY_VERIFY_WITH_TIMEOUT(relay.heldRequests() > 0, 30000);

        // A queued call runs in the first event loop from here on: the close's own wait for the
        // read, or, were the close not to wait, the wait below, once the screen has gone.
        bool releasedWhileClosing = false;
        QMetaObject::invokeMethod(
            &relay,
            [&] {
                releasedWhileClosing = frm && frm->isVisible();
                relay.release();
            },
            Qt::QueuedConnection);
        // A close that never ended would otherwise hold the test until ctest's limit.
        QTimer endless;
        endless.setSingleShot(true);
        connect(&endless, &QTimer::timeout, [this] {
            s->f.server.kill(); // no server left behind by the abort
            qFatal("the screen's close did not end within 60 s");
        });
        endless.start(60000);
        frm->close();
        endless.stop();
        QVERIFY(releasedWhileClosing);
        QVERIFY(AnaliseScene::waitForReads());
        QTRY_VERIFY(!frm);
        QVERIFY(!DM->qryCarteira->Active());
        QVERIFY(!relay.droppedHeld());

        DM->DwConexao.setPoolerPort(s->f.server.port());
        frm = new TFrmCarteira;
        frm->show();
        QCOMPARE(frm->cxGrid2->rowCount(), 0);
        QVERIFY(s->f.errors.isEmpty());
    }

    // A failed sales request is reported over the overlay, which then goes; the grids come back.
    void failingSalesRequestIsReported()
    {
        s->f.db.execute(QStringLiteral("drop table CADINT"));
        QVERIFY(open());
        QVERIFY(AnaliseScene::choose(frm->cmbVendedor, QStringLiteral("Todos")));
        bool overlayUp = false;
        QObject::connect(DM, &TDM::errorShown, frm,
                         [&] { overlayUp = frmLoading && frmLoading->isVisible(); });
        QVERIFY(openSales(QStringLiteral("0000001")));
        QCOMPARE(s->f.errors.size(), 1);
        QCOMPARE(s->f.errors[0].first, QStringLiteral("Erro ao conectar na NUVEM"));
        QVERIFY2(s->f.errors[0].second.startsWith(
                     QStringLiteral("Aguarde alguns instantes e tente novamente.\r\nERRO : ")),
                 qPrintable(s->f.errors[0].second));
        QVERIFY2(s->f.errors[0].second.contains(QStringLiteral("CADINT")), qPrintable(s->f.errors[0].second));
        QVERIFY(overlayUp);
        QVERIFY(!frmLoading);
        QCOMPARE(frm->cxGrid1->dataSource(), DM->dsCADNOT);
        QCOMPARE(frm->cxGrid2->dataSource(), frm->dsCarteira);
        QVERIFY(frm->cxGrid2->onCellDblClick);
        QCOMPARE(frm->cxGrid2->rowCount(), 4);
    }

    // "F9 | Exportar" writes the portfolio grid even while "Vendas" is in front, and opens it.
    void exportWritesThePortfolioFromEitherPage()
    {
        QTemporaryDir dir;
        OpenRecorder recorder;
        QDesktopServices::setUrlHandler("file", &recorder, "open");
        QVERIFY(open());
        QVERIFY(AnaliseScene::choose(frm->cmbVendedor, QStringLiteral("Ana Beatriz")));
        QVERIFY(openSales(QStringLiteral("0000001")));
        QCOMPARE(frm->PageControl1->currentIndex(), 1);
        const QString file = dir.filePath(QStringLiteral("carteira.txt"));
        s->f.answerer.onDialog = [&](QWidget *w) {
            auto dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog)
                return;
            auto types = dialog->findChild<QComboBox *>("fileTypeCombo");
            types->setCurrentIndex(2);
            emit types->activated(2);
            emit types->textActivated(types->itemText(2));
            dialog->findChild<QLineEdit *>("fileNameEdit")->setText(file);
            static_cast<QDialog *>(dialog)->accept();
        };
        frm->butExportar->click();
        s->f.answerer.onDialog = nullptr;
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(recorder.opened, QStringList { file });
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(written.readAll());
        QVERIFY2(text.contains(QStringLiteral("João Lima")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("último CRM")));
        QVERIFY(!text.contains(QStringLiteral("Peças V")));
    }
};

CORV_CLIENT_TEST_MAIN(TestCarteira)
#include "tst_carteira.moc"
