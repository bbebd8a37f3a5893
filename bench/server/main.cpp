// The orders screen's multi-read (orders list and movements, "%" filters) on a large demo
// database: through corvastela-server with compression, against the same two statements fetched
// directly with corv_fbclient in this process. Prints both times, the ratio and the reply sizes.
//
//     bench_server [--db file.fdb] [--orders 100000] [--runs 5]
//
// Without --db the demo database is made once as /tmp/corvastela-bench-<orders>.fdb and reused.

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

#include <algorithm>
#include <cstdio>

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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString path;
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

    TestServer server(QStringList { u'|' + path }, QString());
    server.start();
    fb::Attachment att = fb::Attachment::attach(path);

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

    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL *curl = curl_easy_init();
    curl_slist *headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Accept-Encoding: deflate"); // inflated here, timed
    curl_easy_setopt(curl, CURLOPT_URL, qPrintable(server.url(QStringLiteral("/multiread"))));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERPWD, qPrintable(server.login() + u':' + server.password()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);

    // Warm both paths (page cache, the server's attachment), then alternate.
    const qint64 directRows = directFetch(att);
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
    att.detach();
    server.stop();
    return 0;
}
