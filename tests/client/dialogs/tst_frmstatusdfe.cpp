/*
 * Tests the frameless status window, both as a standalone widget and through the shared
 * TDM::windows entry point. The standalone tests check colours, sizes, fonts and the label's white
 * text with its blue shadow. The showStatus tests check that repeated calls reuse the one window
 * held in the global frmStatusDFe. They also check that its close picture only hides it, and that
 * it is centred on a visible main window. cleanup runs after every test and deletes the global
 * window, so each test starts without one.
 */
#include "client/data/u_DM.h"
#include "client/dialogs/u_frmStatusDFe.h"
#include "client/support/clienttestmain.h"
#include "platform/ui/clickableimage.h"
#include "platform/ui/shadowlabel.h"

#include <QApplication>
#include <QFrame>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QTest>

// Shows the status through the window the program hands to the data module.
static void showStatus(const QString &msg)
{
    TDM::windows.showStatus(msg);
}

// Counts top-level status windows, so a test can tell that a second showStatus did not create
// another one.
static int statusWindows()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<TfrmStatusDFe *>(w))
            ++n;
    return n;
}

class TestFrmStatusDFe : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // Deleting a null pointer does nothing, so this also suits tests that never showed the
        // global window. The compare checks that destroying the window resets the global.
        delete frmStatusDFe;
        QCOMPARE(frmStatusDFe, nullptr);
    }

    void look()
    {
        // This window is a local object separate from the global one, so cleanup does not touch
        // it.
        TfrmStatusDFe w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(w.isWindow());
        QVERIFY(!w.isModal());
        QCOMPARE(w.size(), QSize(461, 87));
        QCOMPARE(w.palette().color(QPalette::Window), QColor(0, 120, 215));
        QCOMPARE(w.Panel1->geometry(), QRect(5, 5, 451, 77));
        QCOMPARE(w.Panel1->palette().color(QPalette::Window), QColor(0, 28, 56));
        QCOMPARE(w.lblStatus->size(), QSize(338, 51));
        QCOMPARE(w.lblStatus->alignment(), Qt::AlignCenter);
        QVERIFY(w.lblStatus->wordWrap());
        QCOMPARE(w.lblStatus->font().family(), QStringLiteral("Arial"));
        QCOMPARE(w.lblStatus->font().pixelSize(), 24);
        QVERIFY(w.lblStatus->font().italic());
        QCOMPARE(w.lblStatus->palette().color(QPalette::WindowText), QColor(Qt::white));
        QCOMPARE(w.lblStatus->shadowColor(), QColor(0, 120, 215));
        QCOMPARE(w.lblStatus->shadowDepth(), 1);
        QCOMPARE(w.Image2->size(), QSize(50, 51));
        QVERIFY(w.Image2->x() < w.lblStatus->x());
        QVERIFY(!w.Image2->pixmap().isNull());
        QCOMPARE(w.Image1->size(), QSize(17, 17));
        QCOMPARE(w.Image1->cursor().shape(), Qt::PointingHandCursor);
        // The close picture sits in Panel1's top-right corner: its right edge is within 8 pixels
        // of the panel's width and its top is at most 6 pixels down.
        QVERIFY(w.Image1->geometry().right() >= w.Panel1->width() - 8);
        QVERIFY(w.Image1->y() <= 6);
    }

    void textIsDrawnWithItsShadow()
    {
        TfrmStatusDFe w;
        w.setStatusText(QStringLiteral("Salvando dados..."));
        QCOMPARE(w.statusText(), QStringLiteral("Salvando dados..."));
        // The label is rendered into an image. Finding both exact colours among its pixels shows
        // that the text and its one-pixel shadow were both painted.
        const QImage img = w.lblStatus->grab().toImage();
        bool white = false, shadow = false;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                white |= c == QColor(Qt::white);
                shadow |= c == QColor(0, 120, 215);
            }
        QVERIFY(white);
        QVERIFY(shadow);
    }

    void shownTwiceIsOneWindowWithTheSecondText()
    {
        showStatus(QStringLiteral("Salvando dados..."));
        // The QPointer would go null if the second call deleted this window, so the compare below
        // catches both a replaced and a freed window.
        QPointer<TfrmStatusDFe> first = frmStatusDFe;
        showStatus(QStringLiteral("Carregando XML..."));
        QCOMPARE(frmStatusDFe, first.data());
        QCOMPARE(statusWindows(), 1);
        QVERIFY(frmStatusDFe->isVisible());
        QCOMPARE(frmStatusDFe->statusText(), QStringLiteral("Carregando XML..."));
    }

    void closePictureOnlyHides()
    {
        showStatus(QStringLiteral("Salvando dados..."));
        QVERIFY(QTest::qWaitForWindowExposed(frmStatusDFe));
        QPointer<TfrmStatusDFe> window = frmStatusDFe;
        QTest::mouseClick(frmStatusDFe->Image1, Qt::LeftButton);
        QVERIFY(!window->isVisible());
        // Events are processed before checking the pointer, which gives a deletion queued by the
        // click a chance to happen.
        QApplication::processEvents();
        QVERIFY(!window.isNull());
        showStatus(QStringLiteral("De novo"));
        QCOMPARE(frmStatusDFe, window.data());
        QVERIFY(window->isVisible());
        QCOMPARE(window->statusText(), QStringLiteral("De novo"));
    }

    void centredOnTheMainWindow()
    {
        QMainWindow main;
        main.setGeometry(40, 60, 700, 500);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        showStatus(QStringLiteral("Salvando dados..."));
        // A Manhattan distance of at most 2 pixels allows for rounding when an odd width or height
        // is halved.
        QVERIFY((frmStatusDFe->frameGeometry().center() - main.frameGeometry().center()).manhattanLength()
                <= 2);
    }
};

CORV_CLIENT_TEST_MAIN(TestFrmStatusDFe)
#include "tst_frmstatusdfe.moc"
