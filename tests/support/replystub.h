#pragma once

#include <QProcess>
#include <QStringList>

// tests/support/replystub.py in one of its modes: a loopback stand-in for the data server
// whose reads answer with a hostile reply. port() is 0 when it did not come up.
//
//     ReplyStub stub({ "repeat", "integer", "1", "1", "1000" });
//     connection.setPoolerPort(stub.port());
class ReplyStub
{
public:
    explicit ReplyStub(const QStringList &arguments);
    ~ReplyStub();
    ReplyStub(const ReplyStub &) = delete;
    ReplyStub &operator=(const ReplyStub &) = delete;

    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};
