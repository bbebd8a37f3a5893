// The demo's run and its data server: a server restarted by hand during a run is the one the
// run stops at its end, however the run ends, and the scripts never stop what is not theirs.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

bool writeFile(const QString &path, const QByteArray &text, bool executable = false)
{
    QFile f(path);
    if (!QDir().mkpath(QFileInfo(path).path()) || !f.open(QIODevice::WriteOnly)
        || f.write(text) != text.size())
        return false;
    f.close();
    return !executable || f.setPermissions(f.permissions() | QFile::ExeOwner);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

// Running, and not a process that ended and waits to be collected.
bool alive(qint64 pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype end = stat.lastIndexOf(") ");
    return end > 0 && stat.mid(end + 2, 1) != "Z";
}

// A copy of the demo's scripts with the real data server and no more: the steps run.sh takes
// only once (packages, build, database, settings, certificate) find their work done, the client
// is a script that waits for the test's word, and without scripts/smtp_sink.py the mail sink
// ends at once, taking no port. The server listens on a free port.
struct DemoTree
{
    QTemporaryDir dir;
    QString root = dir.path();
    QString demo = root + QStringLiteral("/demo");
    QString pidFile = demo + QStringLiteral("/server.pid");
    qint64 otherProcess = 0; // a process of the test's own, never the demo's

    bool make()
    {
        const QString source = QStringLiteral(CORV_SOURCE_DIR);
        const QByteArray done = "#!/bin/sh\nexit 0\n";
        return dir.isValid() && QFile::copy(source + "/run.sh", root + "/run.sh")
            && QDir().mkpath(root + "/scripts")
            && QFile::copy(source + "/scripts/demo-server.sh", root + "/scripts/demo-server.sh")
            && writeFile(root + "/scripts/install-deps.sh", done, true)
            && writeFile(root + "/scripts/build.sh", done, true) && QDir().mkpath(root + "/build/server")
            && QFile::link(QStringLiteral(CORV_BINARY_DIR "/server/corvastela-server"),
                           root + "/build/server/corvastela-server")
            && writeFile(root + "/build/bin/Corvastela",
                         "#!/bin/sh\n"
                         "here=$(dirname \"$0\")\n"
                         "echo $$ >\"$here/client.pid\"\n"
                         "while [ ! -e \"$here/end-client\" ]; do sleep 0.1; done\n",
                         true)
            && writeFile(root + "/build/bin/Param.cfg", {})
            && writeFile(root + "/build/bin/ErroReport.ini", {}) && writeFile(demo + "/vendas.fdb", {})
            && writeFile(demo + "/mail/cert.pem", {})
            && writeFile(demo + "/server.ini",
                         "[server]\naddress = 127.0.0.1\nport = 0\nworker_threads = 2\n\n"
                         "[firebird]\nuser = CORV_SERVIDOR\npassword = servidor\n\n"
                         "[logins]\ncorvastela = demo\n\n[databases]\ndemo = |"
                             + QFile::encodeName(demo) + "/vendas.fdb\n");
    }

    // Runs scripts/demo-server.sh; its exit code, what it said in output.
    int demoServer(const QString &command, QString *output = nullptr)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(root + "/scripts/demo-server.sh", { command });
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        if (output)
            *output = QString::fromUtf8(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }

    qint64 serverPid()
    {
        const qint64 pid = readFile(pidFile).toLongLong();
        servers.insert(pid);
        return pid;
    }
    QSet<qint64> servers; // every one seen, for the clean-up

    // The port the running server said it listens on.
    quint16 port() const
    {
        static const QRegularExpression listening(QStringLiteral("listening on [0-9.]+:(\\d+)"));
        return quint16(
            listening.match(QString::fromUtf8(readFile(demo + "/server.log"))).captured(1).toUInt());
    }

    bool listens() const
    {
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), port());
        return port() != 0 && s.waitForConnected(5000);
    }

    void endClient() { writeFile(root + "/build/bin/end-client", {}); }

    ~DemoTree()
    {
        endClient();
        // Whatever a failed check left: the demo's server through its own script, then this
        // tree's processes by their ids.
        demoServer(QStringLiteral("stop"));
        QSet<qint64> left = servers;
        left << readFile(root + "/build/bin/client.pid").toLongLong() << otherProcess;
        for (qint64 pid : std::as_const(left)) {
            const bool ours = pid == otherProcess
                || readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains(QFile::encodeName(root));
            if (pid > 0 && alive(pid) && ours)
                ::kill(pid_t(pid), SIGKILL);
        }
    }
};

} // namespace

class TestDemoRun : public QObject
{
    Q_OBJECT

private slots:
    void restartedServerStopsWithTheRun_data();
    void restartedServerStopsWithTheRun();
    void scriptsLeaveWhatIsNotTheirs();
};

void TestDemoRun::restartedServerStopsWithTheRun_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("client ends") << "client";
    QTest::newRow("run stopped") << "SIGTERM";
    QTest::newRow("terminal closed") << "SIGHUP";
}

void TestDemoRun::restartedServerStopsWithTheRun()
{
    QFETCH(QString, end);
    DemoTree tree;
    QVERIFY(tree.make());

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0")); // the client runs as it is, no Xvfb
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    // A session of its own, as in a terminal: a hangup reaches the run's whole process group.
    run.setChildProcessModifier([] { ::setsid(); });
    run.start(tree.root + "/run.sh");
    QVERIFY(run.waitForStarted());
    const QString clientPid = tree.root + "/build/bin/client.pid";
    QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(clientPid) || run.state() == QProcess::NotRunning,
                              "the client did not start", 60000);
    QVERIFY2(run.state() == QProcess::Running, run.readAll().constData());

    const qint64 first = tree.serverPid();
    QVERIFY(alive(first));
    QVERIFY(tree.listens());

    QString said;
    QVERIFY2(tree.demoServer(QStringLiteral("restart"), &said) == 0, qPrintable(said));
    const qint64 second = tree.serverPid();
    QVERIFY2(second != first && alive(second), qPrintable(said));
    QVERIFY(!alive(first));
    QVERIFY(tree.listens());

    if (end == QLatin1String("client"))
        tree.endClient();
    else
        ::kill(-pid_t(run.processId()), end == QLatin1String("SIGTERM") ? SIGTERM : SIGHUP);
    QVERIFY(run.waitForFinished(60000));
    const QByteArray output = run.readAll();
    if (end == QLatin1String("client")) {
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
    }
    QVERIFY2(!alive(second), output.constData());
    QVERIFY2(!QFile::exists(tree.pidFile), output.constData());
}

void TestDemoRun::scriptsLeaveWhatIsNotTheirs()
{
    DemoTree tree;
    QVERIFY(tree.make());
    QString said;

    // A pid file left behind, whose number another program now has: stop drops the file only.
    QProcess other;
    other.start(QStringLiteral("sleep"), { QStringLiteral("600") });
    QVERIFY(other.waitForStarted());
    tree.otherProcess = other.processId();
    QVERIFY(writeFile(tree.pidFile, QByteArray::number(tree.otherProcess)));
    QCOMPARE(tree.demoServer(QStringLiteral("stop"), &said), 0);
    QVERIFY(alive(tree.otherProcess));
    QVERIFY(!QFile::exists(tree.pidFile));
    other.kill();
    other.waitForFinished();

    // A second start, or a second run, while the demo's server runs is refused and leaves it.
    QCOMPARE(tree.demoServer(QStringLiteral("start"), &said), 0);
    const qint64 server = tree.serverPid();
    QVERIFY2(alive(server), qPrintable(said));
    QCOMPARE(tree.demoServer(QStringLiteral("start"), &said), 1);
    QVERIFY2(said.contains(QStringLiteral("already runs (pid %1)").arg(server)), qPrintable(said));
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(tree.root + "/run.sh");
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 1);
    QVERIFY2(run.readAll().contains("so the client was not started"), "no reason given");
    QVERIFY(!QFile::exists(tree.root + "/build/bin/client.pid"));
    QVERIFY(alive(server));
    QCOMPARE(tree.serverPid(), server);
    QCOMPARE(tree.demoServer(QStringLiteral("stop"), &said), 0);
    QVERIFY(!alive(server));

    // A server that cannot start says why and leaves neither itself nor a pid file.
    QVERIFY(writeFile(tree.demo + "/server.ini", "[server]\nport = 99999\n"));
    QCOMPARE(tree.demoServer(QStringLiteral("start"), &said), 1);
    QVERIFY2(said.contains(QStringLiteral("did not start"))
                 && said.contains(QStringLiteral("corvastela-server:")),
             qPrintable(said));
    QVERIFY(!QFile::exists(tree.pidFile));
}

QTEST_MAIN(TestDemoRun)
#include "tst_demorun.moc"
