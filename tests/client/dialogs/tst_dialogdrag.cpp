/*
 * Checks that the login, connection and error dialogs move when the left button drags their
 * "panelBarra" frame, and stay put for a right-button drag or a drag that starts on the "Label1"
 * title. Each row opens one dialog, presses on the chosen widget, sends one synthetic move to the
 * bar and releases. A temporary folder is made both the current folder and the application folder
 * before any dialog is built.
 */
#include "client/data/u_DM.h"
#include "client/dialogs/u_frmConfigConexao.h"
#include "client/dialogs/u_frmErro.h"
#include "client/dialogs/u_frmLogin.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

// Every dialog of the borderless look moves by its title bar, with or without a window manager
// to take the move over.
class TestDialogDrag : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Sends a move event straight to the bar with the left button reported as held, as during a
    // drag. Because this holds even in the right-button rows, which expect no move, the decision
    // must rest on the button pressed.
    static void moveMouse(QWidget *bar, const QPoint &global)
    {
        QMouseEvent move(QEvent::MouseMove, bar->mapFromGlobal(QPointF(global)), QPointF(global),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
    }

private slots:
    // TfrmErro writes its screenshot into the current folder, and the other two dialogs read
    // settings from the application folder, so both point at the temporary folder.
    void initTestCase()
    {
        // The error window leaves its screenshot in the current folder.
        QDir::setCurrent(m_dir.path());
        TDM::setApplicationFolder(m_dir.path());
    }

    // Three rows per dialog, nine in all. Only the left press on the bar itself should move the
    // window.
    void dragByTheBar_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("onTitle");
        QTest::addColumn<bool>("moves");

        for (const char *dialog : { "login", "conexao", "erro" }) {
            QTest::addRow("%s, left on the bar", dialog) << dialog << Qt::LeftButton << false << true;
            QTest::addRow("%s, right on the bar", dialog) << dialog << Qt::RightButton << false << false;
            QTest::addRow("%s, left on the title", dialog) << dialog << Qt::LeftButton << true << false;
        }
    }

    void dragByTheBar()
    {
        QFETCH(QString, dialog);
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, onTitle);
        QFETCH(bool, moves);

        // The dialog type is chosen by the row name. Any name other than "login" or "conexao"
        // builds the error dialog.
        std::unique_ptr<QDialog> dlg;
        if (dialog == QLatin1String("login"))
            dlg = std::make_unique<TfrmLogin>();
        else if (dialog == QLatin1String("conexao"))
            dlg = std::make_unique<TfrmConfigConexao>();
        else
            dlg = std::make_unique<TfrmErro>(QStringLiteral("Falha de teste"));
        auto bar = dlg->findChild<QFrame *>(QStringLiteral("panelBarra"));
        auto title = dlg->findChild<QLabel *>(QStringLiteral("Label1"));
        QVERIFY(bar && title);
        // open() shows the dialog without blocking, so the test can send events to it.
        dlg->open();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        const QPoint start = dlg->pos();

        QWidget *target = onTitle ? static_cast<QWidget *>(title) : bar;
        // On the title the press lands 5 px in at mid height. On the bar it lands mid width at y
        // 16, a point the next check proves has no child over it.
        const QPoint local = onTitle ? QPoint(5, title->height() / 2) : QPoint(bar->width() / 2, 16);
        QVERIFY(!onTitle || title->rect().contains(local));
        QVERIFY(onTitle || !bar->childAt(local));
        const QPoint global = target->mapToGlobal(local);
        QTest::mousePress(target, button, {}, local);
        moveMouse(bar, global + QPoint(-40, 25));
        QTest::mouseRelease(target, button, {}, target->mapFromGlobal(global + QPoint(-40, 25)));
        // The window must move by the same (-40, 25) offset as the mouse, or not at all.
        QCOMPARE(dlg->pos(), moves ? start + QPoint(-40, 25) : start);
        QVERIFY(dlg->isVisible());
    }
};

QTEST_MAIN(TestDialogDrag)
#include "tst_dialogdrag.moc"
