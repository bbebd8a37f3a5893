#pragma once

// A real SMTP submission server for the tests: aiosmtpd with STARTTLS required, a test
// certificate made with openssl on the spot, AUTH with one account, and each received message
// decoded by Python's e-mail package into a numbered folder (see scripts/smtp_sink.py).

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

class SmtpTestServer
{
public:
    QString user = QStringLiteral("relatorio@corvastela.test");
    QString password = QStringLiteral("s3nh@ Çerta");

    ~SmtpTestServer() { stop(); }

    const QString &errorText() const { return m_error; }
    int port() const { return m_port; }
    QString caFile() const { return m_dir.filePath(QStringLiteral("cert.pem")); }
    QString mailDir() const { return m_dir.filePath(QStringLiteral("mail")); }

    // With tls false the server offers no STARTTLS at all (and so no AUTH).
    bool start(bool tls = true)
    {
        if (!m_dir.isValid())
            return fail(QStringLiteral("no temporary folder"));
        if (!QFile::exists(caFile()) && !makeCertificate())
            return false;
        m_port = freePort();
        QStringList args { QStringLiteral("-m"), QStringLiteral("aiosmtpd"), QStringLiteral("-n"),
                           QStringLiteral("-l"), QStringLiteral("127.0.0.1:%1").arg(m_port) };
        if (tls)
            args << QStringLiteral("--tlscert") << caFile() << QStringLiteral("--tlskey")
                 << m_dir.filePath(QStringLiteral("key.pem"));
        else
            args << QStringLiteral("--no-requiretls");
        args << QStringLiteral("-c") << QStringLiteral("smtp_sink.Sink") << mailDir() << user << password;
        m_process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PYTHONPATH"), QStringLiteral(CORV_SOURCE_DIR "/scripts"));
        m_process->setProcessEnvironment(env);
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->start(QStringLiteral("/usr/bin/python3"), args);
        if (!m_process->waitForStarted())
            return fail(QStringLiteral("python3 did not start: ") + m_process->errorString());
        // Ready once it accepts connections (it may take a moment to import).
        for (int i = 0; i < 600; ++i) {
            if (m_process->state() != QProcess::Running)
                return fail(QStringLiteral("aiosmtpd ended: ") + QString::fromUtf8(m_process->readAll()));
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
            if (probe.waitForConnected(100)) {
                probe.disconnectFromHost();
                return true;
            }
            QThread::msleep(50);
        }
        return fail(QStringLiteral("aiosmtpd did not listen"));
    }

    void stop()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(10000)) {
                m_process->kill();
                m_process->waitForFinished();
            }
        }
        m_process.reset();
    }

    // Messages received so far, oldest first: each one's folder.
    QStringList messages() const
    {
        QDir dir(mailDir());
        QStringList out;
        for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            out << dir.filePath(name);
        return out;
    }

    static QJsonObject info(const QString &messageDir)
    {
        QFile f(QDir(messageDir).filePath(QStringLiteral("info.json")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    static QByteArray attachment(const QString &messageDir, const QString &name)
    {
        QFile f(QDir(messageDir).filePath(QStringLiteral("attachments/") + name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static QByteArray raw(const QString &messageDir)
    {
        QFile f(QDir(messageDir).filePath(QStringLiteral("raw.eml")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A port with nothing listening on it.
    static int freePort()
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        return s.serverPort();
    }

private:
    bool makeCertificate()
    {
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"),
                      { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                        QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                        m_dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"), caFile(),
                        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                        QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                        QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1") });
        if (!openssl.waitForFinished(120000) || openssl.exitCode() != 0)
            return fail(QStringLiteral("openssl failed: ") + QString::fromUtf8(openssl.readAll()));
        return true;
    }

    bool fail(const QString &text)
    {
        m_error = text;
        return false;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_error;
    int m_port = 0;
};
