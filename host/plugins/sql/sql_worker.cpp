#include "plugins/sql/sql_worker.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace mirvak {

namespace {

constexpr const char* closed_text = "The database connection is closed";

// A job settles a page's request; nothing it throws may end the worker thread (and with it the
// process), and the request itself is answered by its Reply when the job's copy goes away.
void run_guarded(const SqlWorker::Job& job, Result<SqliteConnection*> connection)
{
    try {
        job(std::move(connection));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "[sql] a statement job failed: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "[sql] a statement job failed\n");
    }
}

}

SqlWorker::SqlWorker(std::filesystem::path file)
{
    m_thread = std::thread([this, file = std::move(file)] { run(file); });
}

SqlWorker::~SqlWorker()
{
    finish({}, std::chrono::seconds(1));
    join();
}

void SqlWorker::post(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_state == State::Running) {
            m_jobs.push_back(std::move(job));
            m_wake.notify_one();
            return;
        }
    }
    run_guarded(job, fail(closed_text));
}

void SqlWorker::finish(Closed closed, std::optional<std::chrono::milliseconds> limit)
{
    std::lock_guard lock(m_mutex);
    if (m_state == State::Running) {
        m_state = State::Finishing;
        m_closed = std::move(closed);
    }
    if (limit) {
        const auto deadline = std::chrono::steady_clock::now() + *limit;
        if (!m_deadline || deadline < *m_deadline)
            m_deadline = deadline;
        // Under the lock: the worker only lets go of the connection while holding it, so the
        // connection cannot be closed under this call.
        if (m_connection)
            m_connection->interrupt_after(*m_deadline);
    }
    m_wake.notify_one();
}

void SqlWorker::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void SqlWorker::run(const std::filesystem::path& file)
{
    auto opened = SqliteConnection::open(file);
    Result<SqliteConnection*> access = opened ? Result<SqliteConnection*>(opened->get()) : std::unexpected(opened.error());
    {
        std::lock_guard lock(m_mutex);
        if (opened) {
            m_connection = opened->get();
            // finish() may have come while the file was being opened.
            if (m_deadline)
                m_connection->interrupt_after(*m_deadline);
        }
    }

    while (true) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return !m_jobs.empty() || m_state != State::Running; });
            if (m_jobs.empty())
                break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        run_guarded(job, access);
    }

    Closed closed;
    {
        std::lock_guard lock(m_mutex);
        closed = std::move(m_closed);
        m_connection = nullptr;
    }
    if (opened) {
        // A transaction left open would keep every other page's writes waiting until this
        // process ends; roll it back before the handle goes.
        if (auto rolled_back = (*opened)->roll_back(); !rolled_back)
            std::fprintf(stderr, "[sql] rolling back on close failed: %s\n", rolled_back.error().message.c_str());
        opened->reset();
    }
    if (closed) {
        try {
            closed();
        } catch (...) {    // NOLINT(bugprone-empty-catch): the worker thread ends either way; nothing may escape it
        }
    }
    m_done.store(true);
}

}
