/*
 * Tests AlertManager, which shows each notice as an AlertWindow that slides in at the bottom right
 * of the primary screen. Later notices stack above, repeats are counted, and each notice closes
 * after its display time. The tests call show(), then run the event loop with QTRY_ macros or
 * QSignalSpy::wait until the slide or close ends, and check positions against the screen's
 * available area. QPointer reveals when a window has been deleted.
 */
#include "platform/ui/alertmanager.h"
#include "platform/ui/alertwindow.h"
#include "platform/ui/localizer.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

class TestAlerts : public QObject
{
    Q_OBJECT

private:
    static QIcon redSquare()
    {
        // A solid red 16×16 icon, so the pixel at (8, 8) of the shown picture can be checked for
        // red.
        QPixmap pm(16, 16);
        pm.fill(Qt::red);
        return QIcon(pm);
    }
    // The available geometry leaves out areas such as task bars, and notices must stay within it.
    static QRect area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // Waits for the slide-in to end: the notice sits at its place.
    static bool settled(AlertWindow *a) { return a && a->pos() == a->target(); }

private slots:
    void showReturnsAtOnceAndSlidesInFromTheRight()
    {
        AlertManager manager;
        AlertWindow *alert
            = manager.show(QStringLiteral("Atenção!"), QStringLiteral("Acesso negado!"), redSquare());
        QVERIFY(alert);
        QVERIFY(alert->isVisible());
        // Nothing ran the event loop yet: the notice starts beyond the right edge.
        QVERIFY(alert->x() > area().right());
        QCOMPARE(manager.alerts(), QList<AlertWindow *> { alert });

        // QTRY_VERIFY spins the event loop until the slide animation has brought the window to its
        // target.
        QTRY_VERIFY(settled(alert));
        QVERIFY(area().contains(alert->frameGeometry()));
        // Bottom right corner of the work area.
        QVERIFY(area().right() - alert->geometry().right() < 20);
        QVERIFY(area().bottom() - alert->geometry().bottom() < 20);
    }

    void contentAndFonts()
    {
        AlertManager manager;
        AlertWindow *alert = manager.show(QStringLiteral("Corvastela Win"),
                                          QStringLiteral("Registro salvo com Sucesso!"), redSquare());
        QCOMPARE(alert->caption(), QStringLiteral("Corvastela Win"));
        QCOMPARE(alert->text(), QStringLiteral("Registro salvo com Sucesso!"));
        QCOMPARE(alert->captionLabel()->font().pixelSize(), 13);
        QVERIFY(alert->captionLabel()->font().bold());
        QCOMPARE(alert->captionLabel()->font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(alert->textLabel()->font().pixelSize(), 12);
        QVERIFY(!alert->textLabel()->font().bold());
        QVERIFY(alert->imageLabel()->isVisibleTo(alert));
        QVERIFY(!alert->imageLabel()->pixmap().isNull());
        QCOMPARE(alert->imageLabel()->pixmap().toImage().pixelColor(8, 8), QColor(Qt::red));
        // Defaults are ten seconds on screen and a 100 ms slide.
        QCOMPARE(alert->displayTime(), 10000);
        QCOMPARE(alert->animationTime(), 100);
        // Text is shown as typed, never as markup.
        AlertWindow *markup = manager.show(QStringLiteral("x"), QStringLiteral("<b>1 < 2</b>"));
        QCOMPARE(markup->textLabel()->textFormat(), Qt::PlainText);
        // With no icon given, the image label is hidden.
        QVERIFY(!markup->imageLabel()->isVisibleTo(markup));
    }

    void sizesItselfToTheText()
    {
        AlertManager manager;
        AlertWindow *small = manager.show(QStringLiteral("Erro"), QStringLiteral("Curto"));
        AlertWindow *big
            = manager.show(QStringLiteral("Erro"),
                           QStringLiteral("Uma mensagem bem mais longa que ocupa várias linhas quando "
                                          "quebrada, porque o aviso cresce com o seu texto e não o corta."));
        QVERIFY(big->height() > small->height());
        // The label must be at least as tall as its wrapped text needs at its current width, so no
        // line is cut off.
        QVERIFY(big->textLabel()->height() >= big->textLabel()->heightForWidth(big->textLabel()->width()));
    }

    void closesItselfAfterItsTime()
    {
        AlertManager manager;
        // At 30 ms the close comes well within the ten-second wait below.
        manager.setDisplayTime(30);
        QSignalSpy closed(&manager, &AlertManager::alertClosed);
        QPointer<AlertWindow> alert
            = manager.show(QStringLiteral("Atenção!"), QStringLiteral("Acesso negado!"));
        QCOMPARE(alert->displayTime(), 30);
        QVERIFY(closed.wait(10000));
        QVERIFY(manager.alerts().isEmpty());
        // Gone to the right before closing, and deleted afterwards.
        QTRY_VERIFY(alert.isNull());
    }

    // A notice that slides in under a pointer left resting there still leaves after its time,
    // and so does one the pointer enters once it is in place.
    void leavesAfterItsTimeUnderTheMouse()
    {
        AlertManager manager;
        manager.setDisplayTime(50);
        QPointer<AlertWindow> under = manager.show(QStringLiteral("Atenção!"), QStringLiteral("sob o ponteiro"));
        // WA_UnderMouse is set by hand to stand for a pointer resting there without moving the
        // real cursor, and no enter event is sent for this notice.
        under->setAttribute(Qt::WA_UnderMouse, true);
        QPointer<AlertWindow> entered = manager.show(QStringLiteral("Atenção!"), QStringLiteral("visitado"));
        QTRY_VERIFY(settled(entered));
        entered->setAttribute(Qt::WA_UnderMouse, true);
        // The enter event is delivered synchronously after the notice has settled, which covers a
        // pointer arriving once the notice is in place.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), entered->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(entered, &enter);
        // Both notices must be deleted within 3 s, far beyond 50 ms on screen plus the slides.
        QTRY_VERIFY_WITH_TIMEOUT(under.isNull() && entered.isNull(), 3000);
        QVERIFY(manager.alerts().isEmpty());
    }

    // The same notice asked for again while it is shown is counted on the one shown; another
    // text is a notice of its own, and once the counted one has gone the next starts afresh.
    void identicalNoticesInABurstShowOnce()
    {
        AlertManager manager;
        const QString text = QStringLiteral("Erro ao rastrear objeto : Couldn't resolve host name");
        AlertWindow *first = manager.show(QStringLiteral("Erro"), text, redSquare());
        // One show and twenty repeats give a count of 21. The count appears in the caption label,
        // while caption() keeps the original text.
        for (int i = 1; i < 21; ++i)
            QCOMPARE(manager.show(QStringLiteral("Erro"), text, redSquare()), first);
        QCOMPARE(manager.alerts(), QList<AlertWindow *> { first });
        QCOMPARE(first->count(), 21);
        QCOMPARE(first->captionLabel()->text(), QStringLiteral("Erro (21 vezes)"));
        QCOMPARE(first->caption(), QStringLiteral("Erro"));
        QCOMPARE(first->text(), text);

        AlertWindow *other = manager.show(QStringLiteral("Erro"), QStringLiteral("outro texto"));
        QVERIFY(other != first);
        // A different caption makes a new notice with its own count of 1.
        QCOMPARE(manager.show(QStringLiteral("Atenção!"), text)->count(), 1);
        // The same words under another picture (a confirmation, not a failure) are not counted.
        QVERIFY(manager.show(QStringLiteral("Erro"), text) != first);
        // The four are the counted one, the other text, the other caption and the one without an
        // icon.
        QCOMPARE(manager.alerts().size(), 4);

        QSignalSpy closed(&manager, &AlertManager::alertClosed);
        // Clicking the close button starts the close, and alertClosed marks the moment the manager
        // drops the notice.
        first->closeButton()->click();
        QVERIFY(closed.wait(10000));
        // Once the counted notice is gone, the same request starts a fresh notice at count 1 with
        // a plain caption.
        AlertWindow *again = manager.show(QStringLiteral("Erro"), text, redSquare());
        QVERIFY(manager.alerts().contains(again));
        QCOMPARE(again->count(), 1);
        QCOMPARE(again->captionLabel()->text(), QStringLiteral("Erro"));
    }

    void stackUpwardsAndCloseTheGap()
    {
        AlertManager manager;
        AlertWindow *first = manager.show(QStringLiteral("1"), QStringLiteral("primeiro"));
        AlertWindow *second = manager.show(QStringLiteral("2"), QStringLiteral("segundo\ncom duas linhas"));
        AlertWindow *third = manager.show(QStringLiteral("3"), QStringLiteral("terceiro"));
        QTRY_VERIFY(settled(first) && settled(second) && settled(third));
        QCOMPARE(manager.alerts(), (QList<AlertWindow *> { first, second, third }));

        // All notices share a right edge, each newer one sits above the previous one, and the gap
        // between them is small but positive.
        for (AlertWindow *a : { first, second, third })
            QCOMPARE(a->geometry().right(), first->geometry().right());
        QVERIFY(second->geometry().bottom() < first->geometry().top());
        QVERIFY(third->geometry().bottom() < second->geometry().top());
        const int gap = first->geometry().top() - second->geometry().bottom();
        QVERIFY(gap > 0 && gap < 20);

        // The user closes the middle one: the upper one moves down into its place.
        QSignalSpy closed(&manager, &AlertManager::alertClosed);
        QPointer<AlertWindow> middle = second;
        second->closeButton()->click();
        QVERIFY(closed.wait(10000));
        QCOMPARE(manager.alerts(), (QList<AlertWindow *> { first, third }));
        QTRY_VERIFY(settled(third));
        // After the middle notice closes, the third moves down until it leaves the same gap above
        // the first.
        QCOMPARE(first->geometry().top() - third->geometry().bottom(), gap);
        QTRY_VERIFY(middle.isNull());
    }

    // Many failures at once (a tracking run without network) never pile notices off the top of
    // the screen: the oldest make room, and the newest is always shown.
    void pileStaysOnTheScreen()
    {
        AlertManager manager;
        AlertWindow *last = nullptr;
        // Forty notices are shown in one go, without the event loop running in between.
        for (int i = 0; i < 40; ++i)
            last
                = manager.show(QStringLiteral("Erro"), QStringLiteral("Erro ao rastrear objeto : %1").arg(i));
        const QList<AlertWindow *> shown = manager.alerts();
        // Older notices were dropped to make room, the newest is kept, and every target top lies
        // within the area.
        QVERIFY(shown.size() < 40);
        QCOMPARE(shown.last(), last);
        for (AlertWindow *a : shown)
            QVERIFY2(a->target().y() >= area().top(), qPrintable(a->findChild<QLabel *>()->text()));
    }

    void closeButtonTextComesFromTheLocalizer()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("TradDev.ini"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Section 1046 holds the translation for the key AlertWindow.Close.
        f.write("[1046]\nAlertWindow.Close=Fechar\n");
        f.close();

        AlertManager manager;
        // The manager was created before the load, yet its next notice gets the loaded text, so
        // the tooltip is read each time a notice is shown.
        QVERIFY(Localizer::instance().load(path, 1046));
        QCOMPARE(manager.show(QStringLiteral("a"), QStringLiteral("b"))->closeButton()->toolTip(),
                 QStringLiteral("Fechar"));
        // Loading a missing file returns false, and later notices fall back to 'Close'.
        QVERIFY(!Localizer::instance().load(dir.filePath(QStringLiteral("none.ini"))));
        QCOMPARE(manager.show(QStringLiteral("a"), QStringLiteral("c"))->closeButton()->toolTip(),
                 QStringLiteral("Close"));
    }

    void managerTakesItsNoticesAlong()
    {
        QPointer<AlertWindow> alert;
        {
            AlertManager manager;
            alert = manager.show(QStringLiteral("a"), QStringLiteral("b"));
        }
        // No event loop ran after the scope closed, so destroying the manager deleted its notices
        // at once.
        QVERIFY(alert.isNull());
    }
};

QTEST_MAIN(TestAlerts)
#include "tst_alertmanager.moc"
