#include "backgroundtask.h"

#include "platform/rtl/exception.h"
#include "platform/ui/errorbox.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>

#include <atomic>

namespace {
std::atomic<int> g_pending { 0 };
}

bool BackgroundTask::runOnUiThread(const QPointer<QObject> &screen, const Step &step)
{
    bool ran = false;
    QCoreApplication *app = QCoreApplication::instance();
    if (QThread::currentThread() == app->thread()) {
        // Already there (a routine that also runs outside a task).
        if (!screen)
            return false;
        step();
        return true;
    }
    // The guard is read on the user-interface thread, where the screen is destroyed, so the
    // check and the step cannot interleave with the destruction.
    QMetaObject::invokeMethod(
        app,
        [&] {
            if (!screen)
                return;
            ran = true;
            step();
        },
        Qt::BlockingQueuedConnection);
    return ran;
}

void BackgroundTask::start(QObject *screen, Body body, ErrorStep onError, Step onDone)
{
    const QPointer<QObject> guard(screen);
    ++g_pending;
    QThreadPool *pool = QThreadPool::globalInstance();
    pool->start(
        [pool, guard, body = std::move(body), onError = std::move(onError), onDone = std::move(onDone)] {
            // A task spends its time waiting, for the server and then for the user-interface
            // thread, so it gives its place in the pool back meanwhile: QtGui splits large paints
            // and image conversions over this same pool and waits for them on the user-interface
            // thread, and a pool whose every thread held such a task (one thread on a one-CPU
            // machine) would hold the window, and with it the task's own hand-over, for ever.
            pool->releaseThread();
            const auto takeItBack = qScopeGuard([pool] { pool->reserveThread(); });
            QString error;
            bool failed = false;
            try {
                body();
            } catch (const std::exception &e) {
                failed = true;
                error = exceptionText(e);
            } catch (...) {
                failed = true;
                error = QStringLiteral("Erro desconhecido");
            }
            // A step that raises goes to the default error box, as on any event, and the
            // completion step still follows.
            if (failed && onError)
                runOnUiThread(guard, [&] { runShowingErrors([&] { onError(error); }); });
            if (onDone)
                runOnUiThread(guard, [&] { runShowingErrors(onDone); });
            --g_pending;
        });
}

int BackgroundTask::pending()
{
    return g_pending.load();
}
