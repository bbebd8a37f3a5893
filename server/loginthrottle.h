#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

// Slows down password guessing. Failed logins are counted per client address and login name: a
// name with too many failures from an address within a window is locked for that address only,
// so that a guesser does not lock out the workstations that share its address under other
// logins; an address with too many failures of any names (a guesser cycling through names) is
// locked as a whole. Locked, the data server answers 429, held back. An IPv6 client counts by its
// /64 (clientGroup()): one that may take any address of it could otherwise never be locked.
class LoginThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    struct Limits
    {
        int failuresPerLogin = 5;
        int failuresPerAddress = 20;
        std::chrono::seconds window { 60 };
        std::chrono::seconds pause { 60 };
        // Addresses (IPv6: /64s) kept at most; beyond it a new one's failures are not counted
        // until the stale ones can be forgotten.
        int addresses = 10000;
    };

    LoginThrottle();
    explicit LoginThrottle(Limits limits);

    bool isBlocked(const QString &address, const QString &login, Clock::time_point now = Clock::now());
    void failed(const QString &address, const QString &login, Clock::time_point now = Clock::now());
    // A login check that got through: that login's earlier failures from the address no longer
    // count (a lock already running stands).
    void succeeded(const QString &address, const QString &login);

    qsizetype addressesKept() const;

private:
    struct Failure
    {
        Clock::time_point at;
        size_t login; // a hash of the name: a name of any length costs the same
    };
    struct LoginLock
    {
        size_t login;
        Clock::time_point since; // failures up to here led to it and count no more for the name
        Clock::time_point until;
    };
    struct Record
    {
        std::deque<Failure> failures; // within the window, of every name
        std::vector<LoginLock> locks;
        Clock::time_point blockedUntil {}; // the whole address
    };

    size_t key(const QString &login) const;
    void forget(Record &r, Clock::time_point now) const;
    void forgetStale(Clock::time_point now);

    Limits m_limits;
    size_t m_seed = 0;
    mutable std::mutex m_mutex;
    QHash<QString, Record> m_records; // by clientGroup()
    Clock::time_point m_lastSweep {};
};
