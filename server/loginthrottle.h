#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <deque>
#include <mutex>

// Slows down password guessing: an address with too many failed logins within a window is
// refused for a while (the data server answers it 429, held back).
class LoginThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    explicit LoginThrottle(int failures = 5, std::chrono::seconds window = std::chrono::seconds(60),
                           std::chrono::seconds pause = std::chrono::seconds(60))
        : m_failures(failures)
        , m_window(window)
        , m_pause(pause)
    { }

    bool isBlocked(const QString &address, Clock::time_point now = Clock::now());
    void failed(const QString &address, Clock::time_point now = Clock::now());
    // A login that got through: the address's earlier failures no longer count.
    void succeeded(const QString &address);

private:
    struct Record
    {
        std::deque<Clock::time_point> failures;
        Clock::time_point blockedUntil {};
    };
    void forgetOld(Clock::time_point now);

    int m_failures;
    Clock::duration m_window;
    Clock::duration m_pause;
    std::mutex m_mutex;
    QHash<QString, Record> m_records;
};
