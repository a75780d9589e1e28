/*
 * Keeps a token balance per key and brings it up to date only when that key is next used, so no
 * timer is needed.
 */
#include "http/rate_limiter.h"

#include <algorithm>
#include <cmath>

namespace mirvak::service {

int RateLimiter::take(const std::string& key, Clock::time_point now)
{
    if (!enabled())
        return 0;
    std::lock_guard lock(m_mutex);
    // The sweep walks the whole map, so it waits for many keys. At 2 tokens a second and a burst
    // of 10, records idle over 5 s go.
    if (m_buckets.size() > 100000) {
        // A full bucket after its idle time is the same as no record at all.
        const auto refill = std::chrono::duration<double>(m_burst / m_per_second);
        std::erase_if(m_buckets, [&](const auto& entry) { return now - entry.second.updated > refill; });
    }
    auto [found, inserted] = m_buckets.try_emplace(key, Bucket { m_burst, now });
    auto& bucket = found->second;
    if (!inserted) {
        const double elapsed = std::chrono::duration<double>(now - bucket.updated).count();
        bucket.tokens = std::min(m_burst, bucket.tokens + elapsed * m_per_second);
        bucket.updated = now;
    }
    if (bucket.tokens >= 1.0) {
        bucket.tokens -= 1.0;
        return 0;
    }
    // A refusal costs no token. With 0.25 tokens at 0.5 a second, 1.5 s is rounded up to 2.
    return std::max(1, static_cast<int>(std::ceil((1.0 - bucket.tokens) / m_per_second)));
}

}
