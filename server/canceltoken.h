#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>

namespace Firebird {
class IAttachment;
}

// Lets the HTTP side stop a request's database work from another thread: when the client goes
// away or the statement runs past its time limit, the statement is cancelled through Firebird
// and the loops between database calls stop at their next check.
class CancelToken
{
public:
    enum class Reason { None, ClientGone, TimeLimit, ServerStopping };

    // The worker names the attachment it is about to use; throws when already cancelled. The
    // time limit, when set, counts from the first arm.
    void arm(Firebird::IAttachment *attachment);
    // From here on the database work is not interrupted any more (a commit that has begun
    // ends as the database decides).
    void disarm();
    void cancel(Reason reason = Reason::ClientGone);
    bool isCancelled() const { return m_reason.load(std::memory_order_relaxed) != Reason::None; }
    Reason reason() const { return m_reason.load(); }
    // True when a running database call was cancelled through the attachment.
    bool interrupted() const;
    // Throws the request's answer (status() and reasonText()) when cancelled.
    void throwIfCancelled() const;
    // 499 for a client gone, 500 for the time limit, 503 for the server stopping.
    int status() const;
    QString reasonText() const;

    void setTimeLimit(int seconds) { m_limitSeconds = seconds; }
    // Cancels with TimeLimit when armed longer than the limit; for a watcher thread.
    void cancelIfOverdue(std::chrono::steady_clock::time_point now);
    // Between these the time limit stands still: the worker waits for its client, not for the
    // database.
    void pauseTimeLimit();
    void resumeTimeLimit();

private:
    mutable std::mutex m_mutex;
    Firebird::IAttachment *m_attachment = nullptr;
    std::atomic<Reason> m_reason { Reason::None };
    bool m_interrupted = false;
    int m_limitSeconds = 0;
    std::chrono::steady_clock::time_point m_deadline {};
    bool m_started = false;
    std::chrono::steady_clock::time_point m_pausedAt {};
    bool m_paused = false;
};

// Arms a token for the lifetime of a scope.
class ArmedToken
{
public:
    ArmedToken(CancelToken *token, Firebird::IAttachment *attachment)
        : m_token(token)
    {
        if (m_token)
            m_token->arm(attachment);
    }
    ~ArmedToken()
    {
        if (m_token)
            m_token->disarm();
    }
    ArmedToken(const ArmedToken &) = delete;
    ArmedToken &operator=(const ArmedToken &) = delete;

private:
    CancelToken *m_token = nullptr;
};
