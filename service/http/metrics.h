#pragma once
// Request figures in Prometheus's text format: how many requests each endpoint answered with
// which status, and how long they took (a histogram per endpoint). The endpoint label is a
// known route or "other", so a client inventing paths cannot grow the figures without bound.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>

namespace mirvak::service {

class RequestMetrics {
public:
    void record(std::string_view endpoint, std::string_view method, int status, std::chrono::duration<double> took);
    // Appends the request figures to `out`.
    void render(std::string& out) const;

private:
    static constexpr std::array<double, 12> bucket_bounds { 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 10 };
    struct Histogram {
        std::array<std::uint64_t, bucket_bounds.size()> buckets {};
        std::uint64_t count { 0 };
        double sum { 0 };
    };

    mutable std::mutex m_mutex;
    std::map<std::tuple<std::string, std::string, int>, std::uint64_t> m_counts;
    std::map<std::string, Histogram> m_durations;
};

// One line of a gauge or counter with its HELP and TYPE, for the figures that are single numbers.
void append_metric(std::string& out, std::string_view name, std::string_view type, std::string_view help, double value);

}
