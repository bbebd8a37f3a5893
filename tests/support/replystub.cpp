#include "replystub.h"

ReplyStub::ReplyStub(const QStringList &arguments)
{
    m_process.setProgram(QStringLiteral("python3"));
    m_process.setArguments(QStringList { QStringLiteral(CORV_SOURCE_DIR "/tests/support/replystub.py") }
                           + arguments);
    m_process.start();
    if (!m_process.waitForStarted(10000) || !m_process.waitForReadyRead(20000))
        return;
    const QByteArray line = m_process.readLine().trimmed();
    if (line.startsWith("PORT "))
        m_port = quint16(line.mid(5).toUInt());
}

ReplyStub::~ReplyStub()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}
