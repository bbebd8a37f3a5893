#pragma once

// What the benchmarks share: the demo database at a size, made once and kept in /tmp; statements
// fetched straight through the Firebird OO API into plain buffers (the database's own speed, the
// honest reference a screen is compared with); medians and CPU time.

#include "db/fbclient/fbclient.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <vector>

namespace bench {

// /tmp/corvastela-bench-<orders>-<scripts' hash>.fdb, made with the demo data at that many orders when it is
// missing (the demo scales customers and sales with the orders).
QString demoDatabase(int orders);

// The statements, in one read-only snapshot, each parameter given as the text '%': every row's
// message copied into growing buffers, text blobs read into them too. Returns the rows fetched;
// `bytes` gets the bytes kept.
qint64 rawFetch(fb::Attachment &att, const QStringList &statements, qint64 &bytes);

double median(QList<double> values);
double median(std::vector<double> values);

// This program's environment with TZ as the program was started with it (unset when it was):
// the local zone is pinned at load by what it links, and an older build that this program starts
// for a comparison must not be measured with a setting it does not make itself.
QProcessEnvironment childEnvironment();

// Runs the sides of a paired measurement in their order on even runs and in reverse on odd
// ones, so that neither side always finds the caches warm from the other.
void inTurn(int run, std::initializer_list<std::function<void()>> sides);

// CPU time of this process (user and system), and of another process from /proc.
double cpuMs();
double processCpuMs(qint64 pid);

} // namespace bench
