#include "escposport.h"

#include "platform/rtl/exception.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTcpSocket>

namespace {

QString serialDevice(const QString &name)
{
    static const QRegularExpression com(QStringLiteral("^COM(\\d+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto m = com.match(name);
    if (m.hasMatch())
        return QStringLiteral("/dev/ttyS%1").arg(qMax(0, m.captured(1).toInt() - 1));
    return name;
}

} // namespace

EscPosPort::EscPosPort(QString name)
    : m_name(std::move(name))
    , m_kind(kindOf(m_name))
{ }

EscPosPort::~EscPosPort()
{
    close();
}

EscPosPort::Kind EscPosPort::kindOf(const QString &name)
{
    if (name.startsWith(QLatin1String("TCP:"), Qt::CaseInsensitive))
        return Kind::Tcp;
    if (QRegularExpression(QStringLiteral("^COM\\d+$"), QRegularExpression::CaseInsensitiveOption)
            .match(name)
            .hasMatch())
        return Kind::Serial;
    const QString target = QFileInfo(name).canonicalFilePath();
    if (target.startsWith(QLatin1String("/dev/tty")) || target.startsWith(QLatin1String("/dev/pts/")))
        return Kind::Serial;
    return Kind::File;
}

void EscPosPort::open()
{
    close();
    switch (m_kind) {
    case Kind::Tcp: {
        const QStringList parts = m_name.split(QLatin1Char(':'));
        bool ok = false;
        const int port = parts.size() == 3 ? parts[2].toInt(&ok) : 9100;
        const QString host = parts.value(1);
        if (host.isEmpty() || (parts.size() == 3 && !ok))
            throw Exception(QStringLiteral("Porta inválida: %1").arg(m_name));
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(host, quint16(port));
        if (!socket->waitForConnected(m_timeoutMs))
            throw Exception(
                QStringLiteral("Erro ao abrir a porta %1: %2").arg(m_name, socket->errorString()));
        m_device = std::move(socket);
        break;
    }
    case Kind::Serial: {
        auto serial = std::make_unique<QSerialPort>(serialDevice(m_name));
        if (!serial->open(QIODevice::ReadWrite))
            throw Exception(
                QStringLiteral("Erro ao abrir a porta %1: %2").arg(m_name, serial->errorString()));
        serial->setBaudRate(QSerialPort::Baud9600);
        serial->setDataBits(QSerialPort::Data8);
        serial->setParity(QSerialPort::NoParity);
        serial->setStopBits(QSerialPort::OneStop);
        serial->setFlowControl(QSerialPort::NoFlowControl);
        m_device = std::move(serial);
        break;
    }
    case Kind::File: {
        auto file = std::make_unique<QFile>(m_name);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
            throw Exception(QStringLiteral("Erro ao abrir a porta %1: %2").arg(m_name, file->errorString()));
        m_device = std::move(file);
        break;
    }
    }
}

void EscPosPort::close()
{
    if (!m_device)
        return;
    if (auto socket = dynamic_cast<QTcpSocket *>(m_device.get())) {
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->waitForDisconnected(m_timeoutMs);
    } else if (auto serial = dynamic_cast<QSerialPort *>(m_device.get())) {
        serial->flush();
    }
    m_device->close();
    m_device.reset();
}

bool EscPosPort::isOpen() const
{
    return m_device && m_device->isOpen();
}

void EscPosPort::write(const QByteArray &bytes)
{
    if (!isOpen())
        throw Exception(QStringLiteral("Porta %1 fechada").arg(m_name));
    qint64 done = 0;
    for (int guard = 0; done < bytes.size() && guard < 100000; ++guard) {
        const qint64 n = m_device->write(bytes.constData() + done, bytes.size() - done);
        if (n < 0)
            throw Exception(
                QStringLiteral("Erro ao gravar na porta %1: %2").arg(m_name, m_device->errorString()));
        done += n;
        if (m_kind != Kind::File) {
            while (m_device->bytesToWrite() > 0) {
                if (!m_device->waitForBytesWritten(m_timeoutMs))
                    throw Exception(QStringLiteral("Erro ao gravar na porta %1: %2")
                                        .arg(m_name, m_device->errorString()));
            }
        }
    }
    if (auto file = dynamic_cast<QFile *>(m_device.get()); file && !file->flush())
        throw Exception(QStringLiteral("Erro ao gravar na porta %1: %2").arg(m_name, file->errorString()));
}

QByteArray EscPosPort::read(int count, int timeoutMs)
{
    QByteArray out;
    if (!isOpen() || !canRead())
        return out;
    QElapsedTimer timer;
    timer.start();
    while (out.size() < count) {
        if (m_device->bytesAvailable() > 0) {
            out += m_device->read(count - out.size());
            continue;
        }
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || !m_device->waitForReadyRead(int(left)))
            break;
    }
    return out;
}
