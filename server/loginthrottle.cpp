#include "loginthrottle.h"

#include "clientgroup.h"

#include <QRandomGenerator>

#include <algorithm>

LoginThrottle::LoginThrottle()
    : LoginThrottle(Limits())
{ }

LoginThrottle::LoginThrottle(Limits limits)
    : m_limits(limits)
    , m_seed(size_t(QRandomGenerator::system()->generate64())) // names that collide cannot be chosen
{ }

size_t LoginThrottle::key(const QString &login) const
{
    return qHash(login, m_seed);
}

bool LoginThrottle::isBlocked(const QString &address, const QString &login, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    if (m_records.isEmpty())
        return false;
    const auto it = m_records.constFind(clientGroup(address));
    if (it == m_records.constEnd())
        return false;
    if (now < it->blockedUntil)
        return true;
    const size_t name = key(login);
    return std::any_of(it->locks.begin(), it->locks.end(),
                       [&](const LoginLock &l) { return l.login == name && now < l.until; });
}

void LoginThrottle::failed(const QString &address, const QString &login, Clock::time_point now)
{
    const QString client = clientGroup(address);
    std::lock_guard lock(m_mutex);
    auto it = m_records.find(client);
    if (it == m_records.end()) {
        if (m_records.size() >= m_limits.addresses) {
            // Swept at most once a second: a flood of new addresses must not scan the table at
            // every failure.
            if (now - m_lastSweep >= std::chrono::seconds(1)) {
                m_lastSweep = now;
                forgetStale(now);
            }
            if (m_records.size() >= m_limits.addresses)
                return;
        }
        it = m_records.insert(client, Record());
    }
    Record &r = *it;
    forget(r, now);
    const size_t name = key(login);
    r.failures.push_back({ now, name });

    const auto own = std::find_if(r.locks.begin(), r.locks.end(),
                                  [name](const LoginLock &l) { return l.login == name; });
    const Clock::time_point since = own == r.locks.end() ? Clock::time_point::min() : own->since;
    const auto count = std::count_if(r.failures.begin(), r.failures.end(),
                                     [&](const Failure &f) { return f.login == name && f.at > since; });
    if (count >= m_limits.failuresPerLogin) {
        if (own == r.locks.end())
            r.locks.push_back({ name, now, now + m_limits.pause });
        else
            *own = { name, now, now + m_limits.pause };
    }
    if (int(r.failures.size()) >= m_limits.failuresPerAddress) {
        r.blockedUntil = now + m_limits.pause;
        r.failures.clear();
    }
}

void LoginThrottle::succeeded(const QString &address, const QString &login)
{
    std::lock_guard lock(m_mutex);
    if (m_records.isEmpty())
        return;
    const auto it = m_records.find(clientGroup(address));
    if (it == m_records.end())
        return;
    const size_t name = key(login);
    std::erase_if(it->failures, [name](const Failure &f) { return f.login == name; });
}

qsizetype LoginThrottle::addressesKept() const
{
    std::lock_guard lock(m_mutex);
    return m_records.size();
}

void LoginThrottle::forget(Record &r, Clock::time_point now) const
{
    while (!r.failures.empty() && now - r.failures.front().at > m_limits.window)
        r.failures.pop_front();
    // A lock over and the failures that led to it out of the window: nothing of it counts.
    std::erase_if(r.locks,
                  [&](const LoginLock &l) { return now >= l.until && now - l.since > m_limits.window; });
}

void LoginThrottle::forgetStale(Clock::time_point now)
{
    for (auto it = m_records.begin(); it != m_records.end();) {
        forget(*it, now);
        const bool stale = now >= it->blockedUntil && it->locks.empty() && it->failures.empty();
        it = stale ? m_records.erase(it) : std::next(it);
    }
}
