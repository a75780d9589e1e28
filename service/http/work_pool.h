#pragma once
// The threads for work that blocks (database statements, speech synthesis, calls to Twitch),
// fed from a bounded queue. When every thread is busy and the queue is full, a new job is
// refused at once: the server then answers "busy" instead of letting requests pile up, and
// no slow dependency can hold more than these threads.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mirvak::service {

class WorkPool {
public:
    struct Figures {
        std::size_t threads { 0 };
        std::size_t busy { 0 };
        std::size_t queued { 0 };
        std::size_t queue_capacity { 0 };
        std::uint64_t refused { 0 };
    };

    WorkPool(std::size_t threads, std::size_t queue_capacity);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // False when the queue is full (or the pool is stopping): the job will not run.
    bool try_submit(std::function<void()> job);

    // Drops what is still queued, lets the running jobs end and joins the threads.
    void stop();
    // The same within `wait_limit`: false when jobs still run then. The threads are then left to
    // themselves, still using this pool: the caller must end the process without destroying it.
    [[nodiscard]] bool stop(std::chrono::milliseconds wait_limit);

    Figures figures() const;

private:
    void work();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
    std::size_t m_queue_capacity;
    std::size_t m_busy { 0 };
    std::uint64_t m_refused { 0 };
    bool m_stopping { false };
};

}
