#include "client/data/u_DM.h"
#include "client/base/sellerlist.h"
#include "client/support/clientfixture.h"
#include "client/support/clienttestmain.h"

#include <QComboBox>
#include <QObject>
#include <QTest>

#include <memory>

namespace {

TestDatabase::Options schemaOnly()
{
    TestDatabase::Options options;
    options.demoData = false;
    return options;
}

QStringList items(const QComboBox &box)
{
    QStringList list;
    for (int i = 0; i < box.count(); ++i)
        list << box.itemText(i);
    return list;
}

} // namespace

// The seller choice of the CRM, portfolio and credit screens, on a database of our own rows:
// two sellers with contacts and an e-mail, one without an e-mail, one without contacts.
class TestSellerList : public QObject
{
    Q_OBJECT

    std::unique_ptr<ClientFixture> f;


private slots:
    void init()
    {
        f = std::make_unique<ClientFixture>(schemaOnly());
        const char *sellers[][3] = { { "001", "Ana Beatriz", "a@x" },
                                     { "002", "Bruno Araújo", "b@x" },
                                     { "003", "Carla Sem Email", nullptr },
                                     { "004", "Davi Sem Contato", "d@x" } };
        for (const auto &s : sellers)
            f->db.execute(QStringLiteral("insert into CADVEN (NUMERO, NOME, E_MAIL) values (?, ?, ?)"),
                          { s[0], QString::fromUtf8(s[1]), s[2] ? QVariant(s[2]) : QVariant() });
        int id = 0;
        for (const char *vend : { "001", "001", "002", "003" })
            f->db.execute(QStringLiteral("insert into CRM (IDCRM, CLIENTE, VENDEDOR, TIPO, VENCIMENTO) "
                                         "values (?, '0000001', ?, 'W', current_date)"),
                          { QString::number(++id), vend });
        f->addUser(1, QStringLiteral("admin"), QVariant());
        f->addUser(2, QStringLiteral("vendedor"), QStringLiteral("002"));
        f->addUser(3, QStringLiteral("brancos"), QStringLiteral("   "));
        f->createDataModule();
    }

    void cleanup()
    {
        QObject a;
        SellerList::release(&a); // closes the list whatever a case left
        f.reset();
    }

    void choiceFollowsTheUsersSellerCode_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no code: Todos, then by name")
            << "admin" << QStringList { "Todos", "Ana Beatriz", "Bruno Araújo" };
        QTest::newRow("blanks count as no code")
            << "brancos" << QStringList { "Todos", "Ana Beatriz", "Bruno Araújo" };
        QTest::newRow("a seller sees only himself") << "vendedor" << QStringList { "Bruno Araújo" };
    }
    void choiceFollowsTheUsersSellerCode()
    {
        QFETCH(QString, user);
        QFETCH(QStringList, expected);
        QVERIFY(f->login(user, QStringLiteral("pw")));
        QObject screen;
        QComboBox box;
        SellerList::fill(&screen, &box);
        QCOMPARE(items(box), expected);
        SellerList::release(&screen);
    }

    void aUserWithoutCodeAfterASellerSeesEverySeller()
    {
        QObject screen;
        QComboBox box;
        QVERIFY(f->login(QStringLiteral("vendedor"), QStringLiteral("pw")));
        SellerList::fill(&screen, &box);
        QCOMPARE(items(box), QStringList { "Bruno Araújo" });
        SellerList::release(&screen);

        QVERIFY(f->login(QStringLiteral("admin"), QStringLiteral("pw")));
        SellerList::fill(&screen, &box);
        QCOMPARE(items(box), (QStringList { "Todos", "Ana Beatriz", "Bruno Araújo" }));
        SellerList::release(&screen);
    }

    // "Todos" means every seller only for a user who is offered it; to a salesperson it is a
    // name like any other, and none of the list's.
    void valueOfTheChosenText_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // "-" for nothing
        QTest::newRow("Todos") << "admin" << 0 << "Todos"
                               << "%";
        QTest::newRow("blanks count as no code: Todos") << "brancos" << 0 << "Todos"
                                                        << "%";
        QTest::newRow("exact name") << "admin" << 2 << "Bruno Araújo"
                                    << "002";
        QTest::newRow("other case") << "admin" << 2 << "bruno araújo"
                                    << "-";
        QTest::newRow("part of a name") << "admin" << 1 << "Ana"
                                        << "-";
        QTest::newRow("nothing selected") << "admin" << -1 << "Todos"
                                          << "-";
        QTest::newRow("salesperson: own name") << "vendedor" << 0 << "Bruno Araújo"
                                               << "002";
        QTest::newRow("salesperson: Todos typed over own name") << "vendedor" << 0 << "Todos"
                                                                << "-";
        QTest::newRow("salesperson: another seller's name") << "vendedor" << 0 << "Ana Beatriz"
                                                            << "-";
    }
    void valueOfTheChosenText()
    {
        QFETCH(QString, user);
        QFETCH(int, index);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QVERIFY(f->login(user, QStringLiteral("pw")));
        QObject screen;
        QComboBox box;
        SellerList::fill(&screen, &box);
        const std::optional<QString> value = SellerList::value(index, text);
        QCOMPARE(value.value_or(QStringLiteral("-")), expected);
        SellerList::release(&screen);
        QVERIFY(!SellerList::value(0, QStringLiteral("Todos")).has_value()); // list closed
    }

    // The meaning of "Todos" follows the user the list was last read for.
    void todosFollowsTheUserOfTheLastFill()
    {
        QObject screen;
        QComboBox box;
        for (const auto &[user, expected] :
             { std::pair { "admin", "%" }, std::pair { "vendedor", "-" }, std::pair { "admin", "%" } }) {
            QVERIFY(f->login(QString::fromLatin1(user), QStringLiteral("pw")));
            SellerList::fill(&screen, &box);
            QCOMPARE(SellerList::value(0, QStringLiteral("Todos")).value_or(QStringLiteral("-")),
                     QString::fromLatin1(expected));
            SellerList::release(&screen);
        }
    }

    void listStaysOpenUntilTheLastScreenCloses()
    {
        QVERIFY(f->login(QStringLiteral("admin"), QStringLiteral("pw")));
        QComboBox boxA, boxB;
        auto a = std::make_unique<QObject>();
        auto b = std::make_unique<QObject>();
        SellerList::fill(a.get(), &boxA);
        SellerList::fill(b.get(), &boxB);
        SellerList::fill(b.get(), &boxB); // shown again: still one user
        QCOMPARE(SellerList::users(), 2);

        SellerList::release(a.get());
        QVERIFY(DM->qryListaVendedor->Active());
        QCOMPARE(SellerList::value(1, QStringLiteral("Ana Beatriz")).value_or(QString()),
                 QStringLiteral("001"));

        // A screen destroyed without releasing no longer counts.
        auto c = std::make_unique<QObject>();
        QComboBox boxC;
        SellerList::fill(c.get(), &boxC);
        c.reset();
        SellerList::release(b.get());
        QCOMPARE(SellerList::users(), 0);
        QVERIFY(!DM->qryListaVendedor->Active());
    }
};

CORV_CLIENT_TEST_MAIN(TestSellerList)
#include "tst_sellerlist.moc"
