#pragma once

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// A zlib stream made on a thread of its own while the reply is still being written, so that
// compressing a large result set overlaps fetching it instead of following it.
class ParallelDeflater
{
public:
    explicit ParallelDeflater(int level)
        : m_level(level)
    { }
    ~ParallelDeflater();
    ParallelDeflater(const ParallelDeflater &) = delete;
    ParallelDeflater &operator=(const ParallelDeflater &) = delete;

    // Hands over the next part of the plain text.
    void feed(QByteArray chunk);
    // The whole zlib stream of everything fed; empty when zlib failed.
    QByteArray finish();
    bool isUsed() const { return m_started; }

    // One-shot compression in the calling thread.
    static QByteArray deflate(const QByteArray &data, int level);

private:
    void run();

    int m_level = 1;
    bool m_started = false;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_queue;
    bool m_closing = false;
    bool m_failed = false;
    QByteArray m_out;
};
