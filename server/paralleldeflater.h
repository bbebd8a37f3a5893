#pragma once

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

// A zlib stream made on a thread of its own while the reply is still being written, so that
// compressing a large result set overlaps fetching it instead of following it. Each part fed is
// flushed whole (Z_SYNC_FLUSH), so the receiver can inflate everything handed over so far.
class ParallelDeflater
{
public:
    // Receives the compressed pieces in order, on the deflater's thread, with the size of the
    // plain part each one stands for.
    using Output = std::function<void(QByteArray packed, qsizetype plainSize)>;

    ParallelDeflater(int level, Output out)
        : m_level(level)
        , m_output(std::move(out))
    { }
    ~ParallelDeflater();
    ParallelDeflater(const ParallelDeflater &) = delete;
    ParallelDeflater &operator=(const ParallelDeflater &) = delete;

    // Hands over the next part of the plain text.
    void feed(QByteArray chunk);
    // Ends the zlib stream after everything fed and waits until it was handed to the output.
    // False when zlib failed (the output then misses a part).
    bool finish();
    // zlib failed: its thread stops and takes nothing more.
    bool failed() const { return m_failed.load(); }

    // One-shot compression in the calling thread.
    static QByteArray deflate(const QByteArray &data, int level);

private:
    void run();

    int m_level = 1;
    Output m_output;
    bool m_started = false;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_queue;
    bool m_closing = false;
    std::atomic<bool> m_failed { false };
};
