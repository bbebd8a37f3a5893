// corvastela-db: creates a Firebird database with the system's schema and demo data, and brings
// a live database's existing orders into the order pipeline.
//
//   corvastela-db create <file.fdb> [--schema-only] [--seed N] [--orders N] [--force]
//   corvastela-db pipeline <database> [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--loja LL] [--dry-run]
//
// create: the file is opened embedded (a plain path). --schema-only writes the host tables and
// the system's own objects without rows. The demo data is the same for the same seed on the same day.
// pipeline: see pipelineUsage below.

#include "db/demo/demodb.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace {

int usage(QTextStream &err)
{
    err << "Usage: corvastela-db create <file.fdb> [--schema-only] [--seed N] [--orders N] [--force]\n"
           "  --schema-only  the tables, generator and trigger only, no rows\n"
           "  --seed N       seed of the demo data (default 1)\n"
           "  --orders N     number of orders (default "
        << demo::kDefaultOrders
        << ")\n"
           "  --force        replace an existing file\n"
           "   or: corvastela-db pipeline <database> [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--loja LL] "
           "[--dry-run]\n";
    return 2;
}

int pipelineUsage(QTextStream &err)
{
    err << "Usage: corvastela-db pipeline <database> [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--loja LL] "
           "[--dry-run]\n"
           "  Brings orders that have no status yet (QZ_STATUS null: orders that existed before\n"
           "  db/schema.sql was run) into the pipeline at status 0, where new orders start.\n"
           "  Only such orders are touched; orders already in the pipeline keep their status.\n"
           "  <database>     a file (opened embedded) or host:path of a Firebird server; the login\n"
           "                 comes from ISC_USER and ISC_PASSWORD (default SYSDBA / masterkey)\n"
           "  --from, --to   only orders of these days (the order's DATA, both days included)\n"
           "  --loja LL      only orders of this store\n"
           "  --dry-run      count the orders, change nothing\n";
    return 2;
}

// Sets QZ_STATUS = 0 on the chosen orders without a status, in one transaction.
int pipeline(const QStringList &args, QTextStream &out, QTextStream &err)
{
    QString database;
    QDate from;
    QDate to;
    QString loja;
    bool dryRun = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        auto value = [&]() -> QString {
            return i + 1 < args.size() ? args[++i] : QString();
        };
        if (a == QLatin1String("--from") || a == QLatin1String("--to")) {
            const QDate day = QDate::fromString(value(), Qt::ISODate);
            if (!day.isValid())
                return pipelineUsage(err);
            (a == QLatin1String("--from") ? from : to) = day;
        } else if (a == QLatin1String("--loja")) {
            loja = value();
            if (loja.isEmpty())
                return pipelineUsage(err);
        } else if (a == QLatin1String("--dry-run")) {
            dryRun = true;
        } else if (a.startsWith(QLatin1String("--")) || !database.isEmpty()) {
            return pipelineUsage(err);
        } else {
            database = a;
        }
    }
    if (database.isEmpty() || (from.isValid() && to.isValid() && from > to))
        return pipelineUsage(err);

    QString where = QStringLiteral(" where QZ_STATUS is null");
    QVariantList params;
    if (from.isValid()) {
        where += QStringLiteral(" and DATA >= ?");
        params << QDateTime(from, QTime(0, 0));
    }
    if (to.isValid()) {
        where += QStringLiteral(" and DATA < ?");
        params << QDateTime(to.addDays(1), QTime(0, 0));
    }
    if (!loja.isEmpty()) {
        where += QStringLiteral(" and LOJA = ?");
        params << loja;
    }
    try {
        const QString user = qEnvironmentVariable("ISC_USER", QStringLiteral("SYSDBA"));
        const QString password = qEnvironmentVariable("ISC_PASSWORD", QStringLiteral("masterkey"));
        fb::Attachment att = fb::Attachment::attach(database, user, password);
        fb::TransactionOptions options;
        options.access = fb::Access::ReadWrite;
        fb::Transaction tr = att.begin(options);
        qint64 count = 0;
        if (dryRun) {
            count
                = att.scalar(tr, QStringLiteral("select count(*) from CADORC") + where, params).toLongLong();
            tr.rollback();
            out << count << " orders without a status would enter the pipeline at status 0\n";
        } else {
            count = att.execute(tr, QStringLiteral("update CADORC set QZ_STATUS = 0") + where, params);
            tr.commit();
            out << count << " orders without a status entered the pipeline at status 0\n";
        }
        att.detach();
    } catch (const std::exception &e) {
        err << "corvastela-db: " << exceptionText(e) << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args[0] == QLatin1String("pipeline"))
        return pipeline(args.mid(1), out, err);
    if (args.size() < 2 || args[0] != QLatin1String("create"))
        return usage(err);

    QString path;
    bool schemaOnly = false;
    bool force = false;
    demo::Options options;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        auto number = [&](long long min, long long max, long long &value) {
            if (i + 1 >= args.size())
                return false;
            bool ok = false;
            value = args[++i].toLongLong(&ok);
            return ok && value >= min && value <= max;
        };
        long long v = 0;
        if (a == QLatin1String("--schema-only")) {
            schemaOnly = true;
        } else if (a == QLatin1String("--force")) {
            force = true;
        } else if (a == QLatin1String("--seed")) {
            if (!number(0, 0xFFFFFFFFLL, v))
                return usage(err);
            options.seed = quint32(v);
        } else if (a == QLatin1String("--orders")) {
            if (!number(0, 10000000, v))
                return usage(err);
            options.orders = int(v);
        } else if (a.startsWith(QLatin1String("--")) || !path.isEmpty()) {
            return usage(err);
        } else {
            path = a;
        }
    }
    if (path.isEmpty())
        return usage(err);

    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (QFileInfo::exists(absolute)) {
        if (!force) {
            err << "corvastela-db: " << absolute << " already exists (use --force to replace it)\n";
            return 1;
        }
        if (!QFile::remove(absolute)) {
            err << "corvastela-db: cannot remove " << absolute << "\n";
            return 1;
        }
    }

    try {
        QElapsedTimer timer;
        timer.start();
        fb::Attachment att = fb::Attachment::create(absolute);
        try {
            demo::createSchema(att, true);
            if (!schemaOnly) {
                const demo::Counts c = demo::fillDemoData(att, options);
                out << "Demo data (seed " << options.seed << "): " << c.stores << " stores, " << c.salespeople
                    << " salespeople, " << c.users << " users, " << c.customers << " customers, " << c.orders
                    << " orders, " << c.orderItems << " order items, " << c.movements << " movements, "
                    << c.sales << " sales, " << c.saleItems << " sale items, " << c.payments
                    << " payment entries, " << c.contacts << " CRM contacts\n";
            }
        } catch (...) {
            try {
                att.dropDatabase();
            } catch (...) { }
            throw;
        }
        att.detach();
        out << "Created " << absolute << " in " << timer.elapsed() << " ms\n";
        out << "Logins: admin / admin (every permission), vendedor / 1234 (salesperson 001)\n";
    } catch (const std::exception &e) {
        err << "corvastela-db: " << exceptionText(e) << "\n";
        return 1;
    }
    return 0;
}
