// "Todos" on the portfolio screen over the demo database at many orders (and the customers and
// sales that go with them), through the real data server, in paired runs:
//   (a) lean raw fetch: the portfolio statement (prepared once) through the Firebird OO API in
//       this process, every column of every row read, nothing kept - the database's own speed;
//   (b) screen: from choosing "Todos" in the seller choice to the rows shown in the grid (the
//       screen's own background read, the server's reply, the completion step and the paint).
// While the screen reads, a 1 ms timer records the longest gap between event-loop ticks (goal:
// under 50 ms while the server reads); the completion step's bind of the grids is timed on its
// own (goal: under 0.3 s at 100,000 orders). Medians of --runs runs (at least 5), wall and CPU
// time (this process; the server's CPU beside it); the ratio is the median of the runs' own.
//
//     bench_carteira [--orders 100000] [--runs 5] [--db file.fdb]
//
// Without --db the demo database is made once as /tmp/corvastela-bench-<orders>-<hash>.fdb and reused.

#include "bench/support/benchsupport.h"
#include "client/app/application.h"
#include "client/data/u_DM.h"
#include "client/base/backgroundtask.h"
#include "client/forms/uFrmCarteira.h"
#include "client/support/clientfixture.h"
#include "platform/grid/gridview.h"
#include "platform/rest/restquery.h"
#include "support/firebirdenv.h"
#include "support/testserver.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The screen with its completion step's bind timed.
class TimedCarteira : public TFrmCarteira
{
public:
    using TFrmCarteira::TFrmCarteira;
    QElapsedTimer *clock = nullptr;
    qint64 bindStart = -1; // ns on clock
    qint64 bindEnd = -1;

protected:
    void bindViews() override
    {
        if (clock)
            bindStart = clock->nsecsElapsed();
        TFrmCarteira::bindViews();
        if (clock)
            bindEnd = clock->nsecsElapsed();
    }
};

struct ScreenRun
{
    double wall = 0, cpu = 0, serverCpu = 0;
    double readStall = 0; // longest gap before the completion step
    double worstStall = 0; // longest gap of the whole run, completion included
    double bind = 0;
    int rows = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    useSharedFirebirdConfig();
    CorvastelaApplication app(argc, argv);
    int orders = 100000;
    int runs = 5;
    QString path;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--orders")
            orders = args[i + 1].toInt();
        else if (args[i] == u"--runs")
            runs = std::max(5, args[i + 1].toInt());
        else if (args[i] == u"--db")
            path = args[i + 1];
    }
    if (path.isEmpty())
        path = bench::demoDatabase(orders);

    TestServer server(path);
    server.start();
    QTemporaryDir appDir;
    ClientFixture::writeParamCfg(appDir.path(), server.host(), server.selector(), server.login(),
                                 server.password());
    TDM::setApplicationFolder(appDir.path());
    auto dm = std::make_unique<TDM>();
    dm->DwConexao.setPoolerPort(server.port());
    dm->RESTClientPooler1.setPort(server.port());
    QObject::connect(dm.get(), &TDM::errorShown, dm.get(), [](const QString &t, const QString &m) {
        std::fprintf(stderr, "error window: %s: %s\n", qPrintable(t), qPrintable(m));
    });
    // The administrator has no seller code: the choice offers "Todos".
    RestQuery *login = dm->qryLogin;
    login->params()[0].setAsString(QStringLiteral("admin"));
    login->params()[1].setAsString(QStringLiteral("admin"));
    login->Open();
    if (login->RecordCount() == 0) {
        std::fprintf(stderr, "no \"admin\" login in %s\n", qPrintable(path));
        return 1;
    }

    QWidget main;
    main.resize(1280, 760);
    auto *frm = new TimedCarteira(&main);
    frm->resize(main.size());
    main.show();
    QCoreApplication::processEvents();
    const int todos = frm->cmbVendedor->findText(QStringLiteral("Todos"));
    if (todos < 0) {
        std::fprintf(stderr, "the seller choice has no \"Todos\"\n");
        return 1;
    }

    const auto screenRun = [&] {
        ScreenRun r;
        {
            const QSignalBlocker blocker(frm->cmbVendedor);
            frm->cmbVendedor->setCurrentIndex(-1);
        }
        QElapsedTimer clock;
        std::vector<qint64> ticks;
        ticks.reserve(1 << 16);
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        heartbeat.setInterval(1);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] { ticks.push_back(clock.nsecsElapsed()); });
        frm->clock = &clock;
        frm->bindStart = frm->bindEnd = -1;
        heartbeat.start();
        const double c0 = bench::cpuMs(), s0 = bench::processCpuMs(server.pid());
        clock.start();
        ticks.push_back(0);
        frm->cmbVendedor->setCurrentIndex(todos); // the user's choice: the screen starts its read
        QDeadlineTimer deadline(120000);
        while (BackgroundTask::pending() > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents(); // the grid paints its rows
        r.wall = clock.nsecsElapsed() / 1e6;
        r.cpu = bench::cpuMs() - c0;
        r.serverCpu = bench::processCpuMs(server.pid()) - s0;
        ticks.push_back(clock.nsecsElapsed());
        heartbeat.stop();
        frm->clock = nullptr;
        if (BackgroundTask::pending() > 0)
            std::fprintf(stderr, "the read did not end\n");
        r.rows = frm->cxGrid2->rowCount();
        r.bind = (frm->bindEnd - frm->bindStart) / 1e6;
        for (size_t i = 1; i < ticks.size(); ++i) {
            const double gap = (ticks[i] - ticks[i - 1]) / 1e6;
            r.worstStall = std::max(r.worstStall, gap);
            if (frm->bindStart < 0 || ticks[i] <= frm->bindStart)
                r.readStall = std::max(r.readStall, gap);
        }
        return r;
    };

    fb::Attachment att = fb::Attachment::attach(path);
    auto lean = std::make_unique<bench::RawReader>(att, QStringList { dm->qryCarteira->SQL() });
    qint64 directRows = 0;
    const auto directRun = [&](double &wall, double &cpu) {
        const double c0 = bench::cpuMs();
        QElapsedTimer t;
        t.start();
        directRows = lean->run().rows;
        wall = t.nsecsElapsed() / 1e6;
        cpu = bench::cpuMs() - c0;
    };

    // Warm both paths once (page cache, the server's attachment).
    double w = 0, c = 0;
    ScreenRun last = screenRun();
    directRun(w, c);
    std::vector<double> sw, sc, ss, st, srs, sws, sb, dw, dc;
    for (int i = 0; i < runs; ++i) {
        const auto runScreen = [&] {
            last = screenRun();
            sw.push_back(last.wall);
            sc.push_back(last.cpu);
            ss.push_back(last.serverCpu);
            st.push_back(last.cpu + last.serverCpu);
            srs.push_back(last.readStall);
            sws.push_back(last.worstStall);
            sb.push_back(last.bind);
        };
        const auto runDirect = [&] {
            directRun(w, c);
            dw.push_back(w);
            dc.push_back(c);
        };
        bench::inTurn(i, { runScreen, runDirect });
    }
    if (last.rows != directRows)
        std::printf("WARNING: the grid shows %d rows, the direct fetch returns %lld\n", last.rows,
                    directRows);

    std::printf("portfolio \"Todos\" at %d orders, %d customers shown, medians of %d paired runs (ratio: the median "
                "of the runs' own)\n",
                orders, last.rows, runs);
    std::printf("                                             wall ms   ratio    cpu ms  server cpu ms  cpu ratio\n");
    std::printf("  (a) lean raw fetch, OO API, in process    %8.1f    1.00  %8.1f\n", bench::median(dw),
                bench::median(dc));
    std::printf("  (b) screen: choice to rows in the grid    %8.1f  %6.2f  %8.1f  %13.1f  %9.2f\n", bench::median(sw),
                bench::pairedRatio(sw, dw), bench::median(sc), bench::median(ss), bench::pairedRatio(st, dc));
    std::printf("      (cpu ratio: this process's and the server's CPU over (a)'s)\n");
    std::printf(
        "  (c) longest UI stall while the server reads: median %6.1f ms, worst %6.1f ms  (goal < 50 ms)\n",
        bench::median(srs), *std::max_element(srs.begin(), srs.end()));
    std::printf("      longest UI stall of the whole run:       median %6.1f ms, worst %6.1f ms\n",
                bench::median(sws), *std::max_element(sws.begin(), sws.end()));
    std::printf(
        "  (d) completion step's bind of the grids:     median %6.1f ms, worst %6.1f ms  (goal < 300 ms)\n",
        bench::median(sb), *std::max_element(sb.begin(), sb.end()));
    lean.reset();
    att.detach();
    delete frm;
    dm.reset();
    return 0;
}
