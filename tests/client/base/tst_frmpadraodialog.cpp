#include "client/base/u_frmPadraoDialog.h"
#include "client/support/clienttestmain.h"
#include "platform/ui/clickableimage.h"
#include "platform/ui/windowdrag.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

// A descendant as the update window makes it: no buttons, no bar, a close picture that does nothing.
class NoButtonsDialog : public TfrmPadraoDialog
{
public:
    NoButtonsDialog()
    {
        Label1->setText(QStringLiteral("Atualização do Sistema"));
        btnAceitar->hide();
        BitBtn1->hide();
        Panel1->setFixedHeight(0);
    }
    int closeClicks = 0;

protected:
    void butSairClick() override { ++closeClicks; }
};

// A descendant as the movement dialog makes it: "OK" runs its own handler.
class OwnOkDialog : public TfrmPadraoDialog
{
public:
    OwnOkDialog()
    {
        setModalResult(btnAceitar, ModalResult::None);
        connect(btnAceitar, &QPushButton::clicked, this, [this] { ++okClicks; });
        auto *layout = new QVBoxLayout(clientArea);
        memo = new QTextEdit(clientArea);
        layout->addWidget(memo);
    }
    int okClicks = 0;
    QTextEdit *memo = nullptr;
};

class TestFrmPadraoDialog : public QObject
{
    Q_OBJECT

private:
    static void moveMouse(QWidget *bar, const QPoint &global)
    {
        QMouseEvent move(QEvent::MouseMove, bar->mapFromGlobal(QPointF(global)), QPointF(global),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
    }

private slots:
    void look()
    {
        TfrmPadraoDialog dlg;
        dlg.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(dlg.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(dlg.size(), QSize(519, 336));
        QCOMPARE(dlg.palette().color(QPalette::Window), QColor(131, 131, 131));
        QCOMPARE(dlg.Panel2->geometry(), QRect(5, 5, 509, 326));
        QCOMPARE(dlg.Panel2->palette().color(QPalette::Window), QColor(Qt::white));
        QCOMPARE(dlg.panelBarra->geometry(), QRect(0, 0, 509, 32));
        QCOMPARE(dlg.Label1->text(), QStringLiteral("Caption"));
        QCOMPARE(dlg.Label1->font().pixelSize(), 16);
        QCOMPARE(dlg.Label1->palette().color(QPalette::WindowText), QColor(192, 192, 192));
        QCOMPARE(dlg.butSair->size(), QSize(30, 30));
        QCOMPARE(dlg.butSair->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(!dlg.butSair->pixmap().isNull());
        QCOMPARE(dlg.Panel1->height(), 41);
        QCOMPARE(dlg.Panel1->geometry().bottom(), dlg.Panel2->height() - 1);
        QCOMPARE(dlg.Panel1->palette().color(QPalette::Window), QColor(213, 225, 242));
        QCOMPARE(dlg.btnAceitar->text(), QStringLiteral("OK"));
        QCOMPARE(dlg.BitBtn1->text(), QStringLiteral("Cancel"));
        QCOMPARE(dlg.btnAceitar->size(), QSize(88, 36));
        QCOMPARE(dlg.BitBtn1->size(), QSize(88, 36));
        QCOMPARE(dlg.btnAceitar->y(), 3);
        QCOMPARE(dlg.BitBtn1->x() - dlg.btnAceitar->geometry().right() - 1, 6);
        QVERIFY(dlg.btnAceitar->isDefault());
        QVERIFY(!dlg.btnAceitar->icon().isNull());
        QVERIFY(!dlg.BitBtn1->icon().isNull());
        // Centred on the screen.
        const QPoint centre = dlg.screen()->availableGeometry().center();
        QVERIFY((dlg.frameGeometry().center() - centre).manhattanLength() <= 2);
    }

    void buttonsFollowTheWidth()
    {
        TfrmPadraoDialog dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const int okFromRight = dlg.Panel1->width() - dlg.btnAceitar->x();
        const int closeFromRight = dlg.panelBarra->width() - dlg.butSair->x();
        dlg.resize(700, 400);
        QTRY_COMPARE(dlg.Panel1->width(), 700 - 10);
        QCOMPARE(dlg.Panel1->width() - dlg.btnAceitar->x(), okFromRight);
        QCOMPARE(dlg.panelBarra->width() - dlg.butSair->x(), closeFromRight);
    }

    void endings_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("result");

        QTest::newRow("OK click") << "ok" << int(QDialog::Accepted);
        QTest::newRow("Enter") << "enter" << int(QDialog::Accepted);
        QTest::newRow("Cancel click") << "cancel" << int(QDialog::Rejected);
        QTest::newRow("Esc") << "esc" << int(QDialog::Rejected);
        QTest::newRow("close picture") << "picture" << int(QDialog::Rejected);
        QTest::newRow("window close request") << "close" << int(QDialog::Rejected);
    }

    void endings()
    {
        QFETCH(QString, action);
        QFETCH(int, result);

        TfrmPadraoDialog dlg;
        QSignalSpy finished(&dlg, &QDialog::finished);
        dlg.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.activateWindow();
        if (action == QLatin1String("ok"))
            QTest::mouseClick(dlg.btnAceitar, Qt::LeftButton);
        else if (action == QLatin1String("enter"))
            QTest::keyClick(&dlg, Qt::Key_Return);
        else if (action == QLatin1String("cancel"))
            QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
        else if (action == QLatin1String("esc"))
            QTest::keyClick(&dlg, Qt::Key_Escape);
        else if (action == QLatin1String("picture"))
            QTest::mouseClick(dlg.butSair, Qt::LeftButton);
        else
            dlg.close();

        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toInt(), result);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.modalResult(),
                 result == QDialog::Accepted ? TfrmPadraoDialog::ModalResult::Ok
                                             : TfrmPadraoDialog::ModalResult::Cancel);
    }

    void execEndsWithTheClosePicture()
    {
        TfrmPadraoDialog dlg;
        QTimer::singleShot(0, &dlg, [&dlg] { QTest::mouseClick(dlg.butSair, Qt::LeftButton); });
        QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    }

    void hiddenButtonsTakeNoKeys()
    {
        NoButtonsDialog dlg;
        QSignalSpy finished(&dlg, &QDialog::finished);
        dlg.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTest::keyClick(&dlg, Qt::Key_Return);
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QTest::mouseClick(dlg.butSair, Qt::LeftButton);
        QCOMPARE(dlg.closeClicks, 1);
        QCOMPARE(finished.size(), 0);
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.Panel1->height(), 0);
    }

    void okWithoutModalResultRunsItsHandler()
    {
        OwnOkDialog dlg;
        QSignalSpy finished(&dlg, &QDialog::finished);
        dlg.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTest::mouseClick(dlg.btnAceitar, Qt::LeftButton);
        QCOMPARE(dlg.okClicks, 1);
        QCOMPARE(finished.size(), 0);

        // A multi-line field keeps Enter for itself.
        dlg.memo->setFocus();
        QTest::keyClick(dlg.memo, Qt::Key_Return);
        QCOMPARE(dlg.okClicks, 1);
        QCOMPARE(dlg.memo->toPlainText(), QStringLiteral("\n"));

        QTest::keyClick(dlg.memo, Qt::Key_Escape);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
    }

    void dragByTheBar_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("moves");

        QTest::newRow("left on the bar") << Qt::LeftButton << "bar" << true;
        QTest::newRow("right on the bar") << Qt::RightButton << "bar" << false;
        QTest::newRow("left on the title") << Qt::LeftButton << "title" << false;
    }

    void dragByTheBar()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(QString, where);
        QFETCH(bool, moves);

        TfrmPadraoDialog dlg;
        dlg.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QPoint start = dlg.pos();
        QWidget *target
            = where == QLatin1String("title") ? static_cast<QWidget *>(dlg.Label1) : dlg.panelBarra;
        const QPoint local = target == dlg.panelBarra ? QPoint(300, 16) : QPoint(10, 12);
        const QPoint global = target->mapToGlobal(local);
        QTest::mousePress(target, button, {}, local);
        moveMouse(dlg.panelBarra, global + QPoint(-50, 30));
        QTest::mouseRelease(target, button, {}, target->mapFromGlobal(global + QPoint(-50, 30)));
        QCOMPARE(dlg.pos(), moves ? start + QPoint(-50, 30) : start);
        QVERIFY(dlg.isVisible());
    }
};

CORV_CLIENT_TEST_MAIN(TestFrmPadraoDialog)
#include "tst_frmpadraodialog.moc"
