/*
 * Runs submitted jobs on a fixed set of threads fed from one queue, with one mutex guarding the
 * queue and the counters. A job enters through try_submit, is taken by a thread looping in work,
 * and counts as busy until it has run and been destroyed. Stopping discards the queue first, then
 * waits for the busy count to reach zero before it joins the threads.
 */
#include "http/work_pool.h"

namespace mirvak::service {

WorkPool::WorkPool(std::size_t threads, std::size_t queue_capacity)
    : m_queue_capacity(queue_capacity)
{
    m_threads.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { work(); });
}

WorkPool::~WorkPool()
{
    stop();
}

bool WorkPool::try_submit(std::function<void()> job)
{
    {
        // Running and waiting jobs are counted together, so a job queued for a thread that has not
        // woken yet takes no extra room. With 4 threads and a capacity of 8, twelve jobs are
        // admitted and the thirteenth is refused.
        std::lock_guard lock(m_mutex);
        // Every thread busy and `queue_capacity` jobs waiting for one: no more.
        if (m_stopping || m_busy + m_queue.size() >= m_threads.size() + m_queue_capacity) {
            ++m_refused;
            return false;
        }
        m_queue.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void WorkPool::stop()
{
    (void)stop(std::chrono::milliseconds::max());
}

bool WorkPool::stop(std::chrono::milliseconds wait_limit)
{
    std::deque<std::function<void()>> dropped;
    {
        std::unique_lock lock(m_mutex);
        // A repeated stop, such as the destructor's after an explicit one, finds the thread list
        // already emptied and has nothing to do.
        if (m_stopping && m_threads.empty())
            return true;
        m_stopping = true;
        // Let go of the queued jobs outside the lock: what they hold may be freed with them.
        dropped.swap(m_queue);
    }
    dropped.clear();
    m_wake.notify_all();
    {
        std::unique_lock lock(m_mutex);
        // The maximum means no limit and gets a plain wait, because adding it to the current time
        // in wait_for would overflow.
        const bool idle = wait_limit == std::chrono::milliseconds::max()
            ? (m_idle.wait(lock, [this] { return m_busy == 0; }), true)
            : m_idle.wait_for(lock, wait_limit, [this] { return m_busy == 0; });
        if (!idle) {
            for (auto& thread : m_threads)
                thread.detach();
            m_threads.clear();
            return false;
        }
    }
    // Joined without the mutex, since each thread must take it once more to see m_stopping and
    // leave.
    for (auto& thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
    std::lock_guard lock(m_mutex);
    m_threads.clear();
    return true;
}

WorkPool::Figures WorkPool::figures() const
{
    std::lock_guard lock(m_mutex);
    return Figures { m_threads.size(), m_busy, m_queue.size(), m_queue_capacity, m_refused };
}

void WorkPool::work()
{
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
            // Counted under the same lock that took the job off the queue, so stop cannot see zero
            // busy while a job is about to start.
            ++m_busy;
        }
        job();
        // Destroys what the job captured before it stops counting as busy, and outside the lock.
        job = nullptr;
        std::lock_guard lock(m_mutex);
        if (--m_busy == 0)
            m_idle.notify_all();
    }
}

}
