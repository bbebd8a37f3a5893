// db/schema.sql on a store's database that already has orders, and `corvastela-db pipeline`,
// which brings the orders the store chooses into the pipeline at status 0.
#include "client/data/queries/storedstatements.h"
#include "db/demo/demodb.h"
#include "db/fbclient/fbclient.h"
#include "tests/support/firebirdenv.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
// CORV_BINARY_DIR fixes the tool's path at build time, and initTestCase fails when the tool is not
// built there.
const QString kTool = QStringLiteral(CORV_BINARY_DIR "/db/tool/corvastela-db");

// A store's database: the host tables with five orders (LOJA, ID, day), then the system's schema.
// Order 01/4 was placed after the schema and starts at status 0 by itself.
class LiveDatabase
{
public:
    LiveDatabase()
    {
        useSharedFirebirdConfig();
        path = m_dir.filePath(QStringLiteral("loja.fdb"));
        fb::Attachment att = fb::Attachment::create(path);
        att.executeScript(demo::hostTablesScript());
        exec(att, QStringLiteral("insert into cadven (numero, nome) values ('001', 'MARIA')"));
        exec(att, QStringLiteral("insert into cadcli (numero, nome, loja) values ('0000001', 'ANA', '01')"));
        addOrder(att, QStringLiteral("01"), 1, QDate(2026, 3, 1));
        addOrder(att, QStringLiteral("01"), 2, QDate(2026, 3, 15));
        addOrder(att, QStringLiteral("02"), 3, QDate(2026, 3, 15));
        addOrder(att, QStringLiteral("01"), 5, QDate(2026, 3, 31));
        att.executeScript(demo::schemaScript());
        addOrder(att, QStringLiteral("01"), 4, QDate(2026, 4, 2));
        // Detached so the tool and the helpers below can each open the file by path with their own
        // attachment.
        att.detach();
    }

    // "LOJA/ID=status" of every order, null status as "-".
    QStringList statuses()
    {
        // A new attachment per call reads what the tool committed from its own process.
        fb::Attachment att = fb::Attachment::attach(path);
        fb::Transaction tr = att.begin({ fb::Access::ReadOnly });
        QStringList out;
        for (const QVariantList &row :
             att.query(tr, QStringLiteral("select loja, id, qz_status from cadorc order by loja, id")))
            out << row[0].toString() + u'/' + row[1].toString() + u'='
                    + (row[2].isNull() ? QStringLiteral("-") : row[2].toString());
        tr.rollback();
        return out;
    }

    // The orders the orders screen lists for a status filter, through its own statement.
    QStringList listed(const QString &status)
    {
        fb::Attachment att = fb::Attachment::attach(path);
        fb::Transaction tr = att.begin({ fb::Access::ReadOnly });
        // Uses the orders screen's own statement, binding :status and :vend by name. vend "%" lets
        // any seller match.
        const fb::NamedSql named = fb::parseNamedParameters(storedStatement(QStringLiteral("qryCADORC")));
        QStringList out;
        for (const QVariantList &row :
             att.query(tr, named.sql, named.bind({ { "status", status }, { "vend", QStringLiteral("%") } })))
            out << row[0].toString() + u'/' + row[1].toString();
        tr.rollback();
        // Sorted so the result does not depend on the statement's ordering.
        out.sort();
        return out;
    }

    QString path;

private:
    static void exec(fb::Attachment &att, const QString &sql, const QVariantList &params = {})
    {
        fb::Transaction tr = att.begin();
        att.execute(tr, sql, params);
        tr.commit();
    }
    static void addOrder(fb::Attachment &att, const QString &loja, int id, const QDate &day)
    {
        exec(att,
             QStringLiteral("insert into cadorc (loja, id, data, cliente, vend, desconto, pecv, pect, valor, "
                            "operador, perdesc, status, id_orc, id_prevenda, gerar_log_pafecf) values "
                            "(?, ?, ?, '0000001', '001', 0, 1, 1, 100, 'OP', 0, 'A', 0, 0, 'N')"),
             { loja, id, QDateTime(day, QTime(15, 30)) });
    }

    QTemporaryDir m_dir;
};

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

Run tool(const QStringList &args)
{
    QProcess p;
    p.start(kTool, args);
    Run r;
    // On a 60-second timeout r keeps exit code -1 and empty output, so the exit code check fails.
    if (!p.waitForFinished(60000))
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}
} // namespace

class TestLiveDatabase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!QFile::exists(kTool))
            QFAIL("corvastela-db is not built");
    }

    void existingOrdersHaveNoStatusAndAreNotListed()
    {
        LiveDatabase db;
        // Orders inserted before the schema have a null status, shown as "-". Only 01/4 has 0, so
        // it is the only one listed for "%" and "0".
        QCOMPARE(db.statuses(), QStringList({ "01/1=-", "01/2=-", "01/4=0", "01/5=-", "02/3=-" }));
        QCOMPARE(db.listed(QStringLiteral("%")), QStringList { "01/4" });
        QCOMPARE(db.listed(QStringLiteral("0")), QStringList { "01/4" });
    }

    void pipelineBringsTheChosenOrders_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QString>("said");

        // The count the tool prints excludes 01/4, which is already at 0. That gives 4 for all
        // orders, 3 from the middle day on, and 3 for store 01 in the dry run.
        QTest::newRow("every order without a status")
            << QStringList() << QStringList({ "01/1=0", "01/2=0", "01/4=0", "01/5=0", "02/3=0" })
            << "4 orders";
        QTest::newRow("from a day on")
            << QStringList({ "--from", "2026-03-15" })
            << QStringList({ "01/1=-", "01/2=0", "01/4=0", "01/5=0", "02/3=0" }) << "3 orders";
        QTest::newRow("up to a day, that day included")
            << QStringList({ "--to", "2026-03-15" })
            << QStringList({ "01/1=0", "01/2=0", "01/4=0", "01/5=-", "02/3=0" }) << "3 orders";
        QTest::newRow("one day of one store")
            << QStringList({ "--from", "2026-03-15", "--to", "2026-03-15", "--loja", "02" })
            << QStringList({ "01/1=-", "01/2=-", "01/4=0", "01/5=-", "02/3=0" }) << "1 orders";
        QTest::newRow("dry run changes nothing")
            << QStringList({ "--loja", "01", "--dry-run" })
            << QStringList({ "01/1=-", "01/2=-", "01/4=0", "01/5=-", "02/3=-" }) << "3 orders";
    }

    void pipelineBringsTheChosenOrders()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, statuses);
        QFETCH(QString, said);
        LiveDatabase db;
        const Run r = tool(QStringList { QStringLiteral("pipeline"), db.path } + args);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.startsWith(said), qPrintable(r.out));
        QCOMPARE(db.statuses(), statuses);
    }

    void ordersInThePipelineKeepTheirStatus()
    {
        LiveDatabase db;
        {
            // Order 01/4 moves on; a second run must not send it back to 0.
            fb::Attachment att = fb::Attachment::attach(db.path);
            fb::Transaction tr = att.begin();
            att.execute(tr,
                        QStringLiteral("insert into qz_usuarios (idusuario, nome, senha, inativo) values "
                                       "(1, 'ADMIN', 'x', 'N')"));
            att.execute(tr,
                        QStringLiteral("insert into qz_movorc (loja, codigo_orcamento, tipo, idusuario) "
                                       "values ('01', 4, 2, 1)"));
            tr.commit();
        }
        // The expected status 2 of 01/4 follows the qz_movorc row of tipo 2. The second run must
        // report 0 orders, since none is left without a status.
        QCOMPARE(tool({ QStringLiteral("pipeline"), db.path }).exitCode, 0);
        QCOMPARE(tool({ QStringLiteral("pipeline"), db.path }).out.left(2), QStringLiteral("0 "));
        QCOMPARE(db.statuses(), QStringList({ "01/1=0", "01/2=0", "01/4=2", "01/5=0", "02/3=0" }));
        QCOMPARE(db.listed(QStringLiteral("0")), QStringList({ "01/1", "01/2", "01/5", "02/3" }));
    }

    void pipelineRefusesWhatItCannotDo_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        // Argument errors end with exit code 2, and a path that is not a database ends with 1.
        QTest::newRow("no database") << QStringList() << 2;
        QTest::newRow("bad day") << QStringList({ "@", "--from", "15/03/2026" }) << 2;
        QTest::newRow("days the wrong way round")
            << QStringList({ "@", "--from", "2026-03-16", "--to", "2026-03-15" }) << 2;
        QTest::newRow("store without a value") << QStringList({ "@", "--loja" }) << 2;
        QTest::newRow("unknown option") << QStringList({ "@", "--all" }) << 2;
        QTest::newRow("a file that is no database") << QStringList({ "@missing" }) << 1;
    }

    void pipelineRefusesWhatItCannotDo()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        LiveDatabase db;
        const QStringList before = db.statuses();
        QTemporaryDir dir;
        // The placeholders are replaced here because the paths exist only once db and dir have
        // been made.
        for (QString &a : args) {
            if (a == u"@")
                a = db.path;
            else if (a == u"@missing")
                a = dir.filePath(QStringLiteral("nao-existe.fdb"));
        }
        const Run r = tool(QStringList { QStringLiteral("pipeline") } + args);
        QCOMPARE(r.exitCode, exitCode);
        // Every refusal must write to stderr and leave each order's status as it was.
        QVERIFY(!r.err.isEmpty());
        QCOMPARE(db.statuses(), before);
    }
};

QTEST_MAIN(TestLiveDatabase)

#include "tst_livedatabase.moc"
