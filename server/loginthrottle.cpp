#include "loginthrottle.h"

bool LoginThrottle::isBlocked(const QString &address, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_records.constFind(address);
    return it != m_records.constEnd() && now < it->blockedUntil;
}

void LoginThrottle::failed(const QString &address, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    if (m_records.size() > 10000)
        forgetOld(now); // many addresses: keep only what still counts
    Record &r = m_records[address];
    r.failures.push_back(now);
    while (!r.failures.empty() && now - r.failures.front() > m_window)
        r.failures.pop_front();
    if (int(r.failures.size()) >= m_failures) {
        r.blockedUntil = now + m_pause;
        r.failures.clear();
    }
}

void LoginThrottle::succeeded(const QString &address)
{
    std::lock_guard lock(m_mutex);
    if (m_records.isEmpty())
        return;
    const auto it = m_records.find(address);
    if (it != m_records.end())
        it->failures.clear(); // a running block stands: it was earned before this login
}

void LoginThrottle::forgetOld(Clock::time_point now)
{
    for (auto it = m_records.begin(); it != m_records.end();) {
        const bool stale
            = now >= it->blockedUntil && (it->failures.empty() || now - it->failures.back() > m_window);
        it = stale ? m_records.erase(it) : std::next(it);
    }
}
