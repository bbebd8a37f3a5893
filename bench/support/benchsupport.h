#pragma once

// What the benchmarks share: the demo database at a size, made once and kept in /tmp; the lean
// reference a screen is compared with (statements read straight through the Firebird OO API);
// paired runs whose sides alternate and whose ratios are taken run by run; medians and CPU time.

#include "db/fbclient/fbclient.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariantHash>

#include <functional>
#include <memory>
#include <vector>

namespace bench {

// /tmp/corvastela-bench-<orders>-<scripts' hash>.fdb, made with the demo data at that many orders when it is
// missing (the demo scales customers and sales with the orders).
QString demoDatabase(int orders);

// The least a reader of the statements' rows must do, straight through the Firebird OO API: the
// statements are prepared once; a run opens each one in a read-only transaction of its own (a
// snapshot for several statements, read committed for one, as the data server reads), fetches
// its rows into one message buffer, reads every column's null flag and value (a text's length
// and bytes, a number's bytes, a blob's id and - as the data server does - its contents through
// one reused buffer) and keeps nothing.
class RawReader
{
public:
    struct Result
    {
        qint64 rows = 0;
        qint64 bytes = 0; // the values read: texts at their length, numbers at their width, blobs' contents
        quint64 checksum = 0; // of everything read, so that no read can be left out
    };

    // Each parameter gets the value `parameters` holds under its name (names compared in lower
    // case), '%' when it holds none: a whole number as a BIGINT, anything else as its text; the
    // database converts it to the parameter's type.
    RawReader(fb::Attachment &att, const QStringList &statements, const QVariantHash &parameters = {});
    ~RawReader();
    RawReader(const RawReader &) = delete;
    RawReader &operator=(const RawReader &) = delete;

    Result run();

private:
    struct Data;
    std::unique_ptr<Data> d;
};

double median(QList<double> values);
double median(std::vector<double> values);

// The median of the runs' own ratios numerator[i] / denominator[i]. Both sides of a run share
// its machine load; a ratio of the two medians would take them from different runs.
double pairedRatio(const std::vector<double> &numerator, const std::vector<double> &denominator);

// This program's environment with TZ as the program was started with it (unset when it was):
// the local zone is pinned at load by what it links, and an older build that this program starts
// for a comparison must not be measured with a setting it does not make itself.
QProcessEnvironment childEnvironment();

// Runs the sides of a paired measurement in their order on even runs and in reverse on odd
// ones, so that neither side always finds the caches warm from the other. Record one sample per
// side and run, and compare sides with pairedRatio().
void inTurn(int run, const std::vector<std::function<void()>> &sides);

// CPU time of this process (user and system), and of another process from /proc.
double cpuMs();
double processCpuMs(qint64 pid);

} // namespace bench
