/*
 * Runs SQL text through SQLite's C interface and returns JSON rows, change counts or error values.
 * Opening a connection installs three callbacks that receive it as `self`: one waits for locks,
 * one stops long statements, and one refuses certain actions. Both select and execute go through
 * prepare, then bind_values, then stepping, and the control statements of a batch take the same
 * path via execute. The callbacks and the methods share m_deadline, m_refusal, m_preparing and
 * m_in_batch, so these must be set before the SQLite call that reads them and reset after it.
 */
#include "plugins/sql/sqlite_connection.h"

#include <sqlite3.h>

#include <cctype>
#include <string>
#include <thread>

namespace mirvak {

namespace {

// SQLite describes the latest call on the handle, so the text is copied out here before another
// call can replace it.
std::string sqlite_error_text(sqlite3* db)
{
    return sqlite3_errmsg(db);
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string lower_case(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

// Binds by position. Too many values is an error, while missing ones leave their parameters
// unbound, which SQLite reads as NULL: two values for three parameters make the third NULL. A JSON
// null in place of the list means there is nothing to bind.
Result<void> bind_values(sqlite3* db, sqlite3_stmt* statement, const nlohmann::json& values)
{
    if (values.is_null())
        return {};
    if (!values.is_array())
        return fail("The statement's values must be a list");
    const int expected = sqlite3_bind_parameter_count(statement);
    if (static_cast<int>(values.size()) > expected)
        return fail("The statement takes " + std::to_string(expected) + " values but got " + std::to_string(values.size()));
    // SQLite numbers parameters from 1, not 0.
    int index = 1;
    for (const auto& value : values) {
        int rc = SQLITE_OK;
        if (value.is_null()) {
            rc = sqlite3_bind_null(statement, index);
        } else if (value.is_boolean()) {
            // SQLite has no boolean type, so true is stored as 1 and false as 0.
            rc = sqlite3_bind_int(statement, index, value.get<bool>() ? 1 : 0);
        } else if (value.is_number_integer()) {
            rc = sqlite3_bind_int64(statement, index, value.get<std::int64_t>());
        } else if (value.is_number_unsigned()) {
            rc = sqlite3_bind_int64(statement, index, static_cast<std::int64_t>(value.get<std::uint64_t>()));
        } else if (value.is_number_float()) {
            rc = sqlite3_bind_double(statement, index, value.get<double>());
        } else if (value.is_string()) {
            const auto& text = value.get_ref<const std::string&>();
            // SQLITE_TRANSIENT makes SQLite take its own copy, so the bound text does not depend
            // on how long the JSON value lives. The explicit length keeps zero bytes inside the
            // text.
            rc = sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        } else {
            // A list such as [1,2] is bound as the text "[1,2]". This string dies at the end of
            // the branch, before the statement is stepped, so SQLite must copy it.
            const std::string text = value.dump();
            rc = sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            return fail(sqlite_error_text(db));
        ++index;
    }
    return {};
}

// Picks the JSON type from the type of the stored value in this row, so one column can give a
// number in one row and a text in the next. It must run before the next step, which invalidates
// SQLite's pointers.
nlohmann::json column_value(sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(statement, column);
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        // The length is asked for after the text, because fetching the text may convert the value
        // and change its byte count.
        return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
        auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
        const int size = sqlite3_column_bytes(statement, column);
        // A blob becomes a list of numbers: the bytes 1 and 255 arrive as [1,255]. An empty blob
        // gives an empty list.
        return nlohmann::json(std::vector<std::uint8_t>(bytes, bytes + size));
    }
    default:
        return nullptr;
    }
}

}

// Finalizing on destruction means that early returns in prepare, select and execute release the
// statement too.
void SqliteConnection::StatementCloser::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

SqliteConnection::SqliteConnection(sqlite3* db)
    : m_db(db)
{
}

SqliteConnection::~SqliteConnection()
{
    // Closing rolls back whatever transaction is still open.
    sqlite3_close_v2(m_db);
}

Result<std::unique_ptr<SqliteConnection>> SqliteConnection::open(const std::filesystem::path& file, std::chrono::milliseconds busy_timeout)
{
    sqlite3* db = nullptr;
    // FULLMUTEX serializes calls on the handle, which interrupt_after needs because it may come
    // from another thread.
    const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    // SQLite can hand back a handle even when opening fails, so it gets its owner before the
    // result is checked.
    std::unique_ptr<SqliteConnection> connection(new SqliteConnection(db));
    if (rc != SQLITE_OK)
        return fail(db ? sqlite_error_text(db) : std::string(sqlite3_errstr(rc)));
    connection->m_busy_timeout = busy_timeout;
    // Our own wait rather than sqlite3_busy_timeout: it gives up at once when the connection's
    // deadline has passed, so a closing window is never held up by another window's lock.
    sqlite3_busy_handler(db, wait_while_busy, connection.get());
    // SQLite calls keep_running about once per 1000 virtual machine steps. This covers long
    // computations, whereas the busy handler covers waits for a lock.
    sqlite3_progress_handler(db, 1000, keep_running, connection.get());
    sqlite3_extended_result_codes(db, 1);
    // WAL lets the other page's connection read while this one writes; NORMAL synchronous is
    // still crash-safe in WAL mode (a kill loses no committed transaction).
    for (const char* pragma : { "PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON" }) {
        MIRVAK_TRY(connection->select(pragma, nullptr));
    }
    // From here on every statement is the page's: no extensions, no deliberate corruption
    // (defensive mode), and the authorizer keeps it inside this file.
    int applied = 0;
    // SQLite writes the setting now in force into `applied`, so a call that succeeds without
    // taking effect is caught as well.
    if (sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &applied) != SQLITE_OK || applied != 0
        || sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &applied) != SQLITE_OK || applied != 1)
        return fail("The database could not be opened in its safe mode");
    sqlite3_set_authorizer(db, authorize, connection.get());
    return connection;
}

int SqliteConnection::authorize(void* self, int action, const char* first, const char* second, const char*, const char*)
{
    auto& connection = *static_cast<SqliteConnection*>(self);
    auto refuse = [&](std::string why) {
        connection.m_refusal = std::move(why);
        return SQLITE_DENY;
    };
    const std::string_view name = first ? first : "";
    switch (action) {
    case SQLITE_ATTACH:
        // An ATTACH that is not the statement itself is VACUUM's scratch copy, made while it runs.
        if (!connection.m_preparing)
            return refuse("VACUUM is refused: it writes a second database file");
        return refuse("ATTACH is refused: a page works on its own database file only");
    case SQLITE_DETACH:
        return refuse("DETACH is refused: a page works on its own database file only");
    case SQLITE_FUNCTION: {
        const std::string_view function = second ? second : "";
        // SQL names ignore case, so LOAD_EXTENSION has to match too.
        if (lower_case(function) == "load_extension")
            return refuse("load_extension is refused: the database runs no outside code");
        return SQLITE_OK;
    }
    case SQLITE_PRAGMA: {
        const std::string pragma = lower_case(name);
        if (pragma == "writable_schema")
            return refuse("PRAGMA writable_schema is refused: it lets a statement corrupt the schema");
        if (pragma == "temp_store_directory" || pragma == "data_store_directory")
            return refuse("PRAGMA " + pragma + " is refused: SQLite's files stay in the application folder");
        return SQLITE_OK;
    }
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        // A COMMIT inside a batch would make its earlier statements permanent, and a later failure
        // could no longer undo them. The batch's own control statements run while m_in_batch is
        // false.
        if (connection.m_in_batch)
            return refuse("A batch is one transaction of its own: BEGIN, COMMIT, ROLLBACK and savepoints cannot be part of it");
        return SQLITE_OK;
    default:
        return SQLITE_OK;
    }
}

// Compares raw steady_clock ticks, and the moment of the deadline itself already counts as passed.
bool SqliteConnection::past_deadline() const
{
    const auto deadline = m_deadline.load();
    return deadline != no_deadline && std::chrono::steady_clock::now().time_since_epoch().count() >= deadline;
}

// SQLite passes how often it has already asked about the same lock. The first call, attempt 0,
// starts the clock. Returning 0 gives up and the statement fails as busy; returning 1 tries the
// lock again. With the default of 5000 ms the naps last 1 ms for attempts 0 to 9 and 5 ms after
// that.
int SqliteConnection::wait_while_busy(void* self, int attempt)
{
    auto& connection = *static_cast<SqliteConnection*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (attempt == 0)
        connection.m_busy_since = now;
    if (connection.past_deadline() || now - connection.m_busy_since >= connection.m_busy_timeout)
        return 0;
    // Short naps: the lock is usually another page's single statement, over in a millisecond or
    // two, and a deadline is noticed within one nap.
    std::this_thread::sleep_for(std::chrono::milliseconds(attempt < 10 ? 1 : 5));
    return 1;
}

// SQLite stops the running statement when this returns nonzero, so 1 means stop and 0 means carry
// on.
int SqliteConnection::keep_running(void* self)
{
    return static_cast<SqliteConnection*>(self)->past_deadline() ? 1 : 0;
}

// A future deadline is only stored, and the two callbacks notice it once it passes. One that has
// already passed also interrupts the running statement directly, without waiting for the next
// callback.
void SqliteConnection::interrupt_after(std::chrono::steady_clock::time_point deadline)
{
    m_deadline.store(deadline.time_since_epoch().count());
    if (past_deadline())
        sqlite3_interrupt(m_db);
}

// SQLite leaves autocommit mode while a transaction is open and returns to it when it rolls back
// by itself, so this reflects the real state rather than what was last requested.
bool SqliteConnection::in_transaction() const
{
    return sqlite3_get_autocommit(m_db) == 0;
}

// The deadline is lifted first, since a passed one could stop the ROLLBACK itself. Without an open
// transaction nothing is run, because SQLite reports a ROLLBACK there as an error.
Result<void> SqliteConnection::roll_back()
{
    m_deadline.store(no_deadline);
    if (!in_transaction())
        return {};
    return run_plain("ROLLBACK");
}

Error SqliteConnection::error_text() const
{
    // A refusal of the authorizer surfaces as SQLITE_AUTH or, for a function, as a plain error
    // ("not authorized to use function"); the refusal's own text says more either way.
    if (!m_refusal.empty())
        return Error { m_refusal };
    return Error { sqlite_error_text(m_db) };
}

// Compiles exactly one statement and hands over its ownership. Text holding nothing but blanks or
// comments compiles to no statement and is reported as empty.
Result<SqliteConnection::Statement> SqliteConnection::prepare(std::string_view query)
{
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    // Cleared so that an earlier refusal is not reported as the cause of a later, unrelated
    // failure.
    m_refusal.clear();
    // Lets the authorizer tell an ATTACH written by the page, seen during this call, from the one
    // VACUUM issues later while it is stepped.
    m_preparing = true;
    const int rc = sqlite3_prepare_v2(m_db, query.data(), static_cast<int>(query.size()), &raw, &tail);
    m_preparing = false;
    if (rc != SQLITE_OK)
        return std::unexpected(error_text());
    Statement statement(raw);
    if (!statement)
        return fail("The statement is empty");
    // One statement per call: trailing statements would otherwise be silently ignored.
    const char* end = query.data() + query.size();
    // `tail` points just behind the first statement. In "SELECT 1; SELECT 2" the blank is skipped
    // and the S ends the call with an error, while "SELECT 1; ;" passes.
    for (const char* rest = tail; rest && rest < end; ++rest) {
        if (*rest != ' ' && *rest != '\n' && *rest != '\r' && *rest != '\t' && *rest != ';')
            return fail("Only one statement can run per call");
    }
    return statement;
}

Result<void> SqliteConnection::run_plain(const char* statement)
{
    MIRVAK_TRY(execute(statement, nullptr));
    return {};
}

// Collects the whole result in memory, and an error part-way returns no rows at all. Rows are
// keyed by column name, so of two columns with the same name the later one stays: SELECT 1 AS a, 2
// AS a gives {"a":2}.
Result<nlohmann::json> SqliteConnection::select(std::string_view query, const nlohmann::json& values)
{
    MIRVAK_TRY_ASSIGN(auto statement, prepare(query));
    MIRVAK_TRY(bind_values(m_db, statement.get(), values));

    auto rows = nlohmann::json::array();
    const int columns = sqlite3_column_count(statement.get());
    while (true) {
        const int rc = sqlite3_step(statement.get());
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            return std::unexpected(error_text());
        auto row = nlohmann::json::object();
        for (int column = 0; column < columns; ++column)
            row[sqlite3_column_name(statement.get(), column)] = column_value(statement.get(), column);
        rows.push_back(std::move(row));
    }
    return rows;
}

Result<ExecuteOutcome> SqliteConnection::execute(std::string_view query, const nlohmann::json& values)
{
    MIRVAK_TRY_ASSIGN(auto statement, prepare(query));
    MIRVAK_TRY(bind_values(m_db, statement.get(), values));
    int rc = SQLITE_OK;
    // Rows are stepped over and dropped, for instance those of INSERT ... RETURNING, because the
    // statement is complete only at SQLITE_DONE.
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) { }
    if (rc != SQLITE_DONE)
        return std::unexpected(error_text());
    return ExecuteOutcome { sqlite3_changes64(m_db), sqlite3_last_insert_rowid(m_db) };
}

// An empty list still opens and ends its transaction and returns no outcomes.
Result<std::vector<ExecuteOutcome>> SqliteConnection::batch(const std::vector<BatchStatement>& statements)
{
    // A page that opened its own transaction gets a savepoint inside it, so the batch is still
    // all or nothing and the page's transaction stays the page's to end. Otherwise the write lock
    // is taken up front: a deferred transaction could fail half-way when another page writes.
    const bool nested = in_transaction();
    MIRVAK_TRY(run_plain(nested ? "SAVEPOINT mirvak_batch" : "BEGIN IMMEDIATE"));

    auto undo = [&] {
        // An interrupt or a full disk may already have rolled the whole transaction back.
        if (!in_transaction())
            return;
        // ROLLBACK TO undoes the changes but keeps the savepoint open, so RELEASE must follow to
        // remove it. Results are ignored because the caller already has the first error to report.
        if (nested) {
            (void)run_plain("ROLLBACK TO mirvak_batch");
            (void)run_plain("RELEASE mirvak_batch");
        } else {
            (void)run_plain("ROLLBACK");
        }
    };

    std::vector<ExecuteOutcome> outcomes;
    outcomes.reserve(statements.size());
    m_in_batch = true;
    for (std::size_t index = 0; index < statements.size(); ++index) {
        auto outcome = execute(statements[index].query, statements[index].values);
        if (!outcome) {
            // Reset before undo, whose ROLLBACK the authorizer would otherwise refuse as part of
            // the batch.
            m_in_batch = false;
            undo();
            return fail(outcome.error().message + " (statement " + std::to_string(index) + " of the batch)");
        }
        outcomes.push_back(*outcome);
    }
    m_in_batch = false;
    // A COMMIT can fail and leave the transaction open, for example on a deferred foreign key
    // violation, so it is undone here too.
    if (auto committed = run_plain(nested ? "RELEASE mirvak_batch" : "COMMIT"); !committed) {
        undo();
        return std::unexpected(committed.error());
    }
    return outcomes;
}

// With the folder /data, "sqlite:notes.db" gives /data/notes.db, while "sqlite:../notes.db" is
// refused for its slash. The file need not exist, as the path is only built here.
Result<std::filesystem::path> resolve_database_path(std::string_view connection, const std::filesystem::path& folder)
{
    constexpr std::string_view prefix = "sqlite:";
    if (!connection.starts_with(prefix))
        return fail("Only sqlite: databases can be opened");
    const std::string_view name = connection.substr(prefix.size());
    // A zero byte is refused because the path is later passed as a C string, which would end there
    // and name a different file.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos
        || name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return fail("A database is named by a plain file name inside the application folder");
    return folder / std::string(name);
}

}
