#include "client/data/u_DM.h"
#include "client/base/backgroundtask.h"
#include "client/base/u_frmLoading.h"
#include "client/resources/imagelists.h"
#include "client/support/clienttestmain.h"
#include "platform/rtl/exception.h"
#include "platform/ui/errorbox.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <thread>

class TestFrmLoading : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    static QByteArray resourceBytes()
    {
        QFile f(resourcePath(QStringLiteral("GIF_LOADING")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll();
    }
    static void waitForTasks() { QTRY_COMPARE_WITH_TIMEOUT(BackgroundTask::pending(), 0, 10000); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        TDM::setApplicationFolder(m_dir.path());
    }

    void firstOverlayWritesTheAnimationNextOneReadsIt()
    {
        const QString path = TfrmLoading::gifPath();
        QCOMPARE(path, m_dir.filePath(QStringLiteral("ajax-loader.gif")));
        QVERIFY(!QFile::exists(path));
        const QByteArray bytes = resourceBytes();
        QVERIFY(bytes.startsWith("GIF89a"));

        QWidget screen;
        {
            auto *first = new TfrmLoading(&screen);
            QVERIFY(QFile::exists(path));
            QFile written(path);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(written.readAll(), bytes);
            QVERIFY(first->movie()->isValid());
            QVERIFY(first->movie()->frameCount() > 1);
            first->show();
            QCOMPARE(first->movie()->state(), QMovie::Running);
            QCOMPARE(first->movie()->currentPixmap().size(), QSize(218, 149));
            first->close();
        }
        // The file beside the executable is the one played from then on.
        auto *second = new TfrmLoading(&screen);
        QCOMPARE(second->movie()->fileName(), path);
        QVERIFY(second->movie()->isValid());
        delete second;
    }

    void coversThePrimaryScreenButAStripAndCentresTheAnimation()
    {
        QWidget screen;
        auto *overlay = new TfrmLoading(&screen);
        frmLoading = overlay;
        QVERIFY(overlay->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(overlay->palette().color(QPalette::Window), QColor(213, 225, 242));
        QCOMPARE(qRound(overlay->windowOpacity() * 255), 99);
        overlay->show();
        const QRect area = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(overlay->geometry(), QRect(area.topLeft(), area.size() - QSize(5, 5)));
        QCOMPARE(overlay->ACBrGIF1->size(), QSize(218, 149));
        const QPoint offCentre = overlay->ACBrGIF1->geometry().center() - overlay->rect().center();
        QVERIFY2(offCentre.manhattanLength() <= 2, "the animation stays in the middle");

        QPointer<TfrmLoading> guard(overlay);
        overlay->close();
        QCOMPARE(frmLoading.data(), nullptr);
        QCOMPARE(overlay->movie()->state(), QMovie::NotRunning);
        QTRY_VERIFY(!guard); // destroyed once its close has completed
    }

    void overlayGoesWithItsScreen()
    {
        auto screen = std::make_unique<QWidget>();
        frmLoading = new TfrmLoading(screen.get());
        frmLoading->show();
        screen.reset();
        QCOMPARE(frmLoading.data(), nullptr);
    }

    void stepsRunOnTheUserInterfaceThreadInOrder_data()
    {
        QTest::addColumn<int>("failure"); // 0 none, 1 Exception, 2 silent abort, 3 std::exception
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("success") << 0 << QStringList { "body", "done" };
        QTest::newRow("exception") << 1 << QStringList { "body", "error:falhou a leitura", "done" };
        QTest::newRow("abort") << 2 << QStringList { "body", "error:Operation aborted", "done" };
        QTest::newRow("std") << 3 << QStringList { "body", "error:bad", "done" };
    }
    void stepsRunOnTheUserInterfaceThreadInOrder()
    {
        QFETCH(int, failure);
        QFETCH(QStringList, expected);
        QObject screen;
        QStringList steps;
        QThread *bodyThread = nullptr;
        QThread *errorThread = nullptr;
        QThread *doneThread = nullptr;
        BackgroundTask::start(
            &screen,
            [&] {
                bodyThread = QThread::currentThread();
                steps << QStringLiteral("body");
                if (failure == 1)
                    throw Exception(QStringLiteral("falhou a leitura"));
                if (failure == 2)
                    Abort();
                if (failure == 3)
                    throw std::runtime_error("bad");
            },
            [&](const QString &message) {
                errorThread = QThread::currentThread();
                steps << QStringLiteral("error:") + message;
            },
            [&] {
                doneThread = QThread::currentThread();
                steps << QStringLiteral("done");
            });
        QVERIFY(steps.isEmpty() || steps == QStringList { "body" }); // returned at once
        waitForTasks();
        QCOMPARE(steps, expected);
        QVERIFY(bodyThread != QThread::currentThread());
        QCOMPARE(doneThread, QThread::currentThread());
        if (failure)
            QCOMPARE(errorThread, QThread::currentThread());
    }

    // The worker waits for each step: a step still open (a modal error window) holds it.
    void workerWaitsForEachStep()
    {
        QObject screen;
        bool doneRan = false;
        bool workerSawDone = false;
        BackgroundTask::start(
            &screen,
            [&] {
                BackgroundTask::runOnUiThread(&screen, [] { QTest::qWait(50); });
                workerSawDone = doneRan; // not yet: the completion step comes after the body
            },
            {}, [&] { doneRan = true; });
        waitForTasks();
        QVERIFY(doneRan);
        QVERIFY(!workerSawDone);
    }

    // Closing the screen while its read runs: no step touches it.
    void screenDestroyedWhileTheBodyRuns()
    {
        auto screen = std::make_unique<QWidget>();
        QPointer<TfrmLoading> overlay = new TfrmLoading(screen.get());
        overlay->show();
        QSemaphore bodyStarted, screenGone;
        int steps = 0;
        bool handedOver = true;
        QPointer<QObject> guard(screen.get());
        BackgroundTask::start(
            screen.get(),
            [&] {
                bodyStarted.release();
                screenGone.acquire();
                handedOver = BackgroundTask::runOnUiThread(guard, [&] { ++steps; });
                throw Exception(QStringLiteral("depois do fechamento"));
            },
            [&, s = screen.get()](const QString &) {
                ++steps;
                s->setWindowTitle(QStringLiteral("x"));
            },
            [&, s = screen.get()] {
                ++steps;
                s->setWindowTitle(QStringLiteral("y"));
            });
        QVERIFY(bodyStarted.tryAcquire(1, 5000));
        screen.reset();
        QVERIFY(!overlay);
        screenGone.release();
        waitForTasks();
        QCOMPARE(steps, 0);
        QVERIFY(!handedOver);
    }

    // The window paints while tasks hold every thread of the pool: QtGui splits a large paint
    // over that pool and waits for it, which must not wait for the tasks (a one-CPU machine has
    // one thread; the task's own hand-over would then wait for the window for ever).
    void windowPaintsWhileTasksHoldEveryPoolThread()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        const auto restore = qScopeGuard([&] { pool->setMaxThreadCount(threads); });
        pool->setMaxThreadCount(1);

        QObject screen;
        QSemaphore started, painted;
        bool done = false;
        BackgroundTask::start(
            &screen,
            [&] {
                started.release();
                painted.tryAcquire(1, 30000); // the task waits for the window to have painted
            },
            {}, [&] { done = true; });
        QVERIFY(started.tryAcquire(1, 10000));

        // Should the paint wait for the pool, more threads end the wait after a while and the
        // test fails instead of hanging.
        std::atomic<bool> rescued { false };
        QSemaphore paintEnded;
        std::thread watchdog([&] {
            if (!paintEnded.tryAcquire(1, 10000)) {
                rescued = true;
                pool->setMaxThreadCount(4);
            }
        });
        {
            // The overlay's own translucent colour over a screen.
            QImage image(1600, 1200, QImage::Format_RGB32);
            QPainter painter(&image);
            painter.fillRect(image.rect(), QColor(213, 225, 242, 99));
        }
        paintEnded.release();
        watchdog.join();
        painted.release();
        waitForTasks();
        QVERIFY2(!rescued, "the paint waited for the pool's thread held by the task");
        QVERIFY(done);
    }

    void failingStepStillLeadsToCompletion()
    {
        QObject screen;
        QStringList shown;
        ErrorBox::setHook([&](const QString &text) { shown << text; });
        bool done = false;
        BackgroundTask::start(
            &screen, [] { throw Exception(QStringLiteral("a")); },
            [](const QString &) { throw Exception(QStringLiteral("no passo de erro")); },
            [&] { done = true; });
        waitForTasks();
        ErrorBox::setHook({});
        QVERIFY(done);
        QCOMPARE(shown, QStringList { "no passo de erro" });
    }
};

CORV_CLIENT_TEST_MAIN(TestFrmLoading)
#include "tst_frmloading.moc"
