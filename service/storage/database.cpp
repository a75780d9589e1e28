/*
 * Reads values out of rows, wraps work in a transaction and lends connections from a bounded pool.
 * A caller acquires a Lease and runs SQL through it; the Lease's destructor then puts the
 * connection back or drops it. open_database picks the SQLite or PostgreSQL factory from the
 * address prefix, and nothing is connected until acquire first needs a connection.
 */
#include "storage/database.h"

#include "storage/postgres_connection.h"
#include "storage/sqlite_connection.h"

#include <charconv>

namespace mirvak::service {

std::string SqlRow::text(std::size_t index) const
{
    if (index >= columns.size())
        return {};
    // NULL reads as empty text.
    return columns[index].value_or(std::string {});
}

// Parses the leading digits of the text, so "42" gives 42, while NULL, a missing column or
// non-numeric text leaves the initial 0.
std::int64_t SqlRow::integer(std::size_t index) const
{
    const auto value = text(index);
    std::int64_t number = 0;
    std::from_chars(value.data(), value.data() + value.size(), number);
    return number;
}

Result<void> in_transaction(Connection& connection, const std::function<Result<void>()>& work)
{
    const auto begin = connection.dialect() == Dialect::Sqlite ? "BEGIN IMMEDIATE" : "BEGIN";
    MIRVAK_TRY(connection.run(begin));
    auto outcome = work();
    // The caller gets the error from work; the result of the rollback itself is ignored.
    if (!outcome) {
        (void)connection.run("ROLLBACK");
        return outcome;
    }
    if (auto committed = connection.run("COMMIT"); !committed) {
        (void)connection.run("ROLLBACK");
        return std::unexpected(committed.error());
    }
    return {};
}

Result<void> lock_user_rows(Connection& connection, std::string_view user_id)
{
    // Every user has an accounts row; locking it orders concurrent writers of that user. SQLite
    // has one writer at a time already (BEGIN IMMEDIATE), so only the row must exist.
    MIRVAK_TRY(connection.run("INSERT INTO accounts (user_id) VALUES ($1) ON CONFLICT (user_id) DO NOTHING",
        { std::string(user_id) }));
    if (connection.dialect() == Dialect::Postgres) {
        MIRVAK_TRY(connection.run("SELECT user_id FROM accounts WHERE user_id = $1 FOR UPDATE", { std::string(user_id) }));
    }
    return {};
}

// A moved-from Lease holds no connection, so a connection is given back once. The pool must
// outlive its leases, since m_pool is a plain pointer.
ConnectionPool::Lease::~Lease()
{
    if (!m_connection)
        return;
    const bool discard = m_discard || !m_connection->usable();
    m_pool->give_back(std::move(m_connection), discard);
}

ConnectionPool::ConnectionPool(Factory factory, std::size_t max_size)
    : m_factory(std::move(factory))
    , m_max_size(max_size == 0 ? 1 : max_size)
{
}

Result<ConnectionPool::Lease> ConnectionPool::acquire()
{
    std::unique_lock lock(m_mutex);
    m_available.wait(lock, [&] { return !m_idle.empty() || m_open < m_max_size; });
    if (!m_idle.empty()) {
        auto connection = std::move(m_idle.back());
        m_idle.pop_back();
        return Lease(*this, std::move(connection));
    }
    // m_open counts idle, leased and still-opening connections. Taking the slot before unlocking
    // keeps other threads within m_max_size while the factory connects outside the lock.
    ++m_open;
    lock.unlock();
    auto connection = m_factory();
    if (!connection) {
        std::lock_guard relock(m_mutex);
        // A failed attempt frees its slot and wakes a waiter, which may then try to open a
        // connection itself.
        --m_open;
        m_available.notify_one();
        return std::unexpected(connection.error());
    }
    m_dialect = (*connection)->dialect();
    return Lease(*this, std::move(*connection));
}

void ConnectionPool::give_back(std::unique_ptr<Connection> connection, bool discard)
{
    std::lock_guard lock(m_mutex);
    // Dropping a connection lowers m_open so a later acquire can open a replacement; one kept in
    // m_idle still counts.
    if (discard)
        --m_open;
    else
        m_idle.push_back(std::move(connection));
    m_available.notify_one();
}

Result<std::unique_ptr<ConnectionPool>> open_database(std::string_view url, std::size_t pool_size)
{
    if (url.starts_with("sqlite://")) {
        std::string path(url.substr(std::string_view("sqlite://").size()));
        if (path.empty())
            return fail("the sqlite:// address names no file");
        auto pool = std::make_unique<ConnectionPool>([path] { return open_sqlite_connection(path); }, pool_size);
        return pool;
    }
    if (url.starts_with("postgresql://") || url.starts_with("postgres://")) {
        std::string uri(url);
        auto pool = std::make_unique<ConnectionPool>([uri] { return open_postgres_connection(uri); }, pool_size);
        return pool;
    }
    return fail("unknown database address; use sqlite:///path or postgresql://...");
}

}
