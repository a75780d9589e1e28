#pragma once
// One SQLite connection as the pages use it: statements always run with bound parameters,
// answers come back as JSON rows, errors as SQLite's own text.
//
// Several pages open the same file at once (the dashboard and the chat window), so every
// connection uses write-ahead logging and a busy timeout: a writer never fails because another
// connection is reading or has just written, and a process killed mid-write loses nothing that
// was committed.

#include "app/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

struct sqlite3;

namespace mirvak {

struct ExecuteOutcome {
    std::int64_t rows_affected { 0 };
    std::int64_t last_insert_id { 0 };
};

class SqliteConnection {
public:
    static Result<std::unique_ptr<SqliteConnection>> open(const std::filesystem::path& file,
        std::chrono::milliseconds busy_timeout = std::chrono::milliseconds(5000));
    ~SqliteConnection();

    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // `values` is a JSON array bound to the statement's parameters in order: null, booleans
    // (as 0/1), integers, reals and texts as themselves; arrays and objects as their JSON text.
    Result<nlohmann::json> select(std::string_view query, const nlohmann::json& values);
    Result<ExecuteOutcome> execute(std::string_view query, const nlohmann::json& values);

private:
    explicit SqliteConnection(sqlite3* db);
    sqlite3* m_db;
};

// Turns the pages' connection string ("sqlite:mirvak_local.db") into a file inside `folder`.
// Only a plain file name is accepted: no folders, no "..", no absolute paths.
Result<std::filesystem::path> resolve_database_path(std::string_view connection, const std::filesystem::path& folder);

}
