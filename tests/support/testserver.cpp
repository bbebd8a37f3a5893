#include "testserver.h"

#include "firebirdenv.h"
#include "platform/rtl/exception.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QTest>

#include <csignal>

TestServer::TestServer(const QString &databaseFile)
    : TestServer(QStringList { u'|' + databaseFile }, QString())
{ }

TestServer::TestServer(const QStringList &selectors, const QString &extraConfig, const QString &serverSection)
    : m_selectors(selectors)
    , m_extraConfig(extraConfig)
    , m_serverSection(serverSection)
{
    useSharedFirebirdConfig();
}

TestServer::~TestServer()
{
    try {
        stop();
    } catch (const std::exception &e) {
        const QByteArray text = exceptionText(e).toLocal8Bit();
        if (QTest::currentTestFunction())
            QTest::qFail(text.constData(), __FILE__, __LINE__);
        else
            qFatal("%s", text.constData()); // past the last test function nothing else would fail
    }
}

QString TestServer::binary()
{
    const QString fromEnv = qEnvironmentVariable("CORV_SERVER_BINARY");
    if (!fromEnv.isEmpty())
        return fromEnv;
    // Tests are built below the build folder; the server is <build>/server/corvastela-server.
    QDir dir(QCoreApplication::applicationDirPath());
    do {
        const QString candidate = dir.filePath(QStringLiteral("server/corvastela-server"));
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    } while (dir.cdUp());
    return QStringLiteral("corvastela-server");
}

QString TestServer::configFile() const
{
    return m_dir.filePath(QStringLiteral("server.ini"));
}

QString TestServer::url(const QString &path) const
{
    return QStringLiteral("http://%1:%2%3").arg(host()).arg(m_port).arg(path);
}

QString TestServer::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("server.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool TestServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

void TestServer::start()
{
    if (isRunning())
        return;
    if (!m_dir.isValid())
        throw Exception(QStringLiteral("TestServer: no temporary folder"));

    QString ini = QStringLiteral("[server]\naddress = 127.0.0.1\nport = 0\nworker_threads = 4\n")
        + m_serverSection
        + QStringLiteral("\n[firebird]\nuser = CORV_SERVIDOR\npassword = servidor-2026\n"
                         "\n[logins]\n%1 = %2\n\n[databases]\n")
              .arg(login(), password());
    for (int i = 0; i < m_selectors.size(); ++i)
        ini += QStringLiteral("db%1 = %2\n").arg(i).arg(m_selectors[i]);
    ini += u'\n' + m_extraConfig + u'\n';
    QFile config(configFile());
    if (!config.open(QIODevice::WriteOnly) || config.write(ini.toUtf8()) < 0)
        throw Exception(QStringLiteral("TestServer: cannot write %1").arg(configFile()));
    config.close();

    // The log goes to a file: a pipe nobody reads would stall the server once it is full.
    const QString logFile = m_dir.filePath(QStringLiteral("server.log"));
    QFile::remove(logFile);
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(binary());
    m_process->setArguments({ QStringLiteral("--config"), configFile() });
    if (m_environment)
        m_process->setProcessEnvironment(*m_environment);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(logFile);
    m_killed = false;
    m_process->start();
    if (!m_process->waitForStarted(30000))
        throw Exception(
            QStringLiteral("TestServer: cannot start %1: %2").arg(binary(), m_process->errorString()));
    m_pid = m_process->processId();

    static const QRegularExpression listening(QStringLiteral("listening on [^\\s]+:(\\d+)"));
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        const QRegularExpressionMatch m = listening.match(log());
        if (m.hasMatch()) {
            m_port = quint16(m.captured(1).toUInt());
            return;
        }
        if (m_process->waitForFinished(50)) {
            const int code = m_process->exitCode();
            m_process.reset(); // told here; stop() has nothing more to say about it
            throw Exception(QStringLiteral("TestServer: the server ended (exit code %1): %2").arg(code).arg(log()));
        }
    }
    m_process->kill();
    m_process->waitForFinished(5000);
    m_process.reset();
    throw Exception(QStringLiteral("TestServer: the server did not come up: %1").arg(log()));
}

void TestServer::stop()
{
    if (!m_process)
        return;
    QString problem;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(15000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
            problem = QStringLiteral("did not end within 15 s of SIGTERM");
        }
    }
    if (problem.isEmpty() && !m_killed) {
        if (m_process->exitStatus() == QProcess::CrashExit)
            problem = QStringLiteral("crashed");
        else if (m_process->exitCode() != m_expectedExitCode)
            problem = QStringLiteral("ended with exit code %1").arg(m_process->exitCode());
    }
    m_process.reset();
    m_port = 0;
    m_pid = 0;
    if (!problem.isEmpty()) {
        // The end of its output holds the crash's report; the request log before it rarely helps.
        throw Exception(QStringLiteral("TestServer: the server %1; the end of its output:\n%2")
                            .arg(problem, log().right(20000)));
    }
}

void TestServer::kill()
{
    m_killed = true;
    if (const qint64 pid = m_pid)
        ::kill(pid_t(pid), SIGKILL);
}
