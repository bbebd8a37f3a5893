#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// A screen's background read: the body runs on a worker of QThreadPool::globalInstance(), which
// does not count against the pool's threads while it runs (it mostly waits); then the error step
// (only when the body raised) and the completion step run on the user-interface thread, one
// after the other, the worker waiting for each. A step whose screen was destroyed
// meanwhile is skipped, so closing a screen while its read runs is safe. The body must touch
// no widget; whatever it reads or fills must outlive the screen or be kept alive by the body.
//
//   BackgroundTask::start(this,
//       [q] { q->Close(); q->Open(); },                           // worker
//       [this](const QString &msg) { closeOverlay(); showError(msg); },   // UI thread
//       [this] { closeOverlay(); rebindGrids(); });               // UI thread
class BackgroundTask
{
public:
    using Body = std::function<void()>;
    using ErrorStep = std::function<void(const QString &message)>;
    using Step = std::function<void()>;

    // Returns at once. The error step gets the text of the exception that left the body.
    static void start(QObject *screen, Body body, ErrorStep onError, Step onDone);

    // For a body that hands over a step of its own (a status text, an error it found without an
    // exception): runs step on the user-interface thread and waits; false when the screen is
    // gone and the step did not run. On the user-interface thread itself it runs at once.
    static bool runOnUiThread(const QPointer<QObject> &screen, const Step &step);

    // Tasks started and not yet ended (for tests and benchmarks that wait for a read).
    static int pending();
};
