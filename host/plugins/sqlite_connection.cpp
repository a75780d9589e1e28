#include "plugins/sqlite_connection.h"

#include <sqlite3.h>

#include <string>

namespace mirvak {

namespace {

// SQLite owns the message and may overwrite it on the next call, so it is copied into a string at
// once.
std::string sqlite_error_text(sqlite3* db)
{
    return sqlite3_errmsg(db);
}

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

Result<Statement> prepare(sqlite3* db, std::string_view query)
{
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, query.data(), static_cast<int>(query.size()), &raw, &tail) != SQLITE_OK)
        return fail(sqlite_error_text(db));
    Statement statement(raw);
    // A query of only spaces or comments compiles without error but gives a null statement.
    if (!statement)
        return fail("The statement is empty");
    // One statement per call: trailing statements would otherwise be silently ignored.
    const char* end = query.data() + query.size();
    // After "SELECT 1; " the tail is one space and the query passes; after "SELECT 1; SELECT 2"
    // the second S refuses it. A comment after the semicolon is refused too.
    for (const char* rest = tail; rest && rest < end; ++rest) {
        if (*rest != ' ' && *rest != '\n' && *rest != '\r' && *rest != '\t' && *rest != ';')
            return fail("Only one statement can run per call");
    }
    return statement;
}

// A null `values` binds nothing and too long a list is refused. A shorter list leaves the
// remaining parameters unbound, which SQLite reads as NULL.
Result<void> bind_values(sqlite3* db, sqlite3_stmt* statement, const nlohmann::json& values)
{
    if (values.is_null())
        return {};
    if (!values.is_array())
        return fail("The statement's values must be a list");
    const int expected = sqlite3_bind_parameter_count(statement);
    if (static_cast<int>(values.size()) > expected)
        return fail("The statement takes " + std::to_string(expected) + " values but got " + std::to_string(values.size()));
    int index = 1;
    for (const auto& value : values) {
        int rc = SQLITE_OK;
        if (value.is_null()) {
            rc = sqlite3_bind_null(statement, index);
        } else if (value.is_boolean()) {
            rc = sqlite3_bind_int(statement, index, value.get<bool>() ? 1 : 0);
        } else if (value.is_number_integer()) {
            rc = sqlite3_bind_int64(statement, index, value.get<std::int64_t>());
        } else if (value.is_number_unsigned()) {
            rc = sqlite3_bind_int64(statement, index, static_cast<std::int64_t>(value.get<std::uint64_t>()));
        } else if (value.is_number_float()) {
            rc = sqlite3_bind_double(statement, index, value.get<double>());
        } else if (value.is_string()) {
            const auto& text = value.get_ref<const std::string&>();
            rc = sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        } else {
            // This text is gone before the statement is stepped, so SQLITE_TRANSIENT makes SQLite
            // take its own copy.
            const std::string text = value.dump();
            rc = sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            return fail(sqlite_error_text(db));
        ++index;
    }
    return {};
}

// Goes by the type of the stored value, not the column's declared one, so a column can give a
// number in one row and a text in the next.
nlohmann::json column_value(sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(statement, column);
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
        // The text is fetched before its length, because fetching may convert the value to UTF-8
        // and so change the byte count.
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
        auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
        const int size = sqlite3_column_bytes(statement, column);
        // A blob becomes a list of numbers: x'01FF' gives [1,255].
        return nlohmann::json(std::vector<std::uint8_t>(bytes, bytes + size));
    }
    default:
        return nullptr;
    }
}

}

SqliteConnection::SqliteConnection(sqlite3* db)
    : m_db(db)
{
}

SqliteConnection::~SqliteConnection()
{
    sqlite3_close_v2(m_db);
}

Result<std::unique_ptr<SqliteConnection>> SqliteConnection::open(const std::filesystem::path& file, std::chrono::milliseconds busy_timeout)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    // SQLite usually hands out a handle even when opening fails, and it must still be closed. So
    // the connection takes it before `rc` is looked at; closing a null handle does nothing.
    std::unique_ptr<SqliteConnection> connection(new SqliteConnection(db));
    if (rc != SQLITE_OK)
        return fail(db ? sqlite_error_text(db) : std::string(sqlite3_errstr(rc)));
    sqlite3_busy_timeout(db, static_cast<int>(busy_timeout.count()));
    sqlite3_extended_result_codes(db, 1);
    // WAL lets the other page's connection read while this one writes; NORMAL synchronous is
    // still crash-safe in WAL mode (a kill loses no committed transaction).
    for (const char* pragma : { "PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON" }) {
        // synchronous and foreign_keys belong to the connection, not the file, so they are set on
        // every open.
        if (auto outcome = connection->select(pragma, nullptr); !outcome)
            return std::unexpected(outcome.error());
    }
    return connection;
}

Result<nlohmann::json> SqliteConnection::select(std::string_view query, const nlohmann::json& values)
{
    auto statement = prepare(m_db, query);
    if (!statement)
        return std::unexpected(statement.error());
    if (auto bound = bind_values(m_db, statement->get(), values); !bound)
        return std::unexpected(bound.error());

    auto rows = nlohmann::json::array();
    const int columns = sqlite3_column_count(statement->get());
    while (true) {
        const int rc = sqlite3_step(statement->get());
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            return fail(sqlite_error_text(m_db));
        // Rows are keyed by column name: when two columns share a name only the last value stays,
        // so a join needs aliases.
        auto row = nlohmann::json::object();
        for (int column = 0; column < columns; ++column)
            row[sqlite3_column_name(statement->get(), column)] = column_value(statement->get(), column);
        rows.push_back(std::move(row));
    }
    return rows;
}

Result<ExecuteOutcome> SqliteConnection::execute(std::string_view query, const nlohmann::json& values)
{
    auto statement = prepare(m_db, query);
    if (!statement)
        return std::unexpected(statement.error());
    if (auto bound = bind_values(m_db, statement->get(), values); !bound)
        return std::unexpected(bound.error());
    int rc;
    // Rows, such as those of a RETURNING clause, are stepped over and dropped.
    while ((rc = sqlite3_step(statement->get())) == SQLITE_ROW) { }
    if (rc != SQLITE_DONE)
        return fail(sqlite_error_text(m_db));
    // Both numbers are state of the connection: after a statement such as CREATE TABLE they still
    // hold the values of earlier ones.
    return ExecuteOutcome { sqlite3_changes64(m_db), sqlite3_last_insert_rowid(m_db) };
}

Result<std::filesystem::path> resolve_database_path(std::string_view connection, const std::filesystem::path& folder)
{
    constexpr std::string_view prefix = "sqlite:";
    if (!connection.starts_with(prefix))
        return fail("Only sqlite: databases can be opened");
    const std::string_view name = connection.substr(prefix.size());
    // "sqlite:../x.db" fails on its slash; "." and ".." are listed because they contain none. A
    // zero byte would cut the path short once it is passed on as a C string.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos
        || name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return fail("A database is named by a plain file name inside the application folder");
    return folder / std::string(name);
}

}
