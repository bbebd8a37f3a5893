#include "platform/ui/clickableimage.h"
#include "platform/ui/windowdrag.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

// A borderless window with a bar holding a title and a picture.
struct DragFixture
{
    QWidget window { nullptr, Qt::FramelessWindowHint };
    QWidget *bar = new QWidget(&window);
    QLabel *title = new QLabel(QStringLiteral("Título"), bar);
    ClickableImage *picture = new ClickableImage(bar);
    WindowDrag *drag = nullptr;

    explicit DragFixture(bool autoMove = true)
    {
        window.setGeometry(100, 100, 300, 200);
        bar->setGeometry(0, 0, 300, 32);
        title->setGeometry(7, 6, 80, 20);
        picture->setGeometry(270, 1, 30, 30);
        drag = new WindowDrag(bar, autoMove);
        // Tests run where the window manager cannot take the move over.
        drag->setSystemMoveEnabled(false);
        window.show();
    }

    // The mouse held down moves to a global point (the bar holds the mouse meanwhile).
    void moveTo(const QPoint &global, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        QMouseEvent move(QEvent::MouseMove, bar->mapFromGlobal(QPointF(global)), QPointF(global),
                         Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
    }
};

class TestWindowDrag : public QObject
{
    Q_OBJECT

private slots:
    void pressOnTheBar_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("moves");
        QTest::addColumn<int>("reported");

        QTest::newRow("left on the bar's surface") << Qt::LeftButton << "bar" << true << 1;
        QTest::newRow("right on the bar's surface") << Qt::RightButton << "bar" << false << 1;
        QTest::newRow("left on the title") << Qt::LeftButton << "title" << false << 0;
        QTest::newRow("left on the picture") << Qt::LeftButton << "picture" << false << 0;
    }

    void pressOnTheBar()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(QString, where);
        QFETCH(bool, moves);
        QFETCH(int, reported);

        DragFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QSignalSpy pressed(f.drag, &WindowDrag::pressed);
        const QPoint start = f.window.pos();

        QWidget *target = where == QLatin1String("title") ? static_cast<QWidget *>(f.title)
            : where == QLatin1String("picture")           ? static_cast<QWidget *>(f.picture)
                                                          : f.bar;
        const QPoint local = target == f.bar ? QPoint(150, 16) : QPoint(5, 5);
        const QPoint global = target->mapToGlobal(local);
        QTest::mousePress(target, button, {}, local);
        f.moveTo(global + QPoint(40, 25), button);
        QTest::mouseRelease(target, button, {}, target->mapFromGlobal(global + QPoint(40, 25)));

        QCOMPARE(pressed.size(), reported);
        if (reported)
            QCOMPARE(pressed.first().at(0).value<Qt::MouseButton>(), button);
        QCOMPARE(f.window.pos(), moves ? start + QPoint(40, 25) : start);
        QVERIFY(!f.drag->isMovingByHand());
    }

    void followsTheMouseUntilRelease()
    {
        DragFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        const QPoint start = f.window.pos();
        const QPoint global = f.bar->mapToGlobal(QPoint(150, 16));
        QTest::mousePress(f.bar, Qt::LeftButton, {}, QPoint(150, 16));
        QVERIFY(f.drag->isMovingByHand());
        f.moveTo(global + QPoint(10, 0));
        f.moveTo(global + QPoint(-30, 50));
        QCOMPARE(f.window.pos(), start + QPoint(-30, 50));
        QTest::mouseRelease(f.bar, Qt::LeftButton, {}, f.bar->mapFromGlobal(global + QPoint(-30, 50)));
        // Moves after the release leave the window where it is.
        f.moveTo(global + QPoint(200, 200), Qt::NoButton);
        QCOMPARE(f.window.pos(), start + QPoint(-30, 50));
    }

    void ownerDecidesWhenAutoMoveIsOff()
    {
        DragFixture f(false);
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QSignalSpy pressed(f.drag, &WindowDrag::pressed);
        const QPoint start = f.window.pos();
        const QPoint global = f.bar->mapToGlobal(QPoint(100, 10));
        QTest::mousePress(f.bar, Qt::LeftButton, Qt::ShiftModifier, QPoint(100, 10));
        QCOMPARE(pressed.size(), 1);
        QCOMPARE(pressed.first().at(1).value<Qt::KeyboardModifiers>(),
                 Qt::KeyboardModifiers(Qt::ShiftModifier));
        QCOMPARE(pressed.first().at(2).toPoint(), QPoint(100, 10));
        f.moveTo(global + QPoint(20, 20));
        QCOMPARE(f.window.pos(), start);

        // The owner's handler starts it.
        QVERIFY(!f.drag->startMove(QPointF(global)));
        f.moveTo(global + QPoint(20, 20));
        QCOMPARE(f.window.pos(), start + QPoint(20, 20));
    }

    void pictureStillClicks()
    {
        DragFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QSignalSpy clicked(f.picture, &ClickableImage::clicked);
        QTest::mouseClick(f.picture, Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
        QTest::mouseClick(f.picture, Qt::RightButton);
        QCOMPARE(clicked.size(), 1);
    }
};

QTEST_MAIN(TestWindowDrag)
#include "tst_windowdrag.moc"
