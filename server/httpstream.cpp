#include "httpstream.h"

#include "canceltoken.h"
#include "requesterror.h"

#include <microhttpd.h>

#include <cstring>

HttpStream::HttpStream(MHD_Connection *connection, int deflateLevel, qsizetype capacity)
    : m_connection(connection)
    , m_capacity(capacity)
{
    if (deflateLevel >= 0)
        m_deflater = std::make_unique<ParallelDeflater>(
            deflateLevel,
            [this](QByteArray packed, qsizetype plainSize) { ready(std::move(packed), plainSize); });
}

HttpStream::~HttpStream()
{
    m_deflater.reset(); // its thread ends before the buffer goes
}

void HttpStream::write(QByteArray text, CancelToken &cancel)
{
    if (text.isEmpty())
        return;
    {
        std::unique_lock lock(m_mutex);
        const auto full = [&] {
            return m_plain + m_packed >= m_capacity && !m_released && !cancel.isCancelled()
                && !packingFailed();
        };
        if (full()) {
            // A slow client is not the database's time: it is bounded by the connection's idle
            // timeout instead, whose close releases the stream. The watcher cancels the token (a
            // hang-up, a stop) without waking us: look again now and then.
            cancel.pauseTimeLimit();
            while (full())
                m_room.wait_for(lock, std::chrono::milliseconds(50));
            cancel.resumeTimeLimit();
        }
        if (m_released)
            cancel.cancel(CancelToken::Reason::ClientGone);
        cancel.throwIfCancelled();
        if (packingFailed())
            throw RequestError(500, QStringLiteral("internal error: the reply could not be compressed"));
        m_plain += text.size();
    }
    hand(std::move(text));
}

void HttpStream::close(QByteArray last)
{
    {
        std::lock_guard lock(m_mutex);
        m_plain += last.size();
    }
    hand(std::move(last));
    const bool packed = !m_deflater || m_deflater->finish();
    std::lock_guard lock(m_mutex);
    m_failed = !packed;
    m_closed = true;
    resume();
}

bool HttpStream::packingFailed() const
{
    return m_deflater && m_deflater->failed();
}

void HttpStream::hand(QByteArray text)
{
    if (m_deflater)
        return m_deflater->feed(std::move(text));
    const qsizetype size = text.size();
    ready(std::move(text), size);
}

void HttpStream::ready(QByteArray bytes, qsizetype plainSize)
{
    std::lock_guard lock(m_mutex);
    m_plain -= plainSize;
    if (m_released || bytes.isEmpty())
        return;
    m_packed += bytes.size();
    m_ready.push_back(std::move(bytes));
    resume();
}

void HttpStream::resume()
{
    if (m_suspended && !m_released) {
        m_suspended = false;
        MHD_resume_connection(m_connection);
    }
}

qint64 HttpStream::sentBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_sent;
}

ssize_t HttpStream::read(char *buffer, size_t size)
{
    std::lock_guard lock(m_mutex);
    size_t copied = 0;
    while (copied < size && !m_ready.empty()) {
        const QByteArray &front = m_ready.front();
        const size_t n = std::min(size - copied, size_t(front.size() - m_offset));
        std::memcpy(buffer + copied, front.constData() + m_offset, n);
        copied += n;
        m_offset += qsizetype(n);
        if (m_offset == front.size()) {
            m_ready.pop_front();
            m_offset = 0;
        }
    }
    if (copied) {
        m_sent += qint64(copied);
        m_packed -= qsizetype(copied);
        m_room.notify_all();
        return ssize_t(copied);
    }
    if (m_closed)
        return m_failed ? MHD_CONTENT_READER_END_WITH_ERROR : MHD_CONTENT_READER_END_OF_STREAM;
    m_suspended = true;
    MHD_suspend_connection(m_connection);
    return 0;
}

void HttpStream::release()
{
    std::lock_guard lock(m_mutex);
    m_released = true;
    m_suspended = false;
    m_ready.clear();
    m_packed = 0;
    m_room.notify_all();
}
