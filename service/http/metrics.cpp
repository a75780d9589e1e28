/*
 * Counts requests and their durations under one mutex and writes the totals as Prometheus text.
 * Record updates a counter per endpoint, method and status, and a histogram per endpoint; render
 * prints both without resetting them. Single figures kept elsewhere go through append_metric,
 * which shares only the number format.
 */
#include "http/metrics.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace mirvak::service {

namespace {

// Nine significant digits without trailing zeros: 0.0025 prints as "0.0025" and 10 as "10", so the
// bucket labels stay short and the same on each scrape.
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

}

void RequestMetrics::record(std::string_view endpoint, std::string_view method, int status, std::chrono::duration<double> took)
{
    const double seconds = took.count();
    // The method is the client's word: only the ones HTTP defines become labels.
    static constexpr std::string_view known_methods[] = { "GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS" };
    // Comparison is by exact case, so "get" is counted as "other".
    const bool known = std::ranges::find(known_methods, method) != std::end(known_methods);
    std::lock_guard lock(m_mutex);
    ++m_counts[{ std::string(endpoint), known ? std::string(method) : "other", status }];
    auto& histogram = m_durations[std::string(endpoint)];
    // Buckets are cumulative, as the format requires: 0.03 s raises the 0.05 bucket and each
    // larger one. A request of 12 s fits none of them and shows only in the count.
    for (std::size_t i = 0; i < bucket_bounds.size(); ++i) {
        if (seconds <= bucket_bounds[i])
            ++histogram.buckets[i];
    }
    ++histogram.count;
    histogram.sum += seconds;
}

void RequestMetrics::render(std::string& out) const
{
    // Held for the whole rendering, so a histogram's buckets, sum and count describe the same
    // requests; record waits meanwhile.
    std::lock_guard lock(m_mutex);
    out += "# HELP mirvak_requests_total Requests answered, by endpoint, method and status.\n";
    out += "# TYPE mirvak_requests_total counter\n";
    for (const auto& [key, count] : m_counts) {
        const auto& [endpoint, method, status] = key;
        // Label values are written without escaping, so an endpoint name must hold no quote,
        // backslash or line break.
        out.append("mirvak_requests_total{endpoint=\"").append(endpoint).append("\",method=\"").append(method);
        out.append("\",status=\"").append(std::to_string(status)).append("\"} ").append(std::to_string(count)).append("\n");
    }
    out += "# HELP mirvak_request_duration_seconds Time from the request's first byte to its answer written, by endpoint.\n";
    out += "# TYPE mirvak_request_duration_seconds histogram\n";
    for (const auto& [endpoint, histogram] : m_durations) {
        const auto label = "endpoint=\"" + endpoint + "\"";
        for (std::size_t i = 0; i < bucket_bounds.size(); ++i)
            out += "mirvak_request_duration_seconds_bucket{" + label + ",le=\"" + number(bucket_bounds[i]) + "\"} "
                + std::to_string(histogram.buckets[i]) + "\n";
        // The format wants the +Inf bucket equal to the count, so the count serves for both.
        out += "mirvak_request_duration_seconds_bucket{" + label + ",le=\"+Inf\"} " + std::to_string(histogram.count) + "\n";
        out += "mirvak_request_duration_seconds_sum{" + label + "} " + number(histogram.sum) + "\n";
        out += "mirvak_request_duration_seconds_count{" + label + "} " + std::to_string(histogram.count) + "\n";
    }
}

// HELP and TYPE are written on each call, so a name should be appended only once per output.
void append_metric(std::string& out, std::string_view name, std::string_view type, std::string_view help, double value)
{
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
    out += name;
    out += ' ';
    out += number(value);
    out += '\n';
}

}
