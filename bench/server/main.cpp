// The orders screen's multi-read (orders list and movements, "%" filters) on a large demo
// database: through corvastela-server with compression, against the same two statements fetched
// directly with corv_fbclient in this process. Prints both times, the ratio and the reply sizes.
// Then the requests per second of the orders statement (one seller, one status) with 32 and 128
// clients at once, each on its own kept connection, with the server's and this process's CPU time.
//
//     bench_server [--db file.fdb] [--orders 100000] [--runs 5] [--compare other-server-binary]
//
// Without --db the demo database is made once as /tmp/corvastela-bench-<orders>.fdb and reused.
// --compare measures that server binary first, then this build's, in the same run.

#include "client/data/queries/storedstatements.h"
#include "db/demo/demodb.h"
#include "db/fbclient/fbclient.h"
#include "support/firebirdenv.h"
#include "support/testserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <curl/curl.h>
#include <zlib.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// The orders screen's two statements, as the client sends them.
const QString ordersSql = storedStatement(QStringLiteral("qryCADORC"));
const QString movementsSql = storedStatement(QStringLiteral("qryListaMovOrc"));

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

// Both statements in one read-only snapshot, every row fetched as the client's datasets get them.
qint64 directFetch(fb::Attachment &att)
{
    fb::TransactionOptions options;
    options.access = fb::Access::ReadOnly;
    options.isolation = fb::Isolation::Snapshot;
    fb::Transaction tr = att.begin(options);
    qint64 rows = 0;
    for (const QString &sql : { movementsSql, ordersSql }) {
        const fb::NamedSql named = fb::parseNamedParameters(sql);
        fb::Statement st = att.prepare(tr, named.sql);
        fb::Cursor cursor = st.open(tr,
                                    named.bind({ { QStringLiteral("status"), QStringLiteral("%") },
                                                 { QStringLiteral("vend"), QStringLiteral("%") } }));
        while (cursor.next())
            rows += cursor.row().isEmpty() ? 0 : 1;
    }
    tr.commit();
    return rows;
}

size_t collect(char *data, size_t size, size_t count, void *out)
{
    static_cast<QByteArray *>(out)->append(data, qsizetype(size * count));
    return size * count;
}

QByteArray inflate(const QByteArray &data)
{
    z_stream zs {};
    inflateInit(&zs);
    QByteArray out;
    out.resize(data.size() * 8 + 65536);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (zs.total_out == uLong(out.size()))
            out.resize(out.size() * 2);
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + zs.total_out);
        zs.avail_out = uInt(out.size() - qsizetype(zs.total_out));
        rc = ::inflate(&zs, Z_NO_FLUSH);
    }
    out.truncate(qsizetype(zs.total_out));
    inflateEnd(&zs);
    return out;
}

struct ServerRun
{
    double transferMs = 0; // request sent to last byte received
    double totalMs = 0; // ... plus inflating and parsing the JSON into rows
    qint64 compressed = 0;
    qint64 plain = 0;
    qint64 rows = 0;
};

ServerRun serverFetch(CURL *curl, const TestServer &server, const QByteArray &body)
{
    QByteArray reply;
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    QElapsedTimer timer;
    timer.start();
    const CURLcode rc = curl_easy_perform(curl);
    ServerRun run;
    run.transferMs = timer.nsecsElapsed() / 1e6;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK || status != 200) {
        std::fprintf(stderr, "server answer failed: %s, HTTP %ld\n%s\n", curl_easy_strerror(rc), status,
                     qPrintable(server.log()));
        std::exit(1);
    }
    const QByteArray json = inflate(reply);
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    for (const QJsonValue &r : doc.object().value(u"results").toArray())
        run.rows += r.toObject().value(u"rows").toArray().size();
    run.totalMs = timer.nsecsElapsed() / 1e6;
    run.compressed = reply.size();
    run.plain = json.size();
    return run;
}

double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

double selfCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Throughput
{
    double perSecond = 0;
    double serverCpu = 0; // seconds per second of wall time
    double clientCpu = 0;
    qint64 failures = 0;
};

// `clients` threads, each with its own kept connection, post `body` for `seconds`.
Throughput throughput(const TestServer &server, const QByteArray &body, int clients, double seconds)
{
    std::atomic<qint64> done { 0 }, failed { 0 };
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
            headers = curl_slist_append(headers, "Accept-Encoding: deflate");
            QByteArray reply;
            curl_easy_setopt(curl, CURLOPT_URL, url.constData());
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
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
                if (rc == CURLE_OK && status == 200 && !inflate(reply).isEmpty())
                    ++done;
                else
                    ++failed;
            }
            curl_slist_free_all(headers);
            curl_easy_cleanup(curl);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(qint64(seconds * 1000)));
    stop = true;
    for (std::thread &t : threads)
        t.join();
    const double wall = timer.nsecsElapsed() / 1e9;
    Throughput t;
    t.perSecond = double(done) / wall;
    t.serverCpu = (processCpuSeconds(server.pid()) - serverBefore) / wall;
    t.clientCpu = (selfCpuSeconds() - selfBefore) / wall;
    t.failures = failed;
    return t;
}

QString readBody(const QString &selector, const QString &sql, const QString &status, const QString &vend)
{
    const QJsonObject params { { "status", QJsonObject { { "type", "string" }, { "value", status } } },
                               { "vend", QJsonObject { { "type", "string" }, { "value", vend } } } };
    return QString::fromUtf8(QJsonDocument(QJsonObject { { "pooler", "TServerMethodDM.RESTDWPoolerDB1" },
                                                         { "database", selector },
                                                         { "sql", sql },
                                                         { "params", params } })
                                 .toJson(QJsonDocument::Compact));
}

// One server binary: the multi-read against the direct fetch, then the throughput.
void measure(const QString &binary, const QString &path, int runs, fb::Attachment &att, qint64 directRows)
{
    if (!binary.isEmpty())
        qputenv("CORV_SERVER_BINARY", binary.toLocal8Bit());
    else
        qunsetenv("CORV_SERVER_BINARY");
    std::printf("\n== server %s\n", qPrintable(TestServer::binary()));
    // Many clients from one address: an older server does not know the key, so it is added only
    // for this build's (the default allows 64 connections per address).
    TestServer server(QStringList { u'|' + path }, QString(),
                      binary.isEmpty() ? QStringLiteral("connections_per_address = 1024\n") : QString());
    server.start();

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
    headers = curl_slist_append(headers, "Accept-Encoding: deflate"); // inflated here, timed
    curl_easy_setopt(curl, CURLOPT_URL, qPrintable(server.url(QStringLiteral("/multiread"))));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERPWD, qPrintable(server.login() + u':' + server.password()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);

    // Warm both paths (page cache, the server's attachment), then alternate.
    ServerRun last = serverFetch(curl, server, body);
    QList<double> direct, transfer, total;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        directFetch(att);
        direct.append(t.nsecsElapsed() / 1e6);
        last = serverFetch(curl, server, body);
        transfer.append(last.transferMs);
        total.append(last.totalMs);
    }
    if (last.rows != directRows)
        std::printf("WARNING: the server returned %lld rows, the direct fetch %lld\n", last.rows, directRows);

    const double d = median(direct), s = median(total), x = median(transfer);
    std::printf("multi-read of the orders list and its movements, %lld rows, median of %d runs\n", directRows,
                runs);
    std::printf("  direct fetch (corv_fbclient, in process):        %9.1f ms\n", d);
    std::printf("  through the server, reply received:              %9.1f ms  ratio %.2f\n", x, x / d);
    std::printf("  through the server, inflated and parsed to rows: %9.1f ms  ratio %.2f (goal <= 1.50)\n", s,
                s / d);
    std::printf("  reply: %lld bytes deflated, %lld bytes plain (%.1f%%)\n", last.compressed, last.plain,
                100.0 * double(last.compressed) / double(std::max<qint64>(1, last.plain)));
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    // The orders statement as one clerk filters it: one seller, one status.
    const QByteArray one
        = readBody(server.selector(), ordersSql, QStringLiteral("1"), QStringLiteral("001")).toUtf8();
    std::printf("orders statement (status 1, seller 001), requests per second, median of %d runs of 2 s\n",
                runs);
    for (int clients : { 32, 128 }) {
        QList<double> rate, serverCpu, clientCpu;
        qint64 failures = 0;
        for (int i = 0; i < runs; ++i) {
            const Throughput t = throughput(server, one, clients, 2.0);
            rate.append(t.perSecond);
            serverCpu.append(t.serverCpu);
            clientCpu.append(t.clientCpu);
            failures += t.failures;
        }
        std::printf(
            "  %3d clients: %8.0f requests/s  server CPU %.2f s/s, clients CPU %.2f s/s, %lld failed\n",
            clients, median(rate), median(serverCpu), median(clientCpu), failures);
    }
    std::fflush(stdout);
    server.stop();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString path;
    QString compare;
    int orders = 100000;
    int runs = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--db")
            path = args[i + 1];
        else if (args[i] == u"--orders")
            orders = args[i + 1].toInt();
        else if (args[i] == u"--runs")
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--compare")
            compare = args[i + 1];
    }
    useSharedFirebirdConfig();
    if (path.isEmpty())
        path = QStringLiteral("/tmp/corvastela-bench-%1.fdb").arg(orders);
    if (!QFile::exists(path)) {
        std::printf("making the demo database %s with %d orders...\n", qPrintable(path), orders);
        std::fflush(stdout);
        QElapsedTimer t;
        t.start();
        demo::Options options;
        options.orders = orders;
        demo::createDatabase(path, true, options).detach();
        std::printf("  made in %.1f s\n", t.elapsed() / 1000.0);
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    fb::Attachment att = fb::Attachment::attach(path);
    att.executeScript(demo::serverUserScript()); // a database made before the server had its own user
    const qint64 directRows = directFetch(att);
    if (!compare.isEmpty())
        measure(compare, path, runs, att, directRows);
    measure(QString(), path, runs, att, directRows);
    att.detach();
    return 0;
}
