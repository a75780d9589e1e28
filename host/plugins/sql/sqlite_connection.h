#pragma once
// One SQLite connection as the pages use it: statements always run with bound parameters,
// answers come back as JSON rows, errors as SQLite's own text.
//
// Several pages open the same file at once (the dashboard and the chat window), so every
// connection uses write-ahead logging and a busy timeout: a writer never fails because another
// connection is reading or has just written, and a process killed mid-write loses nothing that
// was committed.
//
// A page's statements are outside input, so the connection keeps them inside its own file: an
// authorizer refuses ATTACH, DETACH, VACUUM (plain VACUUM attaches a scratch file, VACUUM INTO
// writes anywhere), the pragmas that rewrite the schema or move SQLite's files, and
// load_extension; SQLite's defensive mode is on as well. Refusals answer a text that says what
// was refused.
//
// Threads: one thread runs the statements; interrupt_after() may be called from any other thread.

#include "app/result.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace mirvak {

struct ExecuteOutcome {
    std::int64_t rows_affected { 0 };
    std::int64_t last_insert_id { 0 };
};

// One statement of a batch: the query and the values bound to it.
struct BatchStatement {
    std::string query;
    nlohmann::json values;
};

class SqliteConnection {
public:
    [[nodiscard]] static Result<std::unique_ptr<SqliteConnection>> open(const std::filesystem::path& file,
        std::chrono::milliseconds busy_timeout = std::chrono::milliseconds(5000));
    ~SqliteConnection();

    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // `values` is a JSON array bound to the statement's parameters in order: null, booleans
    // (as 0/1), integers, reals and texts as themselves; arrays and objects as their JSON text.
    [[nodiscard]] Result<nlohmann::json> select(std::string_view query, const nlohmann::json& values);
    [[nodiscard]] Result<ExecuteOutcome> execute(std::string_view query, const nlohmann::json& values);

    // Runs every statement in order inside one transaction (a savepoint when the page has a
    // transaction of its own open): all of them take effect or none. The error is SQLite's text
    // followed by the position of the failing statement in the list, counted from 0.
    [[nodiscard]] Result<std::vector<ExecuteOutcome>> batch(const std::vector<BatchStatement>& statements);

    // From `deadline` on, the connection stops what it is doing as soon as it can: a running
    // statement or a wait for another connection's lock ends with an error, and so does every
    // later long statement, until roll_back() lifts the deadline. Safe to call from any thread.
    void interrupt_after(std::chrono::steady_clock::time_point deadline);

    // Rolls back a transaction the page left open (and lifts the deadline); the connection can
    // then be closed without holding the other pages' writers up.
    [[nodiscard]] Result<void> roll_back();

    bool in_transaction() const;

private:
    struct StatementCloser {
        void operator()(sqlite3_stmt* statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

    explicit SqliteConnection(sqlite3* db);
    [[nodiscard]] Result<Statement> prepare(std::string_view query);
    static int authorize(void* self, int action, const char* first, const char* second, const char* database, const char* trigger);
    static int wait_while_busy(void* self, int attempt);
    static int keep_running(void* self);
    bool past_deadline() const;
    [[nodiscard]] Result<void> run_plain(const char* statement);
    Error error_text() const;

    sqlite3* m_db;
    std::chrono::milliseconds m_busy_timeout { 0 };
    std::chrono::steady_clock::time_point m_busy_since {};
    // steady_clock ticks; the largest value means "no deadline".
    std::atomic<std::chrono::steady_clock::rep> m_deadline { no_deadline };
    static constexpr auto no_deadline = std::chrono::steady_clock::time_point::max().time_since_epoch().count();
    // Written by the authorizer, read when a statement fails: why the last refusal happened.
    std::string m_refusal;
    bool m_preparing { false };
    bool m_in_batch { false };
};

// Turns the pages' connection string ("sqlite:mirvak_local.db") into a file inside `folder`.
// Only a plain file name is accepted: no folders, no "..", no absolute paths.
[[nodiscard]] Result<std::filesystem::path> resolve_database_path(std::string_view connection, const std::filesystem::path& folder);

}
