#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <optional>

// The real corvastela-server for a test: writes its config into a temporary folder, starts the
// built binary as a child process on a free loopback port and stops it when the fixture goes.
//
//     TestServer server(db.path());          // selector "|<path>": the file opened embedded
//     server.start();                        // throws Exception when it does not come up
//     url = server.url("/read");             // http://127.0.0.1:<port>/read
//     ... Basic login server.login() / server.password(), "database": server.selector()
//
// The child inherits the shared Firebird set-up (useSharedFirebirdConfig()), so the test and
// the server can open the same database file at once.
//
// A server that does not end cleanly (exit status not 0 or the one expected, a crash, a stop that
// needs SIGKILL) fails the test: stop() throws with the server's output; the destructor fails the
// running test function, or aborts the test program outside one.
class TestServer
{
public:
    // One database, opened embedded.
    explicit TestServer(const QString &databaseFile);
    // Any selectors ("host|path"); extraConfig is appended to the generated server.ini (e.g. a
    // [write] or [version QZCORVASTELA] section, or keys of [server] such as "max_body = 4096"
    // when given as the first lines of serverSection).
    TestServer(const QStringList &selectors, const QString &extraConfig, const QString &serverSection = {});
    ~TestServer();

    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    // The server's environment; without it, this program's.
    void setEnvironment(const QProcessEnvironment &environment) { m_environment = environment; }
    void start();
    // Ends the server with SIGTERM; throws Exception when it did not end cleanly.
    void stop();
    // The exit status stop() takes for a clean end (0 unless told; a crash never is one).
    void setExpectedExitCode(int code) { m_expectedExitCode = code; }
    // Ends the server at once with SIGKILL, as a power cut would; stop() then expects that end.
    // May be called from another thread.
    void kill();
    bool isRunning() const;
    qint64 pid() const { return m_pid; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    QString login() const { return QStringLiteral("corvastela"); }
    QString password() const { return QStringLiteral("tolvani-2026"); }
    QString selector() const { return m_selectors.value(0); } // the first database
    QStringList selectors() const { return m_selectors; }
    QString url(const QString &path = {}) const;
    QString configFile() const;
    // What the server wrote on stderr so far (its request log).
    QString log() const;

    // Where the server binary is: $CORV_SERVER_BINARY, else <build>/server/corvastela-server found
    // above the test program's folder.
    static QString binary();

private:
    QStringList m_selectors;
    QString m_extraConfig;
    QString m_serverSection;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    std::optional<QProcessEnvironment> m_environment;
    quint16 m_port = 0;
    std::atomic<qint64> m_pid = 0;
    std::atomic<bool> m_killed = false;
    int m_expectedExitCode = 0;
};
