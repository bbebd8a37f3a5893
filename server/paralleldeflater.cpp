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
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                  reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()), level)
        != Z_OK)
        return {};
    out.truncate(qsizetype(size));
    return out;
}
