// The data server in front of a Firebird server (a "host|path" selector) instead of an embedded
// file. A private Firebird server is started for the test as user firebird, on its own port,
// with its own security database; the test skips with its reason where that is not possible.

#include "serverclient.h"

#include "db/fbclient/fbclient.h"
#include "platform/rtl/exception.h"
#include "support/firebirdenv.h"
#include "support/testserver.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

const QString firebirdBinary = QStringLiteral("/usr/sbin/firebird");

QString sourceFile(const QString &name)
{
    QFile f(QStringLiteral(CORV_SOURCE_DIR "/") + name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool run(const QString &program, const QStringList &args,
         const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
         const QByteArray &input = {}, QString *output = nullptr)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(30000))
        return false;
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A Firebird server of its own: private root folder (config, security database, lock folder),
// run as user firebird.
class FirebirdServer
{
public:
    QString setUp()
    {
        if (!QFileInfo(firebirdBinary).isExecutable())
            return QStringLiteral("the Firebird server (package firebird3.0-server) is not installed");
        if (::geteuid() != 0)
            return QStringLiteral("starting a Firebird server as user firebird needs root");
        const passwd *pw = ::getpwnam("firebird");
        if (!pw)
            return QStringLiteral("there is no user firebird");
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
        if (setpriv.isEmpty() || isql.isEmpty())
            return QStringLiteral("setpriv or isql-fb is missing");

        const QString shared = useSharedFirebirdConfig();
        QDir root(m_dir.path());
        root.mkpath(QStringLiteral("fbroot/intl"));
        root.mkpath(QStringLiteral("lock"));
        root.mkpath(QStringLiteral("data"));
        for (const QString &f : { QStringLiteral("intl/libfbintl.so"), QStringLiteral("intl/fbintl.conf"),
                                  QStringLiteral("firebird.msg"), QStringLiteral("plugins.conf") })
            QFile::copy(shared + u'/' + f, root.filePath(QStringLiteral("fbroot/") + f));
        m_port = freePort();
        QFile conf(root.filePath(QStringLiteral("fbroot/firebird.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the server's firebird.conf");
        conf.write(
            QStringLiteral("ServerMode = Super\nRemoteServicePort = %1\nRemoteBindAddress = 127.0.0.1\n"
                           "SecurityDatabase = %2\nAuthServer = Srp\nUserManager = Srp\nWireCrypt = Enabled\n"
                           "UdfAccess = None\n")
                .arg(m_port)
                .arg(root.filePath(QStringLiteral("security3.fdb")))
                .toUtf8());
        conf.close();

        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("FIREBIRD"), root.filePath(QStringLiteral("fbroot")));
        m_env.insert(QStringLiteral("FIREBIRD_LOCK"), root.filePath(QStringLiteral("lock")));
        // The security database with the SYSDBA login, made embedded before the server runs.
        QString out;
        const QByteArray script
            = QStringLiteral(
                  "create database '%1' user SYSDBA;\n"
                  "create user SYSDBA password 'masterkey' using plugin Srp;\n"
                  "create user CORV_SERVIDOR password 'servidor-2026' using plugin Srp;\ncommit;\n")
                  .arg(root.filePath(QStringLiteral("security3.fdb")))
                  .toUtf8();
        if (!run(isql, { QStringLiteral("-q") }, m_env, script, &out) || out.contains(u"Statement failed"))
            return QStringLiteral("cannot make the security database: ") + out;
        if (!run(QStringLiteral("chown"),
                 { QStringLiteral("-R"), QStringLiteral("firebird:firebird"), m_dir.path() }))
            return QStringLiteral("cannot give the test folder to user firebird");
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);

        m_setpriv = setpriv;
        return start();
    }

    QString start()
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(m_env);
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setStandardOutputFile(QDir(m_dir.path()).filePath(QStringLiteral("firebird.log")),
                                         QIODevice::Append);
        m_process->start(m_setpriv,
                         { QStringLiteral("--reuid=firebird"), QStringLiteral("--regid=firebird"),
                           QStringLiteral("--init-groups"), firebirdBinary });
        if (!m_process->waitForStarted(30000))
            return QStringLiteral("cannot start the Firebird server");
        for (int i = 0; i < 600; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            if (probe.waitForConnected(100))
                return {};
            if (m_process->waitForFinished(100))
                break;
        }
        return QStringLiteral("the Firebird server did not come up: ") + log();
    }

    void stop()
    {
        if (!m_process)
            return;
        m_process->terminate();
        if (!m_process->waitForFinished(20000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
        m_process.reset();
    }

    ~FirebirdServer() { stop(); }

    QString log() const
    {
        QFile f(QDir(m_dir.path()).filePath(QStringLiteral("firebird.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString host() const { return QStringLiteral("127.0.0.1/%1").arg(m_port); }
    QString databasePath() const { return QDir(m_dir.path()).filePath(QStringLiteral("data/vendas.fdb")); }

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    QString m_setpriv;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
};

QJsonObject key(int id)
{
    return { { QStringLiteral("LOJA"), str(QStringLiteral("01")) }, { QStringLiteral("ID"), integer(id) } };
}

} // namespace

class TestFirebirdServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsAndWritesThroughTheFirebirdServer();
    void serverUserSeesOnlyItself();
    void reconnectsAfterTheFirebirdServerRestarts();
    void commitOutlastingTheStopEndsWhole();
    void cleanupTestCase();

private:
    std::unique_ptr<FirebirdServer> m_firebird;
    std::unique_ptr<TestServer> m_server;
    QString m_connection; // host/port:path
};

void TestFirebirdServer::initTestCase()
{
    useSharedFirebirdConfig();
    m_firebird = std::make_unique<FirebirdServer>();
    const QString why = m_firebird->setUp();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));

    // The database is made through the server, so its file belongs to user firebird.
    m_connection = m_firebird->host() + u':' + m_firebird->databasePath();
    fb::Attachment db
        = fb::Attachment::create(m_connection, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
    db.executeScript(sourceFile(QStringLiteral("db/host-tables.sql")));
    db.executeScript(sourceFile(QStringLiteral("db/schema.sql")));
    db.executeScript(sourceFile(QStringLiteral("db/server-user.sql")));
    fb::Transaction tr = db.begin();
    db.execute(tr, QStringLiteral("insert into cadven (numero, nome) values ('001', 'MARIA')"));
    db.execute(tr, QStringLiteral("insert into cadcli (numero, nome) values ('0000001', 'ANA')"));
    db.execute(tr,
               QStringLiteral(
                   "insert into qz_usuarios (idusuario, nome, senha, inativo) values (1, 'ANA', 'x', 'N')"));
    for (int id = 1; id <= 2; ++id) {
        db.execute(
            tr,
            QStringLiteral(
                "insert into cadorc (loja, id, data, cliente, vend, desconto, pecv, pect, valor, operador, "
                "perdesc, status, id_orc, id_prevenda, gerar_log_pafecf) values "
                "('01', ?, current_timestamp, '0000001', '001', 0, 1, 1, 50, 'OP', 0, 'A', 0, 0, 'N')"),
            { id });
    }
    tr.commit();
    db.detach();

    m_server = std::make_unique<TestServer>(
        QStringList { m_firebird->host() + u'|' + m_firebird->databasePath() }, QString());
    m_server->start();
}

void TestFirebirdServer::readsAndWritesThroughTheFirebirdServer()
{
    ServerClient client(*m_server);
    const auto movement = client.apply(QStringLiteral("QZ_MOVORC"), {},
                                       { QJsonObject { { "kind", "insert" },
                                                       { "values",
                                                         QJsonObject { { "LOJA", str("01") },
                                                                       { "CODIGO_ORCAMENTO", integer(2) },
                                                                       { "TIPO", integer(1) },
                                                                       { "IDUSUARIO", integer(1) },
                                                                       { "OBS", str("pago ✓") } } } } });
    QVERIFY2(movement.status == 200, movement.body.constData());
    const auto note = client.apply(
        QStringLiteral("CADORC"), { "LOJA", "ID" },
        { QJsonObject { { "kind", "update" },
                        { "values", QJsonObject { { "QZ_OBS_RAPIDA", str("urgente") } } },
                        { "old",
                          QJsonObject { { "LOJA", str("01") },
                                        { "ID", integer(2) },
                                        { "QZ_OBS_RAPIDA", typed("null", QJsonValue()) } } } } });
    QVERIFY2(note.status == 200, note.body.constData());

    const auto r = client.post(
        QStringLiteral("/multiread"),
        client.request(
            { { "statements",
                QJsonArray { QJsonObject { { "sql",
                                             "select o.id, o.qz_status, o.qz_obs_rapida from cadorc o where "
                                             "o.qz_status like :status order by o.id" },
                                           { "params", QJsonObject { { "status", str("%") } } } },
                             QJsonObject { { "sql", "select obs from qz_movorc" } } } } }));
    QVERIFY2(r.status == 200, r.body.constData());
    const QJsonArray results = r.json.value(u"results").toArray();
    QCOMPARE(results.at(0).toObject().value(u"rows").toArray(),
             (QJsonArray { QJsonArray { 1, 0, QJsonValue() }, QJsonArray { 2, 1, "urgente" } }));
    QCOMPARE(results.at(1).toObject().value(u"rows").toArray().at(0).toArray().at(0).toString(),
             QStringLiteral("pago ✓"));

    const auto bad = client.read(QStringLiteral("select nada from cadorc"));
    QCOMPARE(bad.status, 500);
    QVERIFY(bad.error().startsWith(u"[FireDAC][Phys][FB]"));
}

void TestFirebirdServer::serverUserSeesOnlyItself()
{
    // A real login of the server's own user: the logins of the Firebird server and the other
    // attachments (this test's SYSDBA one) are out of reach of the read path.
    fb::Attachment admin = fb::Attachment::attach(m_connection);
    ServerClient client(*m_server);
    const auto users = client.read(QStringLiteral("select trim(sec$user_name) from sec$users"));
    QVERIFY2(users.status == 200, users.body.constData());
    QCOMPARE(users.json.value(u"result").toObject().value(u"rows").toArray(),
             (QJsonArray { QJsonArray { "CORV_SERVIDOR" } }));
    const auto others
        = client.read(QStringLiteral("select count(*) from mon$attachments where mon$user = 'SYSDBA'"));
    QCOMPARE(others.json.value(u"result").toObject().value(u"rows").toArray(),
             (QJsonArray { QJsonArray { 0 } }));
    const auto wrong = client.apply(QStringLiteral("CADORC"), { "LOJA", "ID" },
                                    { QJsonObject { { "kind", "update" },
                                                    { "values", QJsonObject { { "QZ_STATUS", integer(5) } } },
                                                    { "old", key(1) } } });
    QCOMPARE(wrong.status, 403); // refused by the server before the database
    admin.detach();
}

void TestFirebirdServer::reconnectsAfterTheFirebirdServerRestarts()
{
    ServerClient client(*m_server);
    QCOMPARE(client.read(QStringLiteral("select count(*) from cadorc")).status, 200);
    m_firebird->stop();
    // The workers' attachments are gone with the server: the answer is an error, not a hang.
    const auto during = client.read(QStringLiteral("select count(*) from cadorc"));
    QVERIFY(during.status == 500 || during.status == 403);
    QVERIFY(!during.error().isEmpty());
    const QString why = m_firebird->start();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // Every worker drops a broken attachment on its first failure and opens a new one.
    int okCount = 0;
    for (int i = 0; i < 12; ++i)
        okCount += client.read(QStringLiteral("select count(*) from cadorc")).status == 200 ? 1 : 0;
    QVERIFY2(okCount >= 12 - 4, qPrintable(m_server->log())); // at most one failure per worker
    QCOMPARE(client.read(QStringLiteral("select count(*) from cadorc")).status, 200);
}

// The data server ends without a commit that outlasts its stop's wait (exit status 3). The
// Firebird server, which runs the commit, ends it whole one way or the other as it drops the
// attachment of the client that is gone (seen: it cancels the work, and the batch is rolled back).
void TestFirebirdServer::commitOutlastingTheStopEndsWhole()
{
    constexpr int commitMs = 4000;
    fb::Attachment admin = fb::Attachment::attach(m_connection);
    const auto scalar = [&admin](const QString &sql) {
        fb::Transaction tr = admin.begin();
        const QVariant v = admin.scalar(tr, sql);
        tr.commit();
        return v;
    };
    const auto execute = [&admin](const QString &sql) {
        fb::Transaction tr = admin.begin();
        admin.execute(tr, sql);
        tr.commit();
    };
    for (const QString &statement : slowCommitStatements(commitMs))
        execute(statement);
    const auto dropTriggers = qScopeGuard([&] {
        execute(QStringLiteral("drop trigger qz_movorc_slow"));
        execute(QStringLiteral("drop trigger slow_commit"));
    });
    TestServer server(QStringList { m_firebird->host() + u'|' + m_firebird->databasePath() }, {},
                      QStringLiteral("worker_threads = 1\nstop_timeout = 1\n"));
    server.setExpectedExitCode(3);
    server.start();
    ServerClient client(server);
    const std::unique_ptr<QTcpSocket> socket
        = client.send(QStringLiteral("/apply"), ServerClient::toJson(client.movementBatch(3)));
    QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
    QTRY_COMPARE_WITH_TIMEOUT(
        scalar(QStringLiteral("select gen_id(commit_begun, 0) from rdb$database")).toInt(), 1, 30000);
    const QString attached
        = QStringLiteral("select count(*) from mon$attachments where mon$remote_pid = %1").arg(server.pid());
    QCOMPARE(scalar(attached).toInt(), 1);
    try {
        server.stop();
    } catch (const Exception &e) {
        QFAIL(qPrintable(e.message()));
    }
    QTRY_COMPARE_WITH_TIMEOUT(scalar(attached).toInt(), 0, 30000);
    const QString movements = QStringLiteral("select count(*) from qz_movorc where codigo_orcamento = 1");
    const int rows = scalar(movements).toInt();
    QVERIFY2(rows == 0 || rows == 3, qPrintable(QString::number(rows)));
    // Settled: nothing changes once the commit would have ended.
    QTest::qWait(commitMs);
    QCOMPARE(scalar(movements).toInt(), rows);
}

void TestFirebirdServer::cleanupTestCase()
{
    if (m_server)
        m_server->stop();
    if (m_firebird)
        m_firebird->stop();
}

QTEST_MAIN(TestFirebirdServer)
#include "tst_firebirdserver.moc"
