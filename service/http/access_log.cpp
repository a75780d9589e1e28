/*
 * Builds JSON lines on the calling thread and hands them through a bounded queue to one writer
 * thread. The mutex guards the queue, the drop count and the stop flag, and is held only to touch
 * those, never while formatting or writing. On destruction the flag is set, the writer empties the
 * queue, and the join waits for it.
 */
#include "http/access_log.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace mirvak::service {

namespace {

// Counts only lines still in the queue; a batch the writer has already taken comes on top of it.
constexpr std::size_t max_waiting_lines = 10000;

}

std::string utc_timestamp()
{
    const auto now = std::chrono::system_clock::now();
    const auto seconds = std::chrono::system_clock::to_time_t(now);
    // The remainder within the second, padded to three digits below: 7 ms prints as ".007".
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm parts {};
    gmtime_r(&seconds, &parts);
    char stamp[40] {};
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &parts);
    std::snprintf(stamp + length, sizeof stamp - length, ".%03dZ", static_cast<int>(millis));
    return stamp;
}

AccessLog::AccessLog(bool enabled)
    : m_enabled(enabled)
{
    // Started in the body, once the members it uses exist. A disabled log has no thread, which is
    // why the destructor asks joinable() first.
    if (m_enabled)
        m_writer = std::thread([this] { write_lines(); });
}

AccessLog::~AccessLog()
{
    {
        // Set under the mutex, so the writer cannot check its condition, miss the flag and then
        // sleep through the wake-up.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
}

void AccessLog::record(const AccessRecord& record)
{
    if (!m_enabled)
        return;
    // The duration is cut, not rounded, to a tenth: 12.37 becomes 123, then 12.3.
    nlohmann::json line {
        { "time", utc_timestamp() },
        { "address", record.address },
        { "method", record.method },
        { "path", record.path },
        { "status", record.status },
        { "duration_ms", static_cast<double>(static_cast<long long>(record.duration_ms * 10)) / 10 },
        { "bytes", record.bytes },
    };
    if (!record.reason.empty())
        line["reason"] = record.reason;
    // A decoded path can hold bytes that are not UTF-8; they are replaced, where the default
    // handler would throw.
    push(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void AccessLog::note(std::string_view event, std::string_view detail)
{
    nlohmann::json line { { "time", utc_timestamp() }, { "event", event }, { "detail", detail } };
    auto text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!m_enabled) {
        // Without the access log the notes still reach the operator, on standard error.
        std::fprintf(stderr, "%s\n", text.c_str());
        return;
    }
    push(std::move(text));
}

std::uint64_t AccessLog::dropped() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

void AccessLog::push(std::string line)
{
    {
        std::lock_guard lock(m_mutex);
        // A full queue drops the new line and returns at once, so the caller does not wait for the
        // reader.
        if (m_lines.size() >= max_waiting_lines) {
            ++m_dropped;
            return;
        }
        m_lines.push_back(std::move(line));
    }
    m_wake.notify_one();
}

void AccessLog::write_lines()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_stopping || !m_lines.empty(); });
        // Stopping alone is not enough to leave: lines queued before the stop are written first.
        if (m_lines.empty() && m_stopping)
            return;
        std::deque<std::string> batch;
        // Taking the whole queue at once lets the slow writing happen unlocked, so a blocked
        // output does not hold up push.
        batch.swap(m_lines);
        lock.unlock();
        for (const auto& line : batch) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
        }
        std::fflush(stdout);
        lock.lock();
    }
}

}
