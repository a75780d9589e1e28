#pragma once
// One page connection's own thread. Its statements run there, one after the other in the order
// they were posted, so a statement waiting for another page's lock (or a long query) holds up
// only the page that sent it, never the main thread and with it every window.
//
// The connection is opened on the worker thread too: switching a file to write-ahead logging
// can itself wait for a lock.

#include "app/result.h"
#include "plugins/sql/sqlite_connection.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace mirvak {

class SqlWorker {
public:
    // Runs on the worker thread with the open connection, or with the reason there is none (the
    // file could not be opened, or the connection was closed before the job's turn came).
    using Job = std::function<void(Result<SqliteConnection*>)>;
    using Closed = std::function<void()>;

    explicit SqlWorker(std::filesystem::path file);
    // Closes within a second (see finish) and waits for the thread.
    ~SqlWorker();

    SqlWorker(const SqlWorker&) = delete;
    SqlWorker& operator=(const SqlWorker&) = delete;

    // Call from one thread (the main thread). Jobs posted after finish() are told the connection
    // is closed.
    void post(Job job);

    // Closes after the jobs already posted have run: an open transaction is rolled back, the
    // handle is closed, then `closed` is called on the worker thread. Returns at once. With a
    // limit, whatever still runs when it has passed is interrupted (a query that never ends, a
    // wait for another page's lock), so the connection is gone soon after.
    void finish(Closed closed = {}, std::optional<std::chrono::milliseconds> limit = std::nullopt);

    // The thread has closed the connection and ended; join() will not wait.
    bool done() const { return m_done.load(); }
    void join();

private:
    enum class State { Running,
        Finishing };
    void run(const std::filesystem::path& file);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    State m_state { State::Running };
    Closed m_closed;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    // Published while the connection is open, so finish() can set its deadline from another
    // thread.
    SqliteConnection* m_connection { nullptr };
    std::atomic<bool> m_done { false };
    std::thread m_thread;
};

}
