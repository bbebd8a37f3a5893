#include "printerpeer.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

PrinterPeer::PrinterPeer(Mode mode)
    : m_mode(mode)
{
    if (mode == Mode::Tcp) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
            || ::listen(m_listen, 4) != 0) {
            ::close(m_listen);
            m_listen = -1;
            return;
        }
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    } else {
        const QString base
            = QDir::temp().filePath(QStringLiteral("corv-pty-") + QUuid::createUuid().toString(QUuid::Id128));
        m_link = base + QStringLiteral("-a");
        const QString far = base + QStringLiteral("-b");
        m_socat = new QProcess;
        m_socat->start(QStringLiteral("socat"),
                       { QStringLiteral("pty,raw,echo=0,link=") + m_link,
                         QStringLiteral("pty,raw,echo=0,link=") + far });
        for (int i = 0; i < 300 && !(QFileInfo::exists(m_link) && QFileInfo::exists(far)); ++i)
            QThread::msleep(10);
        m_fd = ::open(far.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        if (m_fd >= 0) {
            termios t {};
            ::tcgetattr(m_fd, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(m_fd, TCSANOW, &t);
        }
    }
    m_thread = std::thread([this] { run(); });
}

PrinterPeer::~PrinterPeer()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listen >= 0)
        ::close(m_listen);
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_socat) {
        m_socat->terminate();
        m_socat->waitForFinished(3000);
        delete m_socat;
    }
}

QString PrinterPeer::portName() const
{
    return m_mode == Mode::Tcp ? QStringLiteral("TCP:127.0.0.1:%1").arg(m_port) : m_link;
}

void PrinterPeer::setStatus(int printer, int offline, int error, int paper)
{
    m_status[0] = printer;
    m_status[1] = offline;
    m_status[2] = error;
    m_status[3] = paper;
}

QByteArray PrinterPeer::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

QByteArray PrinterPeer::waitReceived(int minimum, int timeoutMs) const
{
    qsizetype last = -1;
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        const QByteArray now = received();
        if (now.size() >= minimum && now.size() == last)
            return now;
        last = now.size();
        QThread::msleep(50);
    }
    return received();
}

void PrinterPeer::run()
{
    if (m_mode == Mode::Pty) {
        if (m_fd >= 0)
            handle(m_fd);
        return;
    }
    while (!m_stop && m_listen >= 0) {
        pollfd p { m_listen, POLLIN, 0 };
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            continue;
        handle(fd);
        ::close(fd);
    }
}

// Reads until the stop flag (or the connection's end for TCP), answering status queries.
void PrinterPeer::handle(int fd)
{
    QByteArray pending;
    while (!m_stop) {
        pollfd p { fd, POLLIN, 0 };
        const int r = ::poll(&p, 1, 50);
        if (r <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            if (m_mode == Mode::Tcp)
                return;
            QThread::msleep(20);
            continue;
        }
        {
            std::lock_guard lock(m_mutex);
            m_received.append(buf, int(n));
        }
        pending.append(buf, int(n));
        for (qsizetype i; (i = pending.indexOf("\x10\x04")) >= 0 && i + 2 < pending.size();) {
            const int which = uchar(pending[i + 2]);
            pending.remove(0, i + 3);
            if (which >= 1 && which <= 4 && m_status[which - 1] >= 0) {
                const char answer = char(m_status[which - 1]);
                (void)::write(fd, &answer, 1);
            }
        }
        if (pending.size() > 2)
            pending = pending.right(2);
    }
}
