// Grid export of 100,000 x 25 to each format, against references in the same run: a CSV of
// the grid's shown texts (the least an export must do: take every text the grid shows, write a
// file) and, for .xls, LibreOffice's own conversion of that CSV. Each export runs in a child
// process of its own so that its peak memory is its own. Every run starts each child once (the
// CSV, every format, LibreOffice), in reverse order on odd runs, so that a ratio is taken within
// each run and the median of those ratios printed. Prints the medians of the runs (wall and CPU
// time), peak memory, file sizes, the longest pause of the event loop during an export and its
// last pause (from the last turn of the event loop to the end: the writing of the file).
// With --compare, another build of this program (an older library) runs the same children in
// each run beside this one's, so that both sets of figures come from one run on one machine load.
// Run offscreen: QT_QPA_PLATFORM=offscreen bench_export [runs] [--no-libreoffice] [--compare other-bench_export]
#include "bench/support/benchsupport.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/datasource.h"
#include "platform/grid/gridexport.h"
#include "platform/grid/gridview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace {

constexpr int rows = 100000;
constexpr int cols = 25;

// Integers, money, names, dates and date-times, as an order list has them.
ResultSet benchData()
{
    ResultSet r;
    for (int c = 0; c < cols; ++c) {
        static const FieldType types[] = { FieldType::Integer, FieldType::Double, FieldType::String,
                                           FieldType::Date, FieldType::DateTime };
        r.columns.append({ QStringLiteral("F%1").arg(c), types[c % 5], c % 5 == 2 ? 40 : 0 });
    }
    r.rows.reserve(rows);
    const QDate base(2020, 1, 1);
    for (int i = 0; i < rows; ++i) {
        QVector<QVariant> row(cols);
        for (int c = 0; c < cols; ++c) {
            switch (c % 5) {
            case 0:
                row[c] = qint64(i * 7 + c);
                break;
            case 1:
                row[c] = double((i * 7919 + c * 31) % 1000000) / 100.0;
                break;
            case 2:
                row[c] = QStringLiteral("Cliente %1 São João").arg((i * 131 + c) % 20000);
                break;
            case 3:
                row[c] = base.addDays((i + c) % 1500);
                break;
            default:
                row[c] = QDateTime(base.addDays(i % 1500), QTime(0, 0).addSecs((i * 37 + c) % 86400));
            }
        }
        r.rows.append(row);
    }
    return r;
}

struct Measure
{
    double wallMs = 0;
    double cpuMs = 0;
    long peakKb = 0; // the child's peak resident memory
    QByteArray output;
};

double cpuNowMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
long statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key)) + 1).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// Starts the peak (VmHWM) again from the memory in use now, so that making the data does not
// count; -1 when the kernel does not let the peak be reset. The heap's free pages (the rows
// made and copied while loading) go back to the system first: left in the heap, they would be
// reused by the export without raising the resident memory, and its growth would not show.
long resetPeak()
{
    malloc_trim(0);
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (!f.open(QIODevice::WriteOnly) || f.write("5") != 1)
        return -1;
    f.close();
    const long rss = statusKb("VmRSS");
    return statusKb("VmHWM") <= rss + 64 ? rss : -1;
}

// The memory the export added to the resident set at its peak; -1 when it cannot be told.
long addedSince(long baseKb)
{
    return baseKb < 0 ? -1 : std::max(0L, statusKb("VmHWM") - baseKb);
}

// The child's report; printed without the locale, which would write decimal commas.
void printResult(double wallMs, double cpuMs, long addedKb, qint64 pauseMs, qint64 lastPauseMs)
{
    std::fputs(QStringLiteral("%1 %2 %3 %4 %5\n")
                   .arg(qint64(wallMs))
                   .arg(qint64(cpuMs))
                   .arg(addedKb)
                   .arg(pauseMs)
                   .arg(lastPauseMs)
                   .toLatin1()
                   .constData(),
               stdout);
}

double tvMs(const timeval &t)
{
    return t.tv_sec * 1e3 + t.tv_usec / 1e3;
}

// The texts as the null-ended array of C strings exec takes; `keep` holds their bytes.
std::vector<char *> cStrings(const QStringList &texts, std::vector<QByteArray> &keep)
{
    for (const QString &t : texts)
        keep.push_back(t.toLocal8Bit());
    std::vector<char *> out;
    for (QByteArray &k : keep)
        out.push_back(k.data());
    out.push_back(nullptr);
    return out;
}

// Runs a program to its end; its own CPU time and peak memory from wait4.
Measure runChild(const QStringList &command, const QString &outputFile = {})
{
    std::vector<QByteArray> args;
    std::vector<char *> argv = cStrings(command, args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray out = outputFile.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(outputFile);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    Measure m;
    // The children get TZ as this program was given it (see childEnvironment).
    static const QStringList environment = bench::childEnvironment().toStringList();
    std::vector<QByteArray> env;
    std::vector<char *> envp = cStrings(environment, env);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        return m;
    }
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    posix_spawn_file_actions_destroy(&actions);
    m.wallMs = t.nsecsElapsed() / 1e6;
    m.cpuMs = tvMs(usage.ru_utime) + tvMs(usage.ru_stime);
    m.peakKb = usage.ru_maxrss;
    if (!outputFile.isEmpty()) {
        QFile f(outputFile);
        if (f.open(QIODevice::ReadOnly))
            m.output = f.readAll();
    }
    return m;
}

// The grid as the exports take it: the bench data in the grid's columns, money formatted.
struct ShownGrid
{
    Dataset data { QStringLiteral("bench") };
    DataSource source { &data };
    QWidget window;
    GridView *grid = new GridView(&window);

    ShownGrid()
    {
        data.openWith(benchData());
        data.FieldByName(QStringLiteral("F1")).setDisplayFormat(QStringLiteral("#,##0.00"));
        for (int c = 0; c < cols; ++c)
            grid->addColumn(QStringLiteral("F%1").arg(c), QStringLiteral("Campo %1").arg(c), 90);
        grid->setDataSource(&source);
        window.resize(1200, 700);
        grid->resize(1200, 700);
        window.show();
        QApplication::processEvents();
    }
};

// The reference: every text the grid shows, as CSV (quoted where a text holds a comma, a quote
// or a line break: decimal commas do).
void writeShownCsv(const GridView &grid, const QString &path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    const QAbstractItemModel *model = grid.model();
    QByteArray out;
    auto field = [&out](const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        if (utf8.contains(',') || utf8.contains('"') || utf8.contains('\n')) {
            out += '"';
            out += QByteArray(utf8).replace('"', "\"\"");
            out += '"';
        } else {
            out += utf8;
        }
    };
    const int columns = model->columnCount();
    for (int c = 0; c < columns; ++c) {
        if (c)
            out += ',';
        field(model->headerData(c, Qt::Horizontal).toString());
    }
    out += '\n';
    const int count = model->rowCount();
    for (int r = 0; r < count; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (c)
                out += ',';
            field(model->data(model->index(r, c)).toString());
        }
        out += '\n';
        if (out.size() > (1 << 20)) {
            f.write(out);
            out.clear();
        }
    }
    f.write(out);
}

// Child: one export (or the reference dump) of the bench data; prints its wall and CPU time,
// the resident memory before it, and the longest pause of the event loop while it ran.
int runOne(const QString &what, const QString &path)
{
    ShownGrid shown;
    QElapsedTimer wall;
    if (what == QLatin1String("csv")) {
        const long before = resetPeak();
        const double cpu = cpuNowMs();
        wall.start();
        writeShownCsv(*shown.grid, path);
        printResult(wall.nsecsElapsed() / 1e6, cpuNowMs() - cpu, addedSince(before), 0, 0);
        return 0;
    }

    QElapsedTimer gap;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, gap.restart()); });
    const long before = resetPeak();
    const double cpu = cpuNowMs();
    tick.start();
    gap.start();
    wall.start();
    GridExport::write(*shown.grid, path, *GridExport::formatOf(path));
    const qint64 last = gap.elapsed();
    longest = std::max(longest, last);
    printResult(wall.nsecsElapsed() / 1e6, cpuNowMs() - cpu, addedSince(before), longest, last);
    return 0;
}

// One case's runs: the medians.
struct Case
{
    std::vector<double> wall, cpu, peak, pause, lastPause;
    double fileMb = 0;

    void add(const Measure &m, bool own)
    {
        const QList<QByteArray> f = m.output.trimmed().split(' ');
        if (own && f.size() == 5) {
            wall.push_back(f[0].toDouble());
            cpu.push_back(f[1].toDouble());
            peak.push_back(f[2].toLong() < 0 ? -1 : f[2].toLong() / 1024.0);
            pause.push_back(f[3].toDouble());
            lastPause.push_back(f[4].toDouble());
        } else {
            wall.push_back(m.wallMs);
            cpu.push_back(m.cpuMs);
            peak.push_back(m.peakKb / 1024.0);
            pause.push_back(0);
            lastPause.push_back(0);
        }
    }
    void print(const QString &name) const
    {
        const double peakMb = bench::median(peak);
        std::printf("%-36s %10.0f %10.0f %10s %12.1f %10.0f %10.0f\n", qPrintable(name), bench::median(wall),
                    bench::median(cpu), peakMb < 0 ? "n/a" : qPrintable(QString::number(peakMb, 'f', 0)), fileMb,
                    bench::median(pause), bench::median(lastPause));
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("--one"))
        return runOne(args.at(2), args.at(3));

    const int runs = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 5;
    const bool libreOffice = !args.contains(QStringLiteral("--no-libreoffice"));
    const qsizetype compareAt = args.indexOf(QStringLiteral("--compare"));
    QTemporaryDir dir;
    // Builds to time, the other (before) first; each is its own program with its own children.
    QStringList builds;
    if (compareAt > 0 && compareAt + 1 < args.size())
        builds.append(QFileInfo(args.at(compareAt + 1)).absoluteFilePath());
    builds.append(QFileInfo(args.first()).absoluteFilePath());
    auto label = [&](int b) {
        return builds.size() == 1 ? QString() : b == 0 ? QStringLiteral("before: ") : QStringLiteral("after:  ");
    };
    std::printf("Export of %d x %d, medians of %d paired runs (each export in its own process)\n", rows, cols,
                runs);
    for (int b = 0; b < builds.size(); ++b)
        std::printf("  %s%s\n", qPrintable(label(b)), qPrintable(builds[b]));
    std::printf("(ours and the CSV of the shown texts: the export alone, memory added to the loaded list;\n"
                " LibreOffice: the whole conversion, its peak memory; pause: the longest the event loop\n"
                " waited; last: its wait from the last turn to the end, the writing of the file)\n");
    const QStringList kinds { QStringLiteral("csv"), QStringLiteral("xls"), QStringLiteral("xml"),
                              QStringLiteral("txt"), QStringLiteral("html") };
    QMap<QString, std::vector<Case>> cases;
    for (const QString &kind : kinds)
        cases.insert(kind, std::vector<Case>(size_t(builds.size())));
    // Every child of a run, each build's beside the other's; the order reverses on odd runs.
    std::vector<std::function<void()>> children;
    for (const QString &kind : kinds) {
        const QString file
            = dir.filePath(kind == u"csv" ? QStringLiteral("ref.csv") : QStringLiteral("dados.") + kind);
        for (int b = 0; b < builds.size(); ++b) {
            children.push_back([&, kind, file, b] {
                QFile::remove(file);
                Case &c = cases[kind][size_t(b)];
                c.add(runChild({ builds[b], "--one", kind, file }, dir.filePath("child.out")), true);
                c.fileMb = QFileInfo(file).size() / 1048576.0;
            });
        }
    }
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    const QString profile = QStringLiteral("-env:UserInstallation=file://") + dir.filePath("lo-profile");
    Case lo;
    if (!soffice.isEmpty() && libreOffice) {
        // LibreOffice converts a CSV of its own, beside the ones the CSV children rewrite.
        const QString csv = dir.filePath("lo/ref.csv");
        QDir(dir.path()).mkdir(QStringLiteral("lo"));
        runChild({ builds.last(), "--one", "csv", csv });
        // One untimed start makes LibreOffice's profile, as on a desktop where it has run before.
        runChild({ soffice, profile, "--headless", "--version" });
        children.push_back([&, csv] {
            QFile::remove(dir.filePath("lo/ref.xls"));
            lo.add(runChild({ soffice, profile, "--headless", "--convert-to", "xls", "--outdir",
                              dir.filePath("lo"), csv }),
                   false);
            lo.fileMb = QFileInfo(dir.filePath("lo/ref.xls")).size() / 1048576.0;
        });
    }
    for (int i = 0; i < runs; ++i)
        bench::inTurn(i, children);

    std::printf("%-36s %10s %10s %10s %12s %10s %10s\n", "case", "wall ms", "cpu ms", "peak MB", "file MB",
                "pause ms", "last ms");
    for (const QString &kind : kinds)
        for (int b = 0; b < builds.size(); ++b)
            cases[kind][size_t(b)].print(label(b)
                                         + (kind == u"csv" ? QStringLiteral("reference: CSV of shown texts")
                                                           : QStringLiteral("export .") + kind));
    if (!lo.wall.empty())
        lo.print(QStringLiteral("reference: LibreOffice xls"));
    else
        std::printf("LibreOffice (soffice) %s: no .xls reference\n",
                    soffice.isEmpty() ? "not installed" : "left out");

    std::printf("\nRatios (wall, cpu), the median of the runs' own ratios, against the CSV of the same build's "
                "shown texts (goal: wall <= 1.20)%s:\n",
                lo.wall.empty() ? "" : "; .xls also against LibreOffice");
    for (int b = 0; b < builds.size(); ++b) {
        const Case &base = cases[QStringLiteral("csv")][size_t(b)];
        for (const QString &kind : kinds.mid(1)) {
            const Case &m = cases[kind][size_t(b)];
            std::printf("  %s.%-5s %5.2f %5.2f", qPrintable(label(b)), qPrintable(kind),
                        bench::pairedRatio(m.wall, base.wall), bench::pairedRatio(m.cpu, base.cpu));
            if (kind == u"xls" && !lo.wall.empty())
                std::printf("   vs LibreOffice %5.2f %5.2f", bench::pairedRatio(m.wall, lo.wall),
                            bench::pairedRatio(m.cpu, lo.cpu));
            std::printf("\n");
        }
    }
    if (builds.size() > 1) {
        std::printf("\nAfter over before (wall, cpu), the median of the runs' own ratios:\n");
        for (const QString &kind : kinds) {
            const Case &before = cases[kind][0], &after = cases[kind][1];
            std::printf("  %-5s %5.2f %5.2f\n", qPrintable(kind), bench::pairedRatio(after.wall, before.wall),
                        bench::pairedRatio(after.cpu, before.cpu));
        }
    }
    return 0;
}
