// corvastela-db: creates a Firebird database with the system's schema and demo data.
//
//   corvastela-db create <file.fdb> [--schema-only] [--seed N] [--orders N] [--force]
//
// The file is opened embedded (a plain path). --schema-only writes the host tables and the
// system's own objects without rows. The demo data is the same for the same seed on the same day.

#include "db/demo/demodb.h"

#include <QCoreApplication>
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
           "  --force        replace an existing file\n";
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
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
