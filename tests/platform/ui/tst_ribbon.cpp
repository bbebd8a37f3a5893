#include "platform/ui/ribbon.h"
#include "platform/ui/ribbongroup.h"

#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

class TestRibbon : public QObject
{
    Q_OBJECT

private:
    // The ribbon as the main window lays it out.
    struct Fixture
    {
        Ribbon ribbon;
        QToolButton *pedido = nullptr;
        QToolButton *trocar = nullptr;
        QToolButton *estoque = nullptr;

        Fixture()
        {
            QPixmap pm(32, 32);
            pm.fill(Qt::blue);
            const QIcon icon(pm);
            const int mov = ribbon.addTab(QStringLiteral("Movimentações"));
            auto *g1 = ribbon.addGroup(mov, QStringLiteral("Movimentações"));
            pedido = g1->addLargeButton(QStringLiteral("Pedido Venda"), icon,
                                        QStringLiteral("dxBarLargeButton11"));
            g1->addLargeButton(QStringLiteral("Correios"), icon, QStringLiteral("dxBarLargeButton44"));
            const int conf = ribbon.addTab(QStringLiteral("Configurações"));
            trocar = ribbon.addGroup(conf, QStringLiteral("Configurações"))
                         ->addLargeButton(QStringLiteral("Trocar Usuario"), icon,
                                          QStringLiteral("dxBarLargeButton37"));
            const int cons = ribbon.addTab(QStringLiteral("Consultas"));
            estoque
                = ribbon.addGroup(cons, QStringLiteral("Consultas"))
                      ->addLargeButton(QStringLiteral("Estoque"), icon, QStringLiteral("dxBarLargeButton35"));
            ribbon.resize(900, ribbon.sizeHint().height());
            ribbon.show();
        }
    };

private slots:
    void tabsInOrderFirstActive()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.ribbon));
        QCOMPARE(f.ribbon.count(), 3);
        QCOMPARE(f.ribbon.tabCaption(0), QStringLiteral("Movimentações"));
        QCOMPARE(f.ribbon.tabCaption(1), QStringLiteral("Configurações"));
        QCOMPARE(f.ribbon.tabCaption(2), QStringLiteral("Consultas"));
        QCOMPARE(f.ribbon.currentIndex(), 0);
        QVERIFY(f.pedido->isVisible());
        QVERIFY(!f.trocar->isVisible());
        QVERIFY(!f.estoque->isVisible());
    }

    void largeButtons()
    {
        Fixture f;
        QCOMPARE(f.ribbon.buttons().size(), 4);
        QCOMPARE(f.ribbon.groups(0).size(), 1);
        QCOMPARE(f.ribbon.groups(0).first()->caption(), QStringLiteral("Movimentações"));
        for (QToolButton *b : f.ribbon.buttons()) {
            QCOMPARE(b->iconSize(), QSize(32, 32));
            QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
            QVERIFY(!b->icon().isNull());
        }
        QCOMPARE(f.ribbon.button(QStringLiteral("Estoque")), f.estoque);
        QCOMPARE(f.ribbon.button(QStringLiteral("Nada")), nullptr);
        QCOMPARE(f.ribbon.tabOf(f.trocar), 1);
        QCOMPARE(f.pedido->objectName(), QStringLiteral("dxBarLargeButton11"));
        // The picture sits over the caption, so the button is taller than wide text alone.
        QVERIFY(f.pedido->height() >= 32 + f.pedido->fontMetrics().height());
    }

    void switchingTabsShowsItsPage()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.ribbon));
        QSignalSpy changed(&f.ribbon, &Ribbon::currentChanged);
        QTest::mouseClick(f.ribbon.tabBar(), Qt::LeftButton, {}, f.ribbon.tabBar()->tabRect(1).center());
        QCOMPARE(f.ribbon.currentIndex(), 1);
        QCOMPARE(changed.size(), 1);
        QVERIFY(f.trocar->isVisible());
        QVERIFY(!f.pedido->isVisible());
        f.ribbon.setCurrentIndex(2);
        QVERIFY(f.estoque->isVisible());
    }

    void clickReachesTheButton()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.ribbon));
        QSignalSpy clicked(f.pedido, &QToolButton::clicked);
        QTest::mouseClick(f.pedido, Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
    }

    void groupOfMissingTab()
    {
        Ribbon ribbon;
        QCOMPARE(ribbon.addGroup(0, QStringLiteral("x")), nullptr);
        QCOMPARE(ribbon.currentIndex(), -1);
    }
};

QTEST_MAIN(TestRibbon)
#include "tst_ribbon.moc"
