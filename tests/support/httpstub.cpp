#include "httpstub.h"

#include "platform/rtl/exception.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

QJsonArray readLines(const QString &file)
{
    QFile f(file);
    QJsonArray out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            out.append(QJsonDocument::fromJson(line).object());
    return out;
}

} // namespace

HttpStub::HttpStub() = default;

HttpStub::~HttpStub()
{
    stop();
}

QString HttpStub::script()
{
    return QStringLiteral(CORV_SOURCE_DIR "/tests/support/httpstub.py");
}

QString HttpStub::caFile() const
{
    return m_dir.filePath(QStringLiteral("certs/ca.pem"));
}

QString HttpStub::url(const QString &path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(m_tls == Tls::None ? QStringLiteral("http") : QStringLiteral("https"))
        .arg(m_port)
        .arg(path);
}

void HttpStub::start(Tls tls)
{
    if (!m_dir.isValid())
        throw Exception(QStringLiteral("no temporary folder for the HTTP stub"));
    m_tls = tls;
    QStringList args { QStringLiteral("-W"), QStringLiteral("ignore"), script() };
    if (tls != Tls::None) {
        if (!QFile::exists(caFile())) {
            QProcess certs;
            certs.setProcessChannelMode(QProcess::MergedChannels);
            certs.start(QStringLiteral("/usr/bin/python3"),
                        { script(), QStringLiteral("certs"), m_dir.filePath(QStringLiteral("certs")) });
            if (!certs.waitForFinished(60000) || certs.exitCode() != 0)
                throw Exception(QStringLiteral("test certificates: ") + QString::fromUtf8(certs.readAll()));
        }
    }
    args << QStringLiteral("serve") << m_dir.path();
    switch (tls) {
    case Tls::None:
        break;
    case Tls::Valid:
        args << QStringLiteral("--tls") << QStringLiteral("server");
        break;
    case Tls::WrongHost:
        args << QStringLiteral("--tls") << QStringLiteral("wronghost");
        break;
    case Tls::UnknownCa:
        args << QStringLiteral("--tls") << QStringLiteral("unknownca");
        break;
    case Tls::Tls10Only:
        args << QStringLiteral("--tls") << QStringLiteral("server") << QStringLiteral("--tls10");
        break;
    }
    writeRoutes();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral("/usr/bin/python3"), args);
    if (!m_process->waitForStarted(10000))
        throw Exception(QStringLiteral("python3 did not start: ") + m_process->errorString());
    QByteArray out;
    QDeadlineTimer deadline(30000);
    while (!out.contains('\n') && !deadline.hasExpired()) {
        if (m_process->state() != QProcess::Running)
            throw Exception(QStringLiteral("the HTTP stub ended: ") + QString::fromUtf8(out));
        m_process->waitForReadyRead(100);
        out += m_process->readAllStandardOutput();
    }
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    if (!line.startsWith("PORT "))
        throw Exception(QStringLiteral("the HTTP stub did not listen: ") + QString::fromUtf8(out));
    m_port = quint16(line.mid(5).toUInt());
}

void HttpStub::stop()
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

void HttpStub::setRoute(const QString &path, const QJsonObject &route)
{
    m_routes.insert(path, route);
    writeRoutes();
}

void HttpStub::clearRoutes()
{
    m_routes = {};
    writeRoutes();
}

void HttpStub::writeRoutes()
{
    // Replaced whole, so the server never reads half a file.
    QSaveFile f(QDir(m_dir.path()).filePath(QStringLiteral("routes.json")));
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(m_routes).toJson()) < 0 || !f.commit())
        throw Exception(QStringLiteral("cannot write the stub's routes"));
}

QJsonArray HttpStub::requests() const
{
    return readLines(QDir(m_dir.path()).filePath(QStringLiteral("requests.log")));
}

QStringList HttpStub::paths() const
{
    QStringList out;
    for (const QJsonValue &v : requests())
        out << v.toObject().value(QLatin1String("path")).toString();
    return out;
}

QJsonArray HttpStub::refusedHandshakes() const
{
    return readLines(QDir(m_dir.path()).filePath(QStringLiteral("tls.log")));
}
