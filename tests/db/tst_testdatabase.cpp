// The test fixture itself: a fresh database per fixture, the shared Firebird configuration and
// two processes on one file.

#include "db/demo/demodb.h"
#include "tests/support/firebirdenv.h"
#include "tests/support/testdatabase.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

class TestTestDatabase : public QObject
{
    Q_OBJECT

private slots:
    void sharedConfigIsSetForChildren()
    {
        const QString root = useSharedFirebirdConfig();
        QCOMPARE(qEnvironmentVariable("FIREBIRD"), root);
        QVERIFY(!qEnvironmentVariable("FIREBIRD_LOCK").isEmpty());
        QFile conf(root + QStringLiteral("/firebird.conf"));
        QVERIFY(conf.open(QIODevice::ReadOnly));
        const QByteArray text = conf.readAll();
        QVERIFY(text.contains("ServerMode = SuperClassic"));
        QVERIFY(text.contains("Providers = Remote,Engine12"));
        QVERIFY(QFile::exists(root + QStringLiteral("/intl/libfbintl.so")));
        QVERIFY(QFile::exists(root + QStringLiteral("/intl/fbintl.conf")));
        QVERIFY(!QFileInfo(root + QStringLiteral("/intl/libfbintl.so")).isSymLink());
        QCOMPARE(useSharedFirebirdConfig(), root); // once per process
    }

    void demoDatabaseLifecycle()
    {
        QString path;
        {
            TestDatabase db;
            path = db.path();
            QVERIFY(QFile::exists(path));
            QCOMPARE(db.selector(), QStringLiteral("|") + path);
            QCOMPARE(db.scalar(QStringLiteral("select count(*) from cadorc")).toInt(), db.options().orders);
            QCOMPARE(db.scalar(QStringLiteral("select count(*) from qz_usuarios")).toInt(),
                     demo::fixed::kUserCount);
            QCOMPARE(
                db.scalar(QStringLiteral("select trim(rdb$character_set_name) from rdb$database")).toString(),
                QStringLiteral("UTF8"));
            // Accented text survives.
            QCOMPARE(db.scalar(QStringLiteral("select nome from cadven where numero = '001'")).toString(),
                     QStringLiteral("Ana Beatriz Conceição"));
            db.execute(QStringLiteral("update cadven set nome = ? where numero = '002'"),
                       { QStringLiteral("Bruno Araújo Jr.") });
            db.detach();
            QCOMPARE(db.scalar(QStringLiteral("select nome from cadven where numero = '002'")).toString(),
                     QStringLiteral("Bruno Araújo Jr."));
        }
        QVERIFY(!QFile::exists(path));
    }

    void demoIsConsistent_data()
    {
        QTest::addColumn<QTime>("timeNow");
        QTest::addColumn<quint32>("seed");
        QTest::newRow("made at 06:00") << QTime(6, 0) << quint32(1);
        QTest::newRow("made just after midnight") << QTime(0, 3) << quint32(2);
        QTest::newRow("made in the afternoon") << QTime(15, 30) << quint32(3);
        QTest::newRow("made late at night") << QTime(23, 55) << quint32(4);
    }

    // Nothing in the demo happens after the moment it is made, and every order's status is the
    // step of its last movement as the movements list shows it, the steps following each other
    // in time.
    void demoIsConsistent()
    {
        QFETCH(QTime, timeNow);
        QFETCH(quint32, seed);
        TestDatabase::Options o;
        o.seed = seed;
        o.orders = 400;
        o.timeNow = timeNow;
        TestDatabase db(o);
        const QDateTime now(o.today, timeNow);
        const QStringList moments {
            "select max(data) from cadorc",           "select max(qz_data_hora) from cadorc",
            "select max(data_inclusao) from cadiorc", "select max(data_hora) from qz_movorc",
            "select max(data) from cadnot",           "select max(data_hora) from crm",
            "select max(data_criacao) from crm"
        };
        for (const QString &sql : moments) {
            const QVariant latest = db.scalar(sql);
            QVERIFY2(latest.toDateTime() <= now, qPrintable(sql + QStringLiteral(": ") + latest.toString()));
        }
        QVERIFY(db.scalar(QStringLiteral("select count(*) from cadorc where data >= ?"),
                          { QDateTime(o.today, QTime(0, 0)) })
                    .toInt()
                > 0);

        const QList<QVariantList> mismatched = db.query(QStringLiteral(
            "select o.loja, o.id, o.qz_status, "
            "  (select first 1 m.tipo from qz_movorc m join qz_usuarios u on u.idusuario = m.idusuario "
            "   where m.loja = o.loja and m.codigo_orcamento = o.id order by m.data_hora desc) "
            "from cadorc o where o.qz_status is not null and o.qz_status <> "
            "  coalesce((select first 1 m.tipo from qz_movorc m join qz_usuarios u on u.idusuario = "
            "m.idusuario "
            "   where m.loja = o.loja and m.codigo_orcamento = o.id order by m.data_hora desc), 0)"));
        QVERIFY2(mismatched.isEmpty(),
                 qPrintable(QStringLiteral("order %1-%2: status %3, last movement %4")
                                .arg(mismatched.value(0).value(0).toString(),
                                     mismatched.value(0).value(1).toString(),
                                     mismatched.value(0).value(2).toString(),
                                     mismatched.value(0).value(3).toString())));
        // A finished order was delivered before it was finished.
        const QList<QVariantList> finished = db.query(
            QStringLiteral("select qz_correios_status, qz_data_hora from cadorc where qz_status = 5"));
        QVERIFY(!finished.isEmpty());
        for (const QVariantList &row : finished) {
            const QString text = row.value(0).toString();
            const QDateTime delivered = QDateTime::fromString(text.section(QStringLiteral(" - "), -1),
                                                              QStringLiteral("dd/MM/yyyy HH:mm"));
            QVERIFY2(delivered.isValid() && delivered <= row.value(1).toDateTime(), qPrintable(text));
        }
        QCOMPARE(
            db.scalar(QStringLiteral("select count(*) from qz_movorc a join qz_movorc b on a.loja = b.loja "
                                     "and a.codigo_orcamento = b.codigo_orcamento and a.tipo < b.tipo "
                                     "and a.data_hora >= b.data_hora"))
                .toInt(),
            0);
    }

    // The demo's indexes were made on empty tables: their statistics are taken again once the
    // rows are in, or the optimizer's plans for them are left to chance.
    void demoIndexesHaveStatistics()
    {
        TestDatabase db;
        fb::Transaction tr = db.attachment().begin();
        const QList<QVariantList> indexes = db.attachment().query(
            tr,
            QStringLiteral("select trim(rdb$index_name), trim(rdb$relation_name), rdb$statistics "
                           "from rdb$indices where coalesce(rdb$system_flag, 0) = 0"));
        tr.commit();
        QVERIFY(indexes.size() > 5);
        for (const QVariantList &index : indexes) {
            if (db.scalar(QStringLiteral("select count(*) from %1").arg(index[1].toString())).toInt() == 0)
                continue;
            QVERIFY2(index[2].toDouble() > 0, qPrintable(index[0].toString()));
        }
    }

    void schemaOnly()
    {
        TestDatabase::Options o;
        o.demoData = false;
        TestDatabase db(o);
        for (const char *table :
             { "CADORC", "CADIORC", "APROD", "AGRADE", "CADVAR", "CADCLI", "CADVEN", "CADLOJ", "CADNOT",
               "CADINT", "DESDOBRAVD", "CRM", "QZ_USUARIOS", "QZ_MOVORC" }) {
            QCOMPARE(db.scalar(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).toInt(),
                     0);
        }
        QCOMPARE(db.scalar(QStringLiteral("select gen_id(GEN_QZ_USUARIOS_ID, 1) from rdb$database")).toInt(),
                 1);
    }

    void twoDatabasesAreIndependent()
    {
        TestDatabase a;
        TestDatabase b;
        QVERIFY(a.path() != b.path());
        a.execute(QStringLiteral("delete from crm"));
        QCOMPARE(a.scalar(QStringLiteral("select count(*) from crm")).toInt(), 0);
        QVERIFY(b.scalar(QStringLiteral("select count(*) from crm")).toInt() > 0);
    }

    // A second process (isql-fb, embedded, inheriting FIREBIRD) opens the file while this process
    // holds an attachment with an open transaction; both see each other's committed rows.
    void twoProcessesOpenOneFile()
    {
        TestDatabase db;
        fb::Attachment &att = db.attachment();
        fb::Transaction open = att.begin({ fb::Access::ReadOnly });
        QCOMPARE(att.scalar(open, QStringLiteral("select count(*) from cadloj")).toInt(), 3);
        db.execute(QStringLiteral("insert into cadloj (numero, nome) values ('04', 'Loja do pai')"));

        QProcess isql;
        isql.setProgram(QStringLiteral("isql-fb"));
        isql.setArguments({ QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                            QStringLiteral("-ch"), QStringLiteral("UTF8"), db.path() });
        isql.start();
        QVERIFY2(isql.waitForStarted(), "isql-fb (firebird3.0-utils) is needed");
        isql.write("select 'lojas=' || count(*) from cadloj;\n"
                   "insert into cadloj (numero, nome) values ('05', 'Loja do filho ção');\n"
                   "commit;\n"
                   "quit;\n");
        isql.closeWriteChannel();
        QVERIFY(isql.waitForFinished(60000));
        const QString out = QString::fromUtf8(isql.readAllStandardOutput());
        const QString err = QString::fromUtf8(isql.readAllStandardError());
        QVERIFY2(err.trimmed().isEmpty(), qPrintable(err));
        QVERIFY2(out.contains(QStringLiteral("lojas=4")), qPrintable(out));
        QCOMPARE(isql.exitCode(), 0);
        open.rollback();

        QCOMPARE(db.scalar(QStringLiteral("select nome from cadloj where numero = '05'")).toString(),
                 QStringLiteral("Loja do filho ção"));
    }
};

QTEST_GUILESS_MAIN(TestTestDatabase)
#include "tst_testdatabase.moc"
