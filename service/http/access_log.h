#pragma once
// The operator's record of every request: one JSON line each (time, client address, method,
// path without its query, status, duration, body bytes, the refusal's reason), never a header
// or a body, so no token can reach it. Lines go to standard output from a thread of their own:
// a slow reader of the log may lose lines (they are counted) but never slows a request.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace mirvak::service {

struct AccessRecord {
    std::string address;
    std::string method;
    std::string path;
    int status { 0 };
    double duration_ms { 0 };
    std::uint64_t bytes { 0 };
    std::string reason;
};

class AccessLog {
public:
    explicit AccessLog(bool enabled);
    ~AccessLog();
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;

    void record(const AccessRecord&);
    // A line for the operator that is not about one request (an upstream failure, a refusal
    // of many connections), written the same way.
    void note(std::string_view event, std::string_view detail);
    std::uint64_t dropped() const;

private:
    void push(std::string line);
    void write_lines();

    bool m_enabled;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::string> m_lines;
    std::uint64_t m_dropped { 0 };
    bool m_stopping { false };
    std::thread m_writer;
};

// "2026-12-17T21:40:05.123Z"
std::string utc_timestamp();

}
