#include "paralleldeflater.h"

#include <zlib.h>

ParallelDeflater::~ParallelDeflater()
{
    finish();
}

void ParallelDeflater::feed(QByteArray chunk)
{
    if (chunk.isEmpty())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(chunk));
    }
    if (!m_started) {
        m_started = true;
        m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

bool ParallelDeflater::finish()
{
    if (!m_started) {
        // Nothing was fed: the stream is still due, empty.
        m_started = true;
        m_thread = std::thread([this] { run(); });
    }
    if (!m_thread.joinable())
        return !m_failed;
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_one();
    m_thread.join();
    return !m_failed;
}

void ParallelDeflater::run()
{
    z_stream zs {};
    if (deflateInit(&zs, m_level) != Z_OK) {
        m_failed = true;
        return;
    }
    QByteArray out;
    for (;;) {
        QByteArray chunk;
        bool last = false;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_queue.empty() || m_closing; });
            if (!m_queue.empty()) {
                chunk = std::move(m_queue.front());
                m_queue.pop_front();
            }
            last = m_closing && m_queue.empty();
        }
        zs.next_in = reinterpret_cast<Bytef *>(chunk.data());
        zs.avail_in = uInt(chunk.size());
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        out.resize(0);
        int rc = Z_OK;
        do {
            const qsizetype room = qsizetype(deflateBound(&zs, zs.avail_in)) + 64;
            const qsizetype at = out.size();
            out.resize(at + room);
            zs.next_out = reinterpret_cast<Bytef *>(out.data() + at);
            zs.avail_out = uInt(room);
            rc = ::deflate(&zs, flush);
            out.resize(at + room - qsizetype(zs.avail_out));
        } while (rc == Z_OK && (zs.avail_in > 0 || zs.avail_out == 0 || (last && rc != Z_STREAM_END)));
        if (rc == Z_STREAM_ERROR || (last && rc != Z_STREAM_END)) {
            m_failed = true;
            break;
        }
        m_output(std::exchange(out, QByteArray()), chunk.size());
        if (last)
            break;
    }
    deflateEnd(&zs);
}

QByteArray ParallelDeflater::deflate(const QByteArray &data, int level)
{
    // One stream per thread, reset for every reply: setting one up maps and clears some 270 KB,
    // which costs more than compressing a small reply.
    struct Stream
    {
        z_stream zs {};
        int level = 0;
        bool ready = false;
        ~Stream()
        {
            if (ready)
                deflateEnd(&zs);
        }
    };
    thread_local Stream s;
    if (s.ready && s.level == level) {
        deflateReset(&s.zs);
    } else {
        if (s.ready)
            deflateEnd(&s.zs);
        s.zs = {};
        s.level = level;
        s.ready = deflateInit(&s.zs, level) == Z_OK;
        if (!s.ready)
            return {};
    }
    QByteArray out(qsizetype(deflateBound(&s.zs, uLong(data.size()))), Qt::Uninitialized);
    s.zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    s.zs.avail_in = uInt(data.size());
    s.zs.next_out = reinterpret_cast<Bytef *>(out.data());
    s.zs.avail_out = uInt(out.size());
    if (::deflate(&s.zs, Z_FINISH) != Z_STREAM_END)
        return {};
    out.truncate(qsizetype(s.zs.total_out));
    return out;
}
