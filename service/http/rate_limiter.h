#pragma once
// A token bucket per key (the caller's access token): a burst of `burst` requests, refilled at
// `per_minute` a minute. Keeps one small record per recent key and sheds idle ones.

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace mirvak::service {

class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    RateLimiter(double per_minute, double burst)
        : m_per_second(per_minute / 60.0)
        , m_burst(burst)
    {
    }

    bool enabled() const { return m_per_second > 0; }

    // Seconds to wait before the next request is allowed, 0 when this one may pass.
    int take(const std::string& key, Clock::time_point now = Clock::now());

private:
    struct Bucket {
        double tokens;
        Clock::time_point updated;
    };
    double m_per_second;
    double m_burst;
    std::mutex m_mutex;
    std::unordered_map<std::string, Bucket> m_buckets;
};

}
