// The users screen's search with a text over a table of many users: time from the click to the
// rows shown in the grid, against the same two statements (the column lookup and the search)
// read leanly in this process (prepared once, straight through the Firebird OO API, every column
// read, nothing kept). Paired runs, the order alternating; medians of wall and CPU time (the
// server's beside the screen's) and of the runs' own ratios. While the screen searches, a 2 ms
// timer measures the longest gap between event-loop ticks (goal: under 50 ms).
//
//     bench_usuarios [--users 5000] [--runs 7] [--text MARIA]

#include "bench/support/benchsupport.h"
#include "client/app/application.h"
#include "client/data/u_DM.h"
#include "client/base/Frm_Padrao.h"
#include "client/forms/u_frmUsuarios.h"
#include "client/support/clientfixture.h"
#include "db/fbclient/fbclient.h"
#include "platform/grid/gridview.h"
#include "platform/rest/restquery.h"
#include "support/firebirdenv.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

using bench::cpuMs;
using bench::median;

void addUsers(fb::Attachment &att, int count)
{
    static const char *const first[]
        = { "ANA",    "MARIA",   "JOSE",   "JOAO",   "PAULA", "CARLOS",  "LUCIA", "PEDRO",
            "MARCOS", "BEATRIZ", "RAFAEL", "CAMILA", "TIAGO", "JULIANA", "BRUNO" };
    static const char *const last[] = { "SILVA",   "SOUZA", "LIMA",  "COSTA", "ROCHA", "ALVES", "MOURA",
                                        "MARIANO", "DIAS",  "NUNES", "PINTO", "FARIA", "MELO" };
    fb::Transaction tr = att.begin();
    fb::Statement st = att.prepare(
        tr,
        QStringLiteral("insert into QZ_USUARIOS (IDUSUARIO, NOME, SENHA, CRM, PEDIDOS, PED_FINANCEIRO, "
                       "PED_SEPARACAO, PED_FATURAMENTO, PED_EXPEDICAO, PED_FINALIZAR, USUARIOS, INATIVO, "
                       "ULTIMA_ATUALIZACAO, CODVENDEDOR) values (?, ?, ?, 'S', 'S', 'N', 'S', 'N', 'S', "
                       "'S', 'N', ?, ?, ?)"));
    const QDateTime base(QDate(2024, 1, 1), QTime(8, 0));
    for (int i = 1; i <= count; ++i) {
        const QString nome = QStringLiteral("%1 %2 %3")
                                 .arg(QLatin1String(first[i % 15]), QLatin1String(last[(i / 15) % 13]))
                                 .arg(i)
                                 .left(20);
        st.execute(tr,
                   { i, nome, QStringLiteral("pw%1").arg(i * 7919 % 100000), i % 10 == 0 ? "S" : "N",
                     base.addSecs(qint64(i) * 3600),
                     QStringLiteral("%1").arg(i % 40, 3, 10, QLatin1Char('0')) });
    }
    tr.commit();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    useSharedFirebirdConfig();
    CorvastelaApplication app(argc, argv);
    int users = 5000;
    int runs = 7;
    QString text = QStringLiteral("MARIA");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--users")
            users = args[i + 1].toInt();
        else if (args[i] == u"--runs")
            runs = std::max(5, args[i + 1].toInt());
        else if (args[i] == u"--text")
            text = args[i + 1];
    }

    TestDatabase::Options options;
    options.demoData = false;
    ClientFixture f(options);
    addUsers(f.db.attachment(), users);
    f.createDataModule();
    if (!f.login(QStringLiteral("ANA SILVA 15"), QStringLiteral("pw%1").arg(15 * 7919 % 100000)))
        std::fprintf(stderr, "note: no login row; the screen does not need one\n");

    QWidget main;
    main.resize(1280, 760);
    auto *frm = new TfrmUsuarios(&main);
    frm->resize(main.size());
    main.show();

    const auto screenSearch = [&](double &wallMs, double &cpu, double &serverCpu, double &gapMs, int &rows) {
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 gap = 0;
        QTimer tick;
        tick.setInterval(2);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            gap = std::max(gap, now - last);
            last = now;
        });
        tick.start();
        QSignalSpy done(frm, &TFrmPadrao::pesquisaConcluida);
        const double c0 = cpuMs(), s0 = bench::processCpuMs(f.server.pid());
        QElapsedTimer t;
        t.start();
        last = clock.nsecsElapsed();
        frm->EdtPesquisa->setText(text);
        frm->butPesquisaClick();
        if (!done.wait(60000))
            std::fprintf(stderr, "search did not end\n");
        QCoreApplication::processEvents(); // the grid paints its rows
        rows = frm->cxGrid->rowCount();
        wallMs = t.nsecsElapsed() / 1e6;
        cpu = cpuMs() - c0;
        serverCpu = bench::processCpuMs(f.server.pid()) - s0;
        gapMs = gap / 1e6;
    };

    double w, c, s, g;
    int screenRows = 0;
    screenSearch(w, c, s, g, screenRows); // warm the screen's path; the search's statement is known after it

    // The same two statements, read leanly: the column lookup and the search.
    const QString searchSql = frm->qryConsulta()->SQL();
    const qint64 found = bench::RawReader(f.db.attachment(), { searchSql }).run().rows;
    bench::RawReader lean(f.db.attachment(), { TFrmPadrao::sqlCampos(frm->sqlPadrao), searchSql });
    const auto directSearch = [&](double &wallMs, double &cpu) {
        const double c0 = cpuMs();
        QElapsedTimer t;
        t.start();
        lean.run();
        wallMs = t.nsecsElapsed() / 1e6;
        cpu = cpuMs() - c0;
    };
    directSearch(w, c);

    std::vector<double> sw, sc, ss, st, sg, dw, dc;
    for (int i = 0; i < runs; ++i) {
        const auto runScreen = [&] {
            screenSearch(w, c, s, g, screenRows);
            sw.push_back(w);
            sc.push_back(c);
            ss.push_back(s);
            st.push_back(c + s);
            sg.push_back(g);
        };
        const auto runDirect = [&] {
            directSearch(w, c);
            dw.push_back(w);
            dc.push_back(c);
        };
        bench::inTurn(i, { runScreen, runDirect });
    }
    if (screenRows != found)
        std::printf("WARNING: the screen shows %d rows, the search statement returns %lld\n", screenRows, found);
    std::printf("users screen search for \"%s\" over %d users, %d rows shown, medians of %d paired runs (ratio: "
                "the median of the runs' own)\n",
                qPrintable(text), users, screenRows, runs);
    std::printf("  lean raw fetch (OO API, both statements): wall %8.1f ms  cpu %8.1f ms\n", median(dw),
                median(dc));
    std::printf("  screen (click to rows in the grid):       wall %8.1f ms  cpu %8.1f ms  server cpu %8.1f ms  "
                "ratio %.2f (cpu, with the server's, %.2f)\n",
                median(sw), median(sc), median(ss), bench::pairedRatio(sw, dw), bench::pairedRatio(st, dc));
    std::printf(
        "  longest gap between event-loop ticks:     median %6.1f ms  worst %6.1f ms  (goal < 50 ms)\n",
        median(sg), *std::max_element(sg.begin(), sg.end()));
    delete frm;
    return 0;
}
