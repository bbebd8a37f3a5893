#include "canceltoken.h"

#include "requesterror.h"

#include <firebird/Interface.h>

void CancelToken::arm(Firebird::IAttachment *attachment)
{
    std::lock_guard lock(m_mutex);
    throwIfCancelled();
    if (!m_started) {
        m_started = true;
        m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_limitSeconds);
    }
    m_attachment = attachment;
}

void CancelToken::disarm()
{
    std::lock_guard lock(m_mutex);
    m_attachment = nullptr;
}

void CancelToken::cancel(Reason reason)
{
    std::lock_guard lock(m_mutex);
    Reason none = Reason::None;
    if (!m_reason.compare_exchange_strong(none, reason) || !m_attachment)
        return;
    // Firebird's own way to interrupt a running statement from another thread; the worker's call
    // fails with "operation was cancelled" and its transaction rolls back.
    m_interrupted = true;
    Firebird::IStatus *status = Firebird::fb_get_master_interface()->getStatus();
    Firebird::CheckStatusWrapper wrapper(status);
    m_attachment->cancelOperation(&wrapper, fb_cancel_raise);
    status->dispose();
}

bool CancelToken::interrupted() const
{
    std::lock_guard lock(m_mutex);
    return m_interrupted;
}

void CancelToken::cancelIfOverdue(std::chrono::steady_clock::time_point now)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_limitSeconds <= 0 || !m_started || m_paused || !m_attachment || now < m_deadline)
            return;
    }
    cancel(Reason::TimeLimit);
}

void CancelToken::pauseTimeLimit()
{
    std::lock_guard lock(m_mutex);
    if (m_paused)
        return;
    m_paused = true;
    m_pausedAt = std::chrono::steady_clock::now();
}

void CancelToken::resumeTimeLimit()
{
    std::lock_guard lock(m_mutex);
    if (!m_paused)
        return;
    m_paused = false;
    m_deadline += std::chrono::steady_clock::now() - m_pausedAt;
}

QString CancelToken::reasonText() const
{
    switch (reason()) {
    case Reason::TimeLimit:
        return QStringLiteral(
                   "[FireDAC][Phys][FB] A consulta passou do tempo limite de %1 s e foi cancelada.")
            .arg(m_limitSeconds);
    case Reason::ServerStopping:
        return QStringLiteral("the server is stopping");
    default:
        return QStringLiteral("the client closed the connection");
    }
}

int CancelToken::status() const
{
    switch (reason()) {
    case Reason::TimeLimit:
        return 500;
    case Reason::ServerStopping:
        return 503;
    default:
        return 499;
    }
}

void CancelToken::throwIfCancelled() const
{
    if (isCancelled())
        throw RequestError(status(), reasonText());
}
