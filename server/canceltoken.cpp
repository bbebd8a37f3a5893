#include "canceltoken.h"

#include "requesterror.h"

#include <firebird/Interface.h>

void CancelToken::arm(Firebird::IAttachment *attachment)
{
    std::lock_guard lock(m_mutex);
    if (m_cancelled)
        throw RequestError(499, QStringLiteral("the client closed the connection"));
    m_attachment = attachment;
}

void CancelToken::disarm()
{
    std::lock_guard lock(m_mutex);
    m_attachment = nullptr;
}

void CancelToken::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    if (!m_attachment)
        return;
    // Firebird's own way to interrupt a running statement from another thread; the worker's call
    // fails with "operation was cancelled" and its transaction rolls back.
    Firebird::IStatus *status = Firebird::fb_get_master_interface()->getStatus();
    Firebird::CheckStatusWrapper wrapper(status);
    m_attachment->cancelOperation(&wrapper, fb_cancel_raise);
    status->dispose();
}

bool CancelToken::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}
