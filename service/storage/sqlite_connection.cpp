#include "storage/sqlite_connection.h"

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <mutex>

namespace mirvak::service {

namespace {

// One writer at a time per database file, shared by the connections of this process. SQLite
// allows one writer anyway; queueing them on a mutex instead of SQLite's sleeping busy handler
// keeps the slowest writes from waiting many times longer than the work takes.
std::shared_ptr<std::mutex> writer_lock_for(const std::string& path)
{
    static std::mutex guard;
    static std::map<std::string, std::weak_ptr<std::mutex>> locks;
    std::lock_guard lock(guard);
    auto& slot = locks[std::filesystem::absolute(path).lexically_normal().string()];
    auto shared = slot.lock();
    if (!shared) {
        shared = std::make_shared<std::mutex>();
        slot = shared;
    }
    return shared;
}

class SqliteConnection final : public Connection {
public:
    SqliteConnection(sqlite3* handle, std::shared_ptr<std::mutex> writers)
        : m_handle(handle)
        , m_writers(std::move(writers))
    {
    }
    ~SqliteConnection() override { sqlite3_close_v2(m_handle); }

    using Connection::run;
    Dialect dialect() const override { return Dialect::Sqlite; }

    Result<SqlResult> run(std::string_view sql, std::span<const SqlValue> values) override
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_handle, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK)
            return fail(std::string("sqlite: ") + sqlite3_errmsg(m_handle));
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> guard(statement, sqlite3_finalize);

        // A transaction holds the writer lock from BEGIN to COMMIT or ROLLBACK; a lone write holds
        // it for its own step.
        const bool begins = sql.starts_with("BEGIN");
        const bool ends = sql == "COMMIT" || sql == "ROLLBACK";
        if (begins && !m_transaction.owns_lock())
            m_transaction = std::unique_lock(*m_writers);
        std::unique_lock<std::mutex> single;
        if (!m_transaction.owns_lock() && !sqlite3_stmt_readonly(statement))
            single = std::unique_lock(*m_writers);
        struct Release {
            std::unique_lock<std::mutex>& transaction;
            bool ends;
            bool begins;
            bool ok { false };
            ~Release()
            {
                if (transaction.owns_lock() && (ends || (begins && !ok)))
                    transaction.unlock();
            }
        } release { m_transaction, ends, begins };

        // Placeholders are named "$1", "$2", ... so the same text serves PostgreSQL; bind by name
        // because SQLite numbers named parameters in order of first appearance.
        for (std::size_t i = 0; i < values.size(); ++i) {
            // GCC 12 at -O3 warns, wrongly, that the literal-plus-temporary below copies
            // overlapping memory (its -Wrestrict false positive on `"$" + std::to_string(n)`,
            // GCC bug 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
            const auto name = "$" + std::to_string(i + 1);
#pragma GCC diagnostic pop
            const int index = sqlite3_bind_parameter_index(statement, name.c_str());
            if (index == 0)
                continue;
            int status = SQLITE_OK;
            if (const auto* number = std::get_if<std::int64_t>(&values[i]))
                status = sqlite3_bind_int64(statement, index, *number);
            else {
                const auto& text = std::get<std::string>(values[i]);
                status = sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            }
            if (status != SQLITE_OK)
                return fail(std::string("sqlite bind: ") + sqlite3_errmsg(m_handle));
        }

        SqlResult result;
        for (;;) {
            const int status = sqlite3_step(statement);
            if (status == SQLITE_DONE)
                break;
            if (status != SQLITE_ROW)
                return fail(std::string("sqlite: ") + sqlite3_errmsg(m_handle));
            SqlRow row;
            const int count = sqlite3_column_count(statement);
            row.columns.reserve(count);
            for (int column = 0; column < count; ++column) {
                if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
                    row.columns.emplace_back();
                    continue;
                }
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                row.columns.emplace_back(std::string(text, sqlite3_column_bytes(statement, column)));
            }
            result.rows.push_back(std::move(row));
        }
        result.affected_rows = sqlite3_changes(m_handle);
        release.ok = true;
        return result;
    }

private:
    sqlite3* m_handle;
    std::shared_ptr<std::mutex> m_writers;
    std::unique_lock<std::mutex> m_transaction;
};

}

Result<std::unique_ptr<Connection>> open_sqlite_connection(const std::string& path)
{
    std::error_code ignored;
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ignored);

    sqlite3* handle = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &handle, flags, nullptr) != SQLITE_OK) {
        std::string message = handle ? sqlite3_errmsg(handle) : "out of memory";
        sqlite3_close_v2(handle);
        return fail("cannot open " + path + ": " + message);
    }
    auto connection = std::make_unique<SqliteConnection>(handle, writer_lock_for(path));
    sqlite3_busy_timeout(handle, 5000);
    for (const auto* pragma : { "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL", "PRAGMA foreign_keys = ON" }) {
        MIRVAK_TRY(connection->run(pragma));
    }
    return connection;
}

}
