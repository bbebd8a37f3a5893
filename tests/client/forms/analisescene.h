#pragma once

#include "client/data/u_DM.h"
#include "client/base/backgroundtask.h"
#include "client/forms/uFrmCRM.h"
#include "client/forms/uFrmCarteira.h"
#include "client/forms/uFrmCreditos.h"
#include "client/support/clientfixture.h"
#include "platform/grid/gridview.h"
#include "platform/ui/errorbox.h"

#include <QComboBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

// Rows of our own for the portfolio and credit screens: two sellers in the seller list, four
// customers (contacted or not, with or without purchases in the last 365 days), sales with
// items and store-credit entries, an administrator and a salesperson of "002".
//
//   customer  seller  contact  sales in 365 days  credit entries ("VL")
//   0000001   001     yes      2 (2 items each)   -5.25, -2.00 (balance 7.25)
//   0000002   001     no       1                  +10, -10 (balance 0)
//   0000003   002     yes      none (one in 2023) +40 (balance -40)
//   0000004   002     no       none               none
struct AnaliseScene
{
    ClientFixture f { schemaOnly() };
    QStringList errorBoxes;

    static TestDatabase::Options schemaOnly()
    {
        TestDatabase::Options options;
        options.demoData = false;
        return options;
    }

    AnaliseScene()
    {
        ErrorBox::setHook([this](const QString &text) { errorBoxes << text; });
        for (const auto &[num, nome] :
             { std::pair { "001", "Ana Beatriz" }, std::pair { "002", "Bruno Araújo" } })
            f.db.execute(QStringLiteral("insert into CADVEN (NUMERO, NOME, E_MAIL) values (?, ?, 'x@y')"),
                         { QString::fromLatin1(num), QString::fromUtf8(nome) });
        const struct
        {
            const char *numero, *nome, *vendedor;
        } customers[] = { { "0000001", "Maria José", "001" },
                          { "0000002", "João Lima", "001" },
                          { "0000003", "Luíza Gonçalves", "002" },
                          { "0000004", "Pedro Alves", "002" } };
        for (const auto &c : customers)
            f.db.execute(
                QStringLiteral("insert into CADCLI (NUMERO, NOME, VENDEDOR, CLASSE) values (?, ?, ?, '1')"),
                { QString::fromLatin1(c.numero), QString::fromUtf8(c.nome),
                  QString::fromLatin1(c.vendedor) });
        const QDateTime now = QDateTime::currentDateTime();
        contact(1, "0000001", "001", now.addDays(-2));
        contact(2, "0000003", "002", now.addDays(-5));

        sale(1, "0000001", "001", now.addDays(-10), 150.0, { -5.25, -2.00 });
        sale(2, "0000001", "001", now.addDays(-40), 90.0, {});
        sale(3, "0000002", "001", now.addDays(-20), 60.0, { 10.0, -10.0 });
        sale(4, "0000003", "002", QDateTime(QDate(2023, 6, 1), QTime(10, 0)), 80.0, { 40.0 });

        f.addUser(1, QStringLiteral("admin"), QVariant());
        f.addUser(2, QStringLiteral("vendedor"), QStringLiteral("002"));
        f.createDataModule();
    }

    ~AnaliseScene() { ErrorBox::setHook(nullptr); }

    void contact(int id, const char *cliente, const char *vendedor, const QDateTime &when)
    {
        f.db.execute(
            QStringLiteral("insert into CRM (IDCRM, CLIENTE, VENDEDOR, TIPO, VENCIMENTO, DATA_HORA) "
                           "values (?, ?, ?, 'W', current_date, ?)"),
            { QString::number(id), QString::fromLatin1(cliente), QString::fromLatin1(vendedor), when });
    }

    // A sale with two items and its credit entries.
    void sale(int controle, const char *cliente, const char *vend, const QDateTime &when, double valor,
              const QList<double> &credits)
    {
        f.db.execute(
            QStringLiteral(
                "insert into CADNOT (CONTROLE, CADNOT_IC, NOTA, DATA, HORA, VEND, CLIE, DESCONTO, "
                "PECV, PECT, VALO, FRETE, LOJA) values (?, 1, ?, ?, '10:00', ?, ?, 0, 2, 0, ?, 0, '01')"),
            { controle, QStringLiteral("%1").arg(controle, 6, 10, QLatin1Char('0')), when,
              QString::fromLatin1(vend), QString::fromLatin1(cliente), valor });
        for (int item = 1; item <= 2; ++item)
            f.db.execute(QStringLiteral(
                             "insert into CADINT (CONTROLE, CADINT_IC, ITEM, COD, CODI, DESCRICAO, PREC, "
                             "QTDADE, VARIACAO, VDTR, TAMANHO) values (?, 1, ?, '0001', ?, ?, ?, 1, 'Azul', "
                             "'V', 'M')"),
                         { controle, item, QStringLiteral("000101%1").arg(item, 2, 10, QLatin1Char('0')),
                           QStringLiteral("Peça %1").arg(item), valor / 2 });
        int k = 0;
        for (double v : credits)
            f.db.execute(
                QStringLiteral("insert into DESDOBRAVD (CONTROLE, DESDOBRAVD_IC, TIPO, VALOR, NOTA, NDOC, "
                               "VENC) values (?, 1, 'VL', ?, ?, ?, ?)"),
                { controle, v, QString::number(controle), QStringLiteral("VL%1-%2").arg(controle).arg(++k),
                  when });
    }


    bool login(const QString &nome = QStringLiteral("admin")) { return f.login(nome, QStringLiteral("pw")); }

    static bool waitForReads()
    {
        QDeadlineTimer deadline(30000);
        while (BackgroundTask::pending() > 0 && !deadline.hasExpired())
            QTest::qWait(5);
        QCoreApplication::processEvents();
        return BackgroundTask::pending() == 0;
    }

    // Lets the steps queued by the last user action run, and the reads they start end.
    static bool settle()
    {
        for (int quiet = 0; quiet < 3;) {
            QTest::qWait(20);
            if (!waitForReads())
                return false;
            quiet = BackgroundTask::pending() == 0 ? quiet + 1 : 0;
        }
        return true;
    }

    // One of the three screens over the shared seller list, opened and shown as the ribbon does:
    // its seller choice and its first list, with the field that names a row of it.
    struct SellerScreen
    {
        QPointer<QWidget> window;
        SellerChoice *choice = nullptr;
        GridView *list = nullptr;
        QString field;
    };
    static SellerScreen openSellerScreen(const QString &name)
    {
        SellerScreen screen;
        if (name == QLatin1String("CRM")) {
            auto crm = new TfrmCRM;
            screen = { crm, crm->cmbVendedor, crm->cxGrid2, QStringLiteral("CLIENTE") };
        } else if (name == QLatin1String("Carteira")) {
            auto carteira = new TFrmCarteira;
            screen = { carteira, carteira->cmbVendedor, carteira->cxGrid2, QStringLiteral("NUMERO") };
        } else {
            auto creditos = new TFrmCreditos;
            screen = { creditos, creditos->cmbVendedor, creditos->cxGrid2, QStringLiteral("CLIE") };
        }
        screen.window->resize(1200, 700);
        screen.window->show();
        return screen;
    }

    // Chooses an item of the seller choice as the user does, and waits for the read.
    static bool choose(QComboBox *box, const QString &text)
    {
        const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0)
            return false;
        box->setCurrentIndex(index);
        return waitForReads();
    }

    // Types the text key by key, letters outside ASCII ("ú") too.
    static void typeText(QWidget *widget, const QString &text)
    {
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }

    // Picks a seller, then types "Todos" over it and presses Enter, as the user does, waiting
    // for the reads: the field's values the view lists after the pick and at the end.
    static bool pickThenTypeTodos(QComboBox *box, const GridView *view, const QString &field,
                                  const QString &picked, QStringList &before, QStringList &after)
    {
        if (!choose(box, picked))
            return false;
        before = column(view, field);
        box->window()->activateWindow();
        if (!QTest::qWaitForWindowActive(box->window()))
            return false;
        box->setFocus();
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), QStringLiteral("Todos"));
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        if (!waitForReads() || box->currentText() != QLatin1String("Todos"))
            return false;
        after = column(view, field);
        return true;
    }

    static QStringList items(const QComboBox *box)
    {
        QStringList list;
        for (int i = 0; i < box->count(); ++i)
            list << box->itemText(i);
        return list;
    }

    // A column's values of every row shown, sorted.
    static QStringList column(const GridView *view, const QString &field)
    {
        QStringList values;
        for (int row : view->gridModel()->shownRows())
            values << view->gridModel()->fieldValue(row, field).toString();
        values.sort();
        return values;
    }

    // The server's count of multi-statement reads so far.
    int multireads() const { return int(f.server.log().count(QStringLiteral("op=multiread"))); }
};
