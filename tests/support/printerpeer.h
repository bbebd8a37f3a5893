#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

class QProcess;

// A receipt printer for tests: records every byte it receives and answers the status query
// DLE EOT n with the byte set for n (no answer when it is negative). It listens on a loopback
// TCP port, or sits at the far end of a pty pair made by socat (the near end is `portName()`).
class PrinterPeer
{
public:
    enum class Mode { Tcp, Pty };
    explicit PrinterPeer(Mode mode = Mode::Tcp);
    ~PrinterPeer();

    bool ok() const { return m_fd >= 0 || m_listen >= 0; }
    QString portName() const; // "TCP:127.0.0.1:<port>" or the pty link path

    // Status answers for DLE EOT 1..4; -1 gives no answer.
    void setStatus(int printer, int offline, int error, int paper);

    QByteArray received() const;
    // Waits until `count` bytes or more have arrived and no more came for a while.
    QByteArray waitReceived(int minimum, int timeoutMs = 5000) const;

private:
    void run();
    void handle(int fd);

    Mode m_mode;
    int m_listen = -1;
    int m_fd = -1;
    quint16 m_port = 0;
    QString m_link;
    QProcess *m_socat = nullptr;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_status[4] = { 0x12, 0x12, 0x12, 0x12 };
    mutable std::mutex m_mutex;
    QByteArray m_received;
    std::thread m_thread;
};
