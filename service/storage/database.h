#pragma once
// The small database interface the endpoints speak: one SQL text with numbered placeholders
// ($1, $2, ...) that both SQLite and PostgreSQL understand, values always bound, never spliced.
// A pool hands each request thread a connection of its own.

#include "result.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mirvak::service {

enum class Dialect {
    Sqlite,
    Postgres,
};

using SqlValue = std::variant<std::int64_t, std::string>;

struct SqlRow {
    std::vector<std::optional<std::string>> columns;

    std::string text(std::size_t index) const;
    std::int64_t integer(std::size_t index) const;
};

struct SqlResult {
    std::vector<SqlRow> rows;
    std::int64_t affected_rows { 0 };
};

class Connection {
public:
    virtual ~Connection() = default;
    virtual Dialect dialect() const = 0;
    // False once the link to the server is lost; the pool then opens a new connection.
    virtual bool usable() const { return true; }
    virtual Result<SqlResult> run(std::string_view sql, std::span<const SqlValue> values) = 0;

    Result<SqlResult> run(std::string_view sql, std::initializer_list<SqlValue> values = {})
    {
        return run(sql, std::span<const SqlValue>(values.begin(), values.size()));
    }
};

// Runs `work` between BEGIN and COMMIT, rolling back when it fails. SQLite takes its write lock
// at BEGIN so two writers never deadlock on an upgrade; PostgreSQL writers meet on row locks.
Result<void> in_transaction(Connection&, const std::function<Result<void>()>& work);

// Serialises writers that change one user's rows (list limits are checked, then inserted) across
// every service instance on the same database.
Result<void> lock_user_rows(Connection&, std::string_view user_id);

class ConnectionPool {
public:
    using Factory = std::function<Result<std::unique_ptr<Connection>>()>;

    class Lease {
    public:
        Lease(ConnectionPool& pool, std::unique_ptr<Connection> connection)
            : m_pool(&pool)
            , m_connection(std::move(connection))
        {
        }
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Connection& operator*() const { return *m_connection; }
        Connection* operator->() const { return m_connection.get(); }
        // A connection that failed at the protocol level is not handed out again.
        void discard() { m_discard = true; }

    private:
        ConnectionPool* m_pool;
        std::unique_ptr<Connection> m_connection;
        bool m_discard { false };
    };

    ConnectionPool(Factory factory, std::size_t max_size);
    Result<Lease> acquire();
    Dialect dialect() const { return m_dialect; }

private:
    friend class Lease;
    void give_back(std::unique_ptr<Connection>, bool discard);

    Factory m_factory;
    std::size_t m_max_size;
    std::size_t m_open { 0 };
    Dialect m_dialect { Dialect::Sqlite };
    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<std::unique_ptr<Connection>> m_idle;
};

// "sqlite:///abs/path.db", "sqlite://relative.db" or a "postgresql://" / "postgres://" URI.
Result<std::unique_ptr<ConnectionPool>> open_database(std::string_view url, std::size_t pool_size);

}
