/*
 * Tests the modal yes/no question dialog by acting on it from inside its own event loop. ask
 * queues a zero-delay timer before calling Pergunta. The timer's lambda then waits for the global
 * frmQuestionar to point at a visible dialog and passes it to the test's action. Each test checks
 * what Pergunta returned, and checks that the dialog deleted itself and the global went back to
 * null. Anything read from the dialog is copied out inside the callback, because the dialog is
 * gone once Pergunta returns.
 */
#include "client/dialogs/u_frmQuestionar.h"
#include "client/lib/u_Biblioteca.h"
#include "client/support/clienttestmain.h"
#include "platform/ui/clickableimage.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <functional>

class TestFrmQuestionar : public QObject
{
    Q_OBJECT

private:
    // Runs Pergunta and, once its dialog is on screen, lets the user act on it.
    static bool ask(const std::function<void(TfrmQuestionar *)> &user,
                    const QString &caption = QStringLiteral("Sair?"),
                    const QString &msg = QStringLiteral("Deseja realmente SAIR do sistema?"))
    {
        // The timer is queued before Pergunta blocks. It fires once an event loop runs, which here
        // is the dialog's modal loop, so the lambda acts while Pergunta is still waiting for an
        // answer.
        QTimer::singleShot(0, [user] {
            // A failed check must not leave the modal dialog waiting for a user.
            const auto unblock = qScopeGuard([] {
                // The guard runs on every exit from the lambda, including the early return that a
                // failing QTRY_VERIFY, QVERIFY or QCOMPARE makes. Closing the dialog then lets
                // Pergunta return so the test can report.
                if (QTest::currentTestFailed() && frmQuestionar)
                    frmQuestionar->close();
            });
            // QTRY_VERIFY keeps processing events until the dialog exists and is visible, or until
            // its timeout fails the test.
            QTRY_VERIFY(frmQuestionar && frmQuestionar->isVisible());
            user(frmQuestionar);
        });
        return Pergunta(caption, msg);
    }

private slots:
    // Each row pairs an action with the boolean Pergunta must return. Only the three ways of
    // confirming expect true.
    void endings_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("answer");

        QTest::newRow("OK click") << "ok" << true;
        QTest::newRow("Enter as soon as shown") << "enter" << true;
        QTest::newRow("Enter on the focused OK") << "enter-ok" << true;
        QTest::newRow("Cancel click") << "cancel" << false;
        QTest::newRow("Esc") << "esc" << false;
        // Escape must still cancel while the read-only text box holds the keyboard focus.
        QTest::newRow("Esc while the text has the focus") << "esc-memo" << false;
        QTest::newRow("close picture") << "picture" << false;
        QTest::newRow("other close request") << "close" << false;
        QTest::newRow("Enter after moving to Cancel") << "tab-enter" << false;
    }

    void endings()
    {
        QFETCH(QString, action);
        QFETCH(bool, answer);

        // A QPointer becomes null when its object is deleted. After Pergunta returns, this shows
        // the dialog freed itself.
        QPointer<TfrmQuestionar> shown;
        const bool result = ask([&](TfrmQuestionar *dlg) {
            shown = dlg;
            if (action == QLatin1String("ok"))
                QTest::mouseClick(dlg->btnAceitar, Qt::LeftButton);
            else if (action == QLatin1String("enter"))
                QTest::keyClick(dlg, Qt::Key_Return);
            else if (action == QLatin1String("enter-ok"))
                QTest::keyClick(dlg->btnAceitar, Qt::Key_Enter);
            else if (action == QLatin1String("cancel"))
                QTest::mouseClick(dlg->BitBtn1, Qt::LeftButton);
            else if (action == QLatin1String("esc"))
                QTest::keyClick(dlg, Qt::Key_Escape);
            else if (action == QLatin1String("esc-memo")) {
                dlg->MemoAviso->setFocus();
                QTest::keyClick(dlg->MemoAviso, Qt::Key_Escape);
            } else if (action == QLatin1String("picture"))
                QTest::mouseClick(dlg->butSair, Qt::LeftButton);
            else if (action == QLatin1String("close"))
                dlg->close();
            else if (action == QLatin1String("tab-enter")) {
                // Tab from OK must put the focus on Cancel, and Return there presses Cancel, so
                // the answer is false even though OK had the focus first.
                QTest::keyClick(dlg->btnAceitar, Qt::Key_Tab);
                QCOMPARE(dlg->focusWidget(), dlg->BitBtn1);
                QTest::keyClick(dlg->BitBtn1, Qt::Key_Return);
            }
        });
        QCOMPARE(result, answer);
        // The dialog freed itself and the global is clear again.
        QVERIFY(shown.isNull());
        QCOMPARE(frmQuestionar, nullptr);
    }

    void showsTheQuestion()
    {
        QString title, label, memo, ok, cancel;
        bool okFocused = false; // compared inside: the dialog is gone afterwards
        QSize size;
        QFont font;
        bool frameless = false, readOnly = false, modal = false;
        Qt::ScrollBarPolicy vertical = Qt::ScrollBarAsNeeded;
        // Twelve lines overflow the text box, which gives its vertical scrollbar a positive
        // maximum. The <b> tag must come back unchanged from toPlainText, which holds only if the
        // message is shown as plain text.
        const QString lines
            = QStringLiteral("Linha 1\nLinha 2\nLinha 3\nLinha 4\nLinha 5\nLinha 6\nLinha 7\n"
                             "Linha 8\nLinha 9\nLinha 10\nLinha 11\nLinha 12 <b>não</b> é marcação");
        ask(
            [&](TfrmQuestionar *dlg) {
                title = dlg->windowTitle();
                label = dlg->Label1->text();
                memo = dlg->MemoAviso->toPlainText();
                ok = dlg->btnAceitar->text();
                cancel = dlg->BitBtn1->text();
                okFocused = dlg->focusWidget() == dlg->btnAceitar;
                size = dlg->size();
                font = dlg->MemoAviso->font();
                frameless = dlg->windowFlags() & Qt::FramelessWindowHint;
                readOnly = dlg->MemoAviso->isReadOnly();
                vertical = dlg->MemoAviso->verticalScrollBarPolicy();
                modal = dlg->isModal();
                QVERIFY(dlg->MemoAviso->verticalScrollBar()->maximum() > 0);
                // Panel2 is inset 3 pixels on each side of the 464 by 238 dialog: 3 + 458 + 3 =
                // 464 and 3 + 232 + 3 = 238.
                QCOMPARE(dlg->Panel2->geometry(), QRect(3, 3, 458, 232));
                dlg->close();
            },
            QStringLiteral("Excluir?"), lines);

        QCOMPARE(title, QStringLiteral("Excluir?"));
        QCOMPARE(label, QStringLiteral("Confirmação"));
        QCOMPARE(memo, lines);
        QCOMPARE(ok, QStringLiteral("OK"));
        QCOMPARE(cancel, QStringLiteral("Cancel"));
        QVERIFY(okFocused);
        QCOMPARE(size, QSize(464, 238));
        QCOMPARE(font.pixelSize(), 13);
        QVERIFY(font.bold());
        QVERIFY(frameless);
        QVERIFY(readOnly);
        QVERIFY(modal);
        QCOMPARE(vertical, Qt::ScrollBarAlwaysOn);
    }

    // A second Pergunta must build a new dialog: the first pointer is already null before the
    // second call. An empty message must leave the text box empty rather than showing the earlier
    // text.
    void freshDialogEachTime()
    {
        QPointer<TfrmQuestionar> first, second;
        ask([&](TfrmQuestionar *dlg) {
            first = dlg;
            dlg->btnAceitar->click();
        });
        QVERIFY(first.isNull());
        QString memo;
        ask(
            [&](TfrmQuestionar *dlg) {
                second = dlg;
                memo = dlg->MemoAviso->toPlainText();
                dlg->BitBtn1->click();
            },
            QStringLiteral("Caption"), QString());
        QVERIFY(second.isNull());
        QVERIFY(memo.isEmpty());
    }

    // A left-button drag on panelBarra from (200, 15), moving 25 right and 15 up, must move the
    // dialog by that same offset. A right-button press and release must leave it where it is. The
    // closing Escape makes the answer false.
    void dragsByTheBar()
    {
        QPoint before, after, afterRight;
        const bool answer = ask([&](TfrmQuestionar *dlg) {
            before = dlg->pos();
            const QPoint global = dlg->panelBarra->mapToGlobal(QPoint(200, 15));
            auto moveTo = [&](const QPoint &to) {
                // The move event is built by hand so that its buttons report the left button as
                // held while the pointer moves. Its local and global positions are derived from
                // the same global point.
                QMouseEvent move(QEvent::MouseMove, dlg->panelBarra->mapFromGlobal(QPointF(to)), QPointF(to),
                                 Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(dlg->panelBarra, &move);
            };
            QTest::mousePress(dlg->panelBarra, Qt::LeftButton, {}, QPoint(200, 15));
            moveTo(global + QPoint(25, -15));
            QTest::mouseRelease(dlg->panelBarra, Qt::LeftButton, {},
                                dlg->panelBarra->mapFromGlobal(global + QPoint(25, -15)));
            after = dlg->pos();
            QTest::mousePress(dlg->panelBarra, Qt::RightButton, {}, QPoint(200, 15));
            QTest::mouseRelease(dlg->panelBarra, Qt::RightButton, {}, QPoint(240, 40));
            afterRight = dlg->pos();
            QTest::keyClick(dlg, Qt::Key_Escape);
        });
        QVERIFY(!answer);
        QCOMPARE(after, before + QPoint(25, -15));
        QCOMPARE(afterRight, after);
    }
};

CORV_CLIENT_TEST_MAIN(TestFrmQuestionar)
#include "tst_frmquestionar.moc"
