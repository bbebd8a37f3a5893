// What a user waits for when the orders screen lists everything: the screen's multi-read
// (orders list and movements, "%" filters) on a large demo database, timed four ways in each
// run, the order alternating from run to run:
//   (a) lean raw fetch: both statements (prepared once) through the Firebird OO API in this
//       process, every row into one message buffer, every column's null flag and value read
//       (text blobs read through, as the server does), nothing kept - the reference;
//   (b) reply: the request to corvastela-server until the last byte of its reply arrived;
//   (c) dataset: the rows in two client datasets through RestConnection::OpenDatasets;
//   (d) our own decoder: the same through fb::Cursor::next(), every row converted to values -
//       our code, not a reference; shown for whoever works on it.
// Medians of --runs runs (at least 5), wall and CPU time (this process; the server's CPU
// beside it). A ratio is the median of the runs' own ratios. Memory: (b) and (c) are served by
// two server processes, each one's peak resident memory (VmHWM) is that of one kind of request;
// the client's is the growth of its anonymous resident memory across the read (free heap pages
// returned before), a row.
//
// Then the requests per second of a small indexed read (one order's items, by its key) with 32 and
// 128 clients at once, each on its own kept connection, with the server's and this process's CPU
// time, against the same statement read leanly in this process on as many threads as the server
// has workers (each with its own attachment, prepared once), paired runs; and, as a line of its
// own, the orders statement for one seller and one status, which scans every order (the database's time).
//
//     bench_server [--db file.fdb | --orders 100000[,300000...]] [--runs 5] [--compare other-server-binary]
//
// Without --db each demo database is made once as /tmp/corvastela-bench-<orders>-<hash>.fdb and reused.
// Several scales run one after the other and end with a table of them side by side: linear
// growth keeps the time a row flat. --compare measures that server binary first, then this
// build's, in the same run (its client side is this build's).

#include "bench/support/benchsupport.h"
#include "client/data/queries/storedstatements.h"
#include "db/demo/demodb.h"
#include "db/fbclient/fbclient.h"
#include "platform/rest/restconnection.h"
#include "platform/rest/restquery.h"
#include "support/firebirdenv.h"
#include "support/testserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <curl/curl.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using bench::cpuMs;
using bench::median;
using bench::processCpuMs;

const QString ordersSql = storedStatement(QStringLiteral("qryCADORC"));
const QString movementsSql = storedStatement(QStringLiteral("qryListaMovOrc"));

// Whether a process still runs (its parent may not have reaped it yet: a zombie is gone).
bool processAlive(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray s = f.readAll();
    const qsizetype at = s.lastIndexOf(')') + 2;
    const char state = at > 1 && at < s.size() ? s.at(at) : 'X';
    return state != 'Z' && state != 'X';
}

// VmHWM or VmRSS of a process, in MB.
double memoryMb(const QString &pid, const char *key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(strlen(key))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

void resetPeak(const QString &pid)
{
    QFile f(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// (d) Both statements through fb::Cursor, every row decoded into values.
qint64 decodedFetch(fb::Attachment &att)
{
    fb::TransactionOptions options;
    options.access = fb::Access::ReadOnly;
    options.isolation = fb::Isolation::Snapshot;
    fb::Transaction tr = att.begin(options);
    const QVariantHash params { { QStringLiteral("status"), QStringLiteral("%") },
                                { QStringLiteral("vend"), QStringLiteral("%") } };
    qint64 rows = 0;
    for (const QString &sql : { movementsSql, ordersSql }) {
        const fb::NamedSql named = fb::parseNamedParameters(sql);
        fb::Statement st = att.prepare(tr, named.sql);
        fb::Cursor cursor = st.open(tr, named.bind(params));
        QList<QVariantList> kept;
        while (cursor.next())
            kept.append(cursor.row());
        rows += kept.size();
    }
    tr.commit();
    return rows;
}

struct Sample
{
    double wall = 0;
    double cpu = 0; // this process
    double serverCpu = 0;
};

template<typename F> Sample timed(qint64 server, F &&f)
{
    Sample s;
    const double c0 = cpuMs(), s0 = processCpuMs(server);
    QElapsedTimer t;
    t.start();
    f();
    s.wall = t.nsecsElapsed() / 1e6;
    s.cpu = cpuMs() - c0;
    s.serverCpu = processCpuMs(server) - s0;
    return s;
}

struct Series
{
    std::vector<double> wall, cpu, serverCpu;
    void add(const Sample &s)
    {
        wall.push_back(s.wall);
        cpu.push_back(s.cpu);
        serverCpu.push_back(s.serverCpu);
    }
    // This process's and the server's CPU, run by run.
    std::vector<double> totalCpu() const
    {
        std::vector<double> total;
        for (size_t i = 0; i < cpu.size(); ++i)
            total.push_back(cpu[i] + serverCpu[i]);
        return total;
    }
};

size_t collect(char *data, size_t size, size_t count, void *out)
{
    static_cast<QByteArray *>(out)->append(data, qsizetype(size * count));
    return size * count;
}

double processCpuSeconds(qint64 pid)
{
    return processCpuMs(pid) / 1000.0;
}

double selfCpuSeconds()
{
    return cpuMs() / 1000.0;
}

struct Throughput
{
    double perSecond = 0;
    double serverCpu = 0; // seconds per second of wall time
    double clientCpu = 0;
    qint64 failures = 0;
    QString firstFailure; // what the first failed request got
};

// Lets the threads work for `seconds`, stops them and returns the wall time since `timer` started.
double runFor(std::vector<std::thread> &threads, std::atomic<bool> &stop, const QElapsedTimer &timer,
              double seconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(qint64(seconds * 1000)));
    stop = true;
    for (std::thread &t : threads)
        t.join();
    return timer.nsecsElapsed() / 1e9;
}

// `clients` threads, each with its own kept connection, post `body` for `seconds`.
Throughput throughput(const TestServer &server, const QByteArray &body, int clients, double seconds)
{
    std::atomic<qint64> done { 0 }, failed { 0 };
    std::mutex firstFailureMutex;
    QString firstFailure;
    std::atomic<bool> stop { false };
    const QByteArray url = server.url(QStringLiteral("/read")).toLatin1();
    const QByteArray login = (server.login() + u':' + server.password()).toLatin1();
    std::vector<std::thread> threads;
    const double serverBefore = processCpuSeconds(server.pid()), selfBefore = selfCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&] {
            CURL *curl = curl_easy_init();
            curl_slist *headers = curl_slist_append(nullptr, "Content-Type: application/json");
            QByteArray reply;
            curl_easy_setopt(curl, CURLOPT_URL, url.constData());
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
            // As the client asks: deflate accepted, a small reply may come plain.
            curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "deflate");
            curl_easy_setopt(curl, CURLOPT_USERPWD, login.constData());
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
            while (!stop) {
                reply.clear();
                long status = 0;
                const CURLcode rc = curl_easy_perform(curl);
                curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
                if (rc == CURLE_OK && status == 200 && reply.endsWith("\"complete\":true}")) {
                    ++done;
                } else if (failed++ == 0) {
                    const std::lock_guard lock(firstFailureMutex);
                    firstFailure = QStringLiteral("%1, HTTP status %2, %3 bytes")
                                       .arg(QString::fromUtf8(curl_easy_strerror(rc)))
                                       .arg(status)
                                       .arg(reply.size());
                }
            }
            curl_slist_free_all(headers);
            curl_easy_cleanup(curl);
        });
    }
    const double wall = runFor(threads, stop, timer, seconds);
    Throughput t;
    t.perSecond = double(done) / wall;
    t.serverCpu = (processCpuSeconds(server.pid()) - serverBefore) / wall;
    t.clientCpu = (selfCpuSeconds() - selfBefore) / wall;
    t.failures = failed;
    t.firstFailure = firstFailure;
    return t;
}

QByteArray readBody(const QString &selector, const QString &sql, const QJsonObject &params)
{
    return QJsonDocument(QJsonObject { { "pooler", "TServerMethodDM.RESTDWPoolerDB1" },
                                       { "database", selector },
                                       { "sql", sql },
                                       { "params", params } })
        .toJson(QJsonDocument::Compact);
}

QJsonObject stringParam(const QString &value)
{
    return QJsonObject { { "type", "string" }, { "value", value } };
}

// The small read: one order's items by the order's key (the items' primary key leads with it).
const QString itemsSql = storedStatement(QStringLiteral("qryPrintCADIORC"));

struct OrderKey
{
    QString loja;
    qint64 id = 0;
};

// An order with a few items, as a clerk opens one.
OrderKey someOrder(fb::Attachment &att)
{
    fb::Transaction tr = att.begin();
    const QList<QVariantList> rows = att.query(
        tr, QStringLiteral("SELECT FIRST 1 loja, codigo_orcamento FROM cadiorc GROUP BY loja, codigo_orcamento "
                           "HAVING COUNT(*) BETWEEN 3 AND 6 ORDER BY codigo_orcamento"));
    tr.commit();
    if (rows.isEmpty())
        return {};
    return { rows[0].value(0).toString(), rows[0].value(1).toLongLong() };
}

// The small read run in this process by `threads` threads for `seconds`, each with its own
// attachment and the statement prepared once, read leanly: every run in a read-committed
// read-only transaction of its own, as the server runs it.
Throughput inProcess(const QString &path, const OrderKey &key, int threads, double seconds)
{
    std::atomic<qint64> done { 0 };
    std::atomic<bool> stop { false };
    std::vector<std::thread> workers;
    std::vector<fb::Attachment> attachments;
    for (int i = 0; i < threads; ++i)
        attachments.push_back(fb::Attachment::attach(path));
    const QVariantHash params { { QStringLiteral("loja"), key.loja }, { QStringLiteral("codigo_orcamento"), key.id } };
    const double selfBefore = selfCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&, i] {
            bench::RawReader reader(attachments[size_t(i)], { itemsSql }, params);
            while (!stop) {
                reader.run();
                ++done;
            }
        });
    }
    const double wall = runFor(workers, stop, timer, seconds);
    Throughput t;
    t.perSecond = double(done) / wall;
    t.clientCpu = (selfCpuSeconds() - selfBefore) / wall;
    for (fb::Attachment &att : attachments)
        att.detach();
    return t;
}

struct Figures
{
    QString server; // the binary measured
    int orders = 0;
    qint64 rows = 0, listRows = 0, movesRows = 0;
    double rawWall = 0, rawCpu = 0;
    double decodedWall = 0, decodedCpu = 0;
    double replyWall = 0, replyCpu = 0, replyServerCpu = 0;
    double datasetWall = 0, datasetCpu = 0, datasetServerCpu = 0;
    // Medians of the runs' own ratios: wall time, and CPU time of this process and the server
    // together over the lean fetch's.
    double replyOverRaw = 0, replyCpuOverRaw = 0, datasetOverRaw = 0, datasetCpuOverRaw = 0;
    double decodedOverRaw = 0, datasetOverDecoded = 0;
    double replyMb = 0, rawMb = 0;
    double listStorePerRow = 0, movesStorePerRow = 0; // bytes the row store holds
    double clientGrowthPerRow = 0; // resident growth across the read, bytes a row
    double clientHeldPerRow = 0; // what stays resident once the allocator gave back its free pages
    double clientPeakMb = 0; // peak resident above the start of the read
    QList<double> smallRate, smallReference; // small reads a second, 32 and 128 clients
    QList<double> smallRatio; // server over in process, the median of the runs' own ratios
    double replyServerIdleMb = 0, replyServerPeakMb = 0;
    double datasetServerIdleMb = 0, datasetServerPeakMb = 0;
};

// The client's anonymous resident memory in bytes, after handing free heap pages back when asked.
double residentBytes(bool trim)
{
    if (trim)
        malloc_trim(0);
    return memoryMb(QStringLiteral("self"), "RssAnon:") * 1048576.0;
}

// One server binary: the three ways of the multi-read, then the throughput. The replies (b) and
// the datasets (c) are served by two processes of that binary, so that each one's peak memory
// belongs to one kind of request only.
Figures measure(const QString &binary, const QString &path, int runs, fb::Attachment &att,
                bench::RawReader &lean, qint64 rawRows, const OrderKey &order)
{
    if (!binary.isEmpty())
        qputenv("CORV_SERVER_BINARY", binary.toLocal8Bit());
    else
        qunsetenv("CORV_SERVER_BINARY");
    Figures f;
    f.server = TestServer::binary();
    f.rows = rawRows;
    std::printf("\n== server %s\n", qPrintable(f.server));
    // Many clients from one address (the default allows 64 connections per address); a server
    // to compare with must know the key too.
    const QString section = QStringLiteral("connections_per_address = 1024\n");
    TestServer server(QStringList { u'|' + path }, QString(), section);
    TestServer datasetServer(QStringList { u'|' + path }, QString(), section);
    server.setEnvironment(bench::childEnvironment());
    datasetServer.setEnvironment(bench::childEnvironment());
    server.start();
    datasetServer.start();
    const qint64 spid = server.pid(), dpid = datasetServer.pid();
    const QString spidText = QString::number(spid), dpidText = QString::number(dpid);
    f.replyServerIdleMb = memoryMb(spidText, "VmRSS:");
    f.datasetServerIdleMb = memoryMb(dpidText, "VmRSS:");

    // (b): the request as the client sends it.
    const QJsonObject params { { "status", QJsonObject { { "type", "string" }, { "value", "%" } } },
                               { "vend", QJsonObject { { "type", "string" }, { "value", "%" } } } };
    const QByteArray body
        = QJsonDocument(
              QJsonObject { { "pooler", "TServerMethodDM.RESTDWPoolerDB1" },
                            { "database", server.selector() },
                            { "statements",
                              QJsonArray { QJsonObject { { "sql", movementsSql }, { "params", params } },
                                           QJsonObject { { "sql", ordersSql }, { "params", params } } } } })
              .toJson(QJsonDocument::Compact);
    CURL *curl = curl_easy_init();
    curl_slist *headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Accept-Encoding: deflate");
    curl_easy_setopt(curl, CURLOPT_URL, qPrintable(server.url(QStringLiteral("/multiread"))));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERPWD, qPrintable(server.login() + u':' + server.password()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
    QByteArray replyBody;
    qint64 replyBytes = 0;
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &replyBody);
    auto reply = [&] {
        replyBody.clear();
        long status = 0;
        if (curl_easy_perform(curl) != CURLE_OK
            || (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status), status != 200)) {
            std::fprintf(stderr, "server answer failed\n%s\n", qPrintable(server.log()));
            std::exit(1);
        }
        replyBytes = replyBody.size();
    };

    // (c): the client's own path.
    RestConnection connection;
    connection.setPoolerService(datasetServer.host());
    connection.setPoolerPort(datasetServer.port());
    connection.setLogin(datasetServer.login());
    connection.setPassword(datasetServer.password());
    connection.setWelcomeMessage(datasetServer.selector());
    RestQuery moves(QStringLiteral("qryListaMovOrc"), &connection),
        list(QStringLiteral("qryCADORC"), &connection);
    moves.setSQL(movementsSql);
    list.setSQL(ordersSql);
    for (RestQuery *q : { &moves, &list }) {
        q->ParamByName(QStringLiteral("status")).setAsString(QStringLiteral("%"));
        q->ParamByName(QStringLiteral("vend")).setAsString(QStringLiteral("%"));
    }
    auto open = [&] {
        bool error = false;
        QString text;
        connection.OpenDatasets({ &moves, &list }, error, text);
        if (error) {
            std::fprintf(stderr, "OpenDatasets failed: %s\n", qPrintable(text));
            std::exit(1);
        }
    };

    // Warm every path once (page cache, the servers' attachments).
    bench::RawReader::Result leanRead = lean.run();
    reply();
    open();
    moves.Close();
    list.Close();
    replyBody = QByteArray();

    Series raw, decoded, replies, datasets;
    std::vector<double> growth, held, peak;
    for (int i = 0; i < runs; ++i) {
        auto runRaw = [&] { raw.add(timed(spid, [&] { leanRead = lean.run(); })); };
        auto runDecoded = [&] { decoded.add(timed(spid, [&] { decodedFetch(att); })); };
        auto runReply = [&] {
            replies.add(timed(spid, reply));
            replyBody = QByteArray();
        };
        auto runOpen = [&] {
            moves.Close();
            list.Close();
            const double before = residentBytes(true);
            resetPeak(QStringLiteral("self"));
            datasets.add(timed(dpid, open));
            growth.push_back(residentBytes(false) - before);
            peak.push_back(memoryMb(QStringLiteral("self"), "VmHWM:") - before / 1048576.0);
            held.push_back(residentBytes(true) - before);
        };
        bench::inTurn(i, { runRaw, runReply, runOpen, runDecoded });
    }
    f.replyServerPeakMb = memoryMb(spidText, "VmHWM:");
    f.datasetServerPeakMb = memoryMb(dpidText, "VmHWM:");
    f.listRows = list.RecordCount();
    f.movesRows = moves.RecordCount();
    if (f.listRows + f.movesRows != rawRows)
        std::printf("WARNING: the datasets hold %lld rows, the raw fetch %lld\n", f.listRows + f.movesRows,
                    rawRows);

    const double perRow = 1.0 / double(std::max<qint64>(1, rawRows));
    f.rawWall = median(raw.wall);
    f.rawCpu = median(raw.cpu);
    f.decodedWall = median(decoded.wall);
    f.decodedCpu = median(decoded.cpu);
    f.replyWall = median(replies.wall);
    f.replyCpu = median(replies.cpu);
    f.replyServerCpu = median(replies.serverCpu);
    f.datasetWall = median(datasets.wall);
    f.datasetCpu = median(datasets.cpu);
    f.datasetServerCpu = median(datasets.serverCpu);
    f.replyOverRaw = bench::pairedRatio(replies.wall, raw.wall);
    f.replyCpuOverRaw = bench::pairedRatio(replies.totalCpu(), raw.cpu);
    f.datasetOverRaw = bench::pairedRatio(datasets.wall, raw.wall);
    f.datasetCpuOverRaw = bench::pairedRatio(datasets.totalCpu(), raw.cpu);
    f.decodedOverRaw = bench::pairedRatio(decoded.wall, raw.wall);
    f.datasetOverDecoded = bench::pairedRatio(datasets.wall, decoded.wall);
    f.replyMb = replyBytes / 1048576.0;
    f.rawMb = leanRead.bytes / 1048576.0;
    f.listStorePerRow = double(list.store().bytes()) / double(std::max<qint64>(1, f.listRows));
    f.movesStorePerRow = double(moves.store().bytes()) / double(std::max<qint64>(1, f.movesRows));
    f.clientGrowthPerRow = median(growth) * perRow;
    f.clientHeldPerRow = median(held) * perRow;
    f.clientPeakMb = median(peak);

    std::printf(
        "orders screen multi-read, %lld rows (orders %lld, movements %lld), medians of %d paired runs\n",
        rawRows, f.listRows, f.movesRows, runs);
    std::printf("                                      wall ms  /(a)    cpu ms  server cpu ms  cpu /(a)\n");
    std::printf("  (a) lean raw fetch, in process     %8.1f  1.00  %8.1f\n", f.rawWall, f.rawCpu);
    std::printf("  (b) server reply received          %8.1f  %4.2f  %8.1f  %13.1f  %8.2f\n", f.replyWall,
                f.replyOverRaw, f.replyCpu, f.replyServerCpu, f.replyCpuOverRaw);
    std::printf("  (c) rows in the client's datasets  %8.1f  %4.2f  %8.1f  %13.1f  %8.2f   (goal /(a) <= 1.10)\n",
                f.datasetWall, f.datasetOverRaw, f.datasetCpu, f.datasetServerCpu, f.datasetCpuOverRaw);
    std::printf("  (d) our own decoder, fb::Cursor    %8.1f  %4.2f  %8.1f   (our code, not a reference; "
                "(c) over it %.2f)\n",
                f.decodedWall, f.decodedOverRaw, f.decodedCpu, f.datasetOverDecoded);
    std::printf("  /(a): median of the runs' own ratios; cpu /(a): this process's and the server's CPU over "
                "(a)'s\n");
    std::printf("  reply %.1f MB deflated; values read by (a) %.1f MB, none kept\n", f.replyMb, f.rawMb);
    std::printf(
        "  client, resident memory (anonymous) for the datasets: %.0f bytes a row held once the "
        "allocator returned its free pages (goal < 400), %.0f grown across the read before that, peak "
        "%.1f MB above the start\n",
        f.clientHeldPerRow, f.clientGrowthPerRow, f.clientPeakMb);
    std::printf("  client row store: orders %.0f bytes a row, movements %.0f bytes a row\n",
                f.listStorePerRow, f.movesStorePerRow);
    std::printf("  server peak resident (VmHWM), own process per kind of request: replies %.1f MB, datasets "
                "%.1f MB (%.1f and %.1f MB idle)\n",
                f.replyServerPeakMb, f.datasetServerPeakMb, f.replyServerIdleMb, f.datasetServerIdleMb);

    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    moves.Close();
    list.Close();
    datasetServer.stop();

    // Small reads: one order's items by its key, against the same statement in this process.
    const QByteArray small = readBody(server.selector(), itemsSql,
                                      QJsonObject { { "loja", stringParam(order.loja) },
                                                    { "codigo_orcamento",
                                                      QJsonObject { { "type", "integer" }, { "value", order.id } } } });
    std::printf("small read: one order's items (loja %s, order %lld), requests per second, medians of %d paired "
                "runs of 2 s\n",
                qPrintable(order.loja), order.id, runs);
    const int workers = 4; // TestServer's worker_threads
    for (int clients : { 32, 128 }) {
        std::vector<double> rate, serverCpu, clientCpu, reference, referenceCpu;
        qint64 failures = 0;
        QString firstFailure;
        for (int i = 0; i < runs; ++i) {
            auto runServer = [&] {
                const Throughput t = throughput(server, small, clients, 2.0);
                rate.push_back(t.perSecond);
                serverCpu.push_back(t.serverCpu);
                clientCpu.push_back(t.clientCpu);
                failures += t.failures;
                if (firstFailure.isEmpty())
                    firstFailure = t.firstFailure;
            };
            auto runInProcess = [&] {
                const Throughput t = inProcess(path, order, workers, 2.0);
                reference.push_back(t.perSecond);
                referenceCpu.push_back(t.clientCpu);
            };
            bench::inTurn(i, { runServer, runInProcess });
        }
        const double ratio = bench::pairedRatio(rate, reference);
        std::printf("  %3d clients: %8.0f requests/s  server CPU %.2f s/s, clients CPU %.2f s/s, %lld failed\n",
                    clients, median(rate), median(serverCpu), median(clientCpu), failures);
        std::printf("               lean in process, %d threads: %8.0f runs/s, CPU %.2f s/s; server/in process %.2f "
                    "(goal >= 0.80)\n",
                    workers, median(reference), median(referenceCpu), ratio);
        if (failures > 0) {
            // A failed request is a finding, not noise: say what it got and whether the server lives.
            const bool alive = processAlive(server.pid());
            std::printf("  first failure: %s; the server is %s\n", qPrintable(firstFailure),
                        alive ? "running" : "gone");
            if (!alive)
                std::printf("  its last log lines:\n%s\n", qPrintable(server.log().right(2000)));
        }
        f.smallRate.append(median(rate));
        f.smallReference.append(median(reference));
        f.smallRatio.append(ratio);
    }

    // The orders statement as one clerk filters it (one seller, one status): the filters are
    // LIKE patterns, so it scans every order and measures the database more than the server.
    const QByteArray scan = readBody(server.selector(), ordersSql,
                                     QJsonObject { { "status", stringParam(QStringLiteral("1")) },
                                                   { "vend", stringParam(QStringLiteral("001")) } });
    {
        QList<double> rate, serverCpu, clientCpu;
        qint64 failures = 0;
        for (int i = 0; i < runs; ++i) {
            const Throughput t = throughput(server, scan, 32, 2.0);
            rate.append(t.perSecond);
            serverCpu.append(t.serverCpu);
            clientCpu.append(t.clientCpu);
            failures += t.failures;
        }
        std::printf("scan of every order (status 1, seller 001), 32 clients: %8.0f requests/s  server CPU %.2f "
                    "s/s, clients CPU %.2f s/s, %lld failed\n",
                    median(rate), median(serverCpu), median(clientCpu), failures);
    }
    std::fflush(stdout);
    server.stop();
    return f;
}

// Every scale side by side: linear growth keeps the time a row flat.
void summary(const std::vector<Figures> &all, int runs)
{
    QStringList servers;
    for (const Figures &f : all)
        if (!servers.contains(f.server))
            servers.append(f.server);
    std::printf("\n== summary, medians of %d paired runs (a ratio: the median of the runs' own ratios); raw = the "
                "lean raw fetch; us/row = wall time per row fetched; our decoder = fb::Cursor, our code, not a "
                "reference\n",
                runs);
    for (const QString &server : servers) {
        std::vector<const Figures *> rows;
        for (const Figures &f : all)
            if (f.server == server)
                rows.push_back(&f);
        std::printf("server %s\n", qPrintable(server));
        std::printf("  orders      rows   raw ms  reply ms  dataset ms  reply/raw  dataset/raw  raw us/row  "
                    "reply us/row  dataset us/row  client B/row held/grown  server peak MB reply/dataset  "
                    "small reads/s 32|128 (/in process)  our decoder ms  /raw  dataset/our decoder\n");
        for (const Figures *f : rows) {
            const double n = double(std::max<qint64>(1, f->rows)) / 1000.0;
            std::printf("  %6d %9lld %8.0f %9.0f %11.0f %10.2f %12.2f %11.2f %13.2f %15.2f %13.0f / %-6.0f "
                        "%14.0f / %-14.0f %6.0f (%.2f) | %.0f (%.2f) %16.0f %5.2f %20.2f\n",
                        f->orders, f->rows, f->rawWall, f->replyWall, f->datasetWall, f->replyOverRaw,
                        f->datasetOverRaw, f->rawWall / n, f->replyWall / n, f->datasetWall / n,
                        f->clientHeldPerRow, f->clientGrowthPerRow, f->replyServerPeakMb, f->datasetServerPeakMb,
                        f->smallRate.value(0), f->smallRatio.value(0), f->smallRate.value(1),
                        f->smallRatio.value(1), f->decodedWall, f->decodedOverRaw, f->datasetOverDecoded);
        }
        if (rows.size() > 1) {
            const Figures *s = rows.front(), *l = rows.back();
            auto growth = [&](double small, double large) {
                return (large / double(l->rows)) / (small / double(s->rows));
            };
            std::printf(
                "  time a row, %d orders over %d orders (1.00 = linear): raw %.2f, reply %.2f, dataset "
                "%.2f; client bytes a row %.2f\n",
                l->orders, s->orders, growth(s->rawWall, l->rawWall), growth(s->replyWall, l->replyWall),
                growth(s->datasetWall, l->datasetWall),
                l->clientHeldPerRow / std::max(1.0, s->clientHeldPerRow));
        }
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString path;
    QString compare;
    QList<int> scales;
    int runs = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--db")
            path = args[i + 1];
        else if (args[i] == u"--orders") {
            scales.clear();
            for (const QString &n : args[i + 1].split(u',', Qt::SkipEmptyParts))
                if (n.toInt() > 0)
                    scales.append(n.toInt());
        } else if (args[i] == u"--runs")
            runs = std::max(5, args[i + 1].toInt());
        else if (args[i] == u"--compare")
            compare = args[i + 1];
    }
    if (scales.isEmpty())
        scales.append(path.isEmpty() ? 100000 : 0); // 0: a given file, its size unknown here
    if (!path.isEmpty() && scales.size() > 1) {
        std::fprintf(stderr,
                     "usage: bench_server [--db file.fdb | --orders N[,N...]] [--runs 5] "
                     "[--compare other-server-binary]\n");
        return 2;
    }
    useSharedFirebirdConfig();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::vector<Figures> all;
    for (const int orders : scales) {
        const QString file = path.isEmpty() ? bench::demoDatabase(orders) : path;
        std::printf("\n==== %s\n", qPrintable(file));
        fb::Attachment att = fb::Attachment::attach(file);
        att.executeScript(demo::serverUserScript()); // a database made before the server had its own user
        bench::RawReader lean(att, { movementsSql, ordersSql });
        const qint64 rawRows = lean.run().rows;
        const OrderKey order = someOrder(att);
        if (!compare.isEmpty()) {
            all.push_back(measure(compare, file, runs, att, lean, rawRows, order));
            all.back().orders = orders;
        }
        all.push_back(measure(QString(), file, runs, att, lean, rawRows, order));
        all.back().orders = orders;
        // The reader goes before the attachment it was prepared on.
    }
    summary(all, runs);
    return 0;
}
