#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;

// The connection to a receipt printer, named as the settings give it: "TCP:host:port" (a
// network printer's raw port, usually 9100), a serial device ("COM1" is /dev/ttyS0, or a
// /dev/tty* or pty path), or any other path (a printer device or a file), written in append.
// Failures throw Exception.
class EscPosPort
{
public:
    explicit EscPosPort(QString name);
    ~EscPosPort();
    EscPosPort(const EscPosPort &) = delete;
    EscPosPort &operator=(const EscPosPort &) = delete;

    enum class Kind { Tcp, Serial, File };
    static Kind kindOf(const QString &name);

    const QString &name() const { return m_name; }
    Kind kind() const { return m_kind; }
    void open();
    void close();
    bool isOpen() const;
    void write(const QByteArray &bytes);
    // Whether the port can answer (files cannot).
    bool canRead() const { return m_kind != Kind::File; }
    // Up to `count` bytes, waiting at most `timeoutMs`; fewer (or none) on timeout.
    QByteArray read(int count, int timeoutMs);

private:
    QString m_name;
    Kind m_kind;
    std::unique_ptr<QIODevice> m_device;
    int m_timeoutMs = 5000;
};
