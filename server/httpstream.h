#pragma once

#include "paralleldeflater.h"

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

struct MHD_Connection;
class CancelToken;

// A reply body that the client receives while the worker still writes it: a bounded buffer
// between the worker and libmicrohttpd's reader, compressed on the way when the client asked
// for it. The worker waits while the buffer is full, so a slow client holds back the fetch
// instead of filling the server's memory; the reader suspends its connection while the buffer
// is empty and the worker resumes it.
class HttpStream
{
public:
    static constexpr qsizetype defaultCapacity = 4 * 1024 * 1024;

    // deflateLevel < 0: the body goes as written.
    HttpStream(MHD_Connection *connection, int deflateLevel, qsizetype capacity = defaultCapacity);
    ~HttpStream();
    HttpStream(const HttpStream &) = delete;
    HttpStream &operator=(const HttpStream &) = delete;

    // The worker's side. Hands over the next part of the text; waits while the buffer is full.
    // Throws the token's answer when the request is cancelled meanwhile or the client is gone,
    // and a 500 when compression failed. The wait for room does not count in the time limit.
    void write(QByteArray text, CancelToken &cancel);
    // The last part, then the end of the body. Never waits for the client.
    void close(QByteArray last);
    qint64 sentBytes() const;

    // libmicrohttpd's side (its thread): copies what is ready into `buffer`; 0 after suspending
    // the connection when nothing is ready yet; MHD's end-of-stream or error code at the end.
    ssize_t read(char *buffer, size_t size);
    // The response is gone (sent whole, or the connection ended).
    void release();

private:
    void hand(QByteArray text); // to the deflater, or straight to the reader
    bool packingFailed() const; // the deflater stopped: nothing written from now on gets out
    void ready(QByteArray bytes, qsizetype plainSize); // a piece for the reader
    void resume(); // under m_mutex

    MHD_Connection *m_connection = nullptr;
    const qsizetype m_capacity;
    std::unique_ptr<ParallelDeflater> m_deflater;

    mutable std::mutex m_mutex; // the fields below
    std::condition_variable m_room;
    std::deque<QByteArray> m_ready;
    qsizetype m_offset = 0; // into m_ready.front()
    qsizetype m_plain = 0; // written, not yet compressed
    qsizetype m_packed = 0; // ready, not yet read
    qint64 m_sent = 0;
    bool m_suspended = false;
    bool m_closed = false;
    bool m_failed = false; // compression failed: the body cannot end well
    bool m_released = false;
};
