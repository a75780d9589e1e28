// The SQLite layer behind the pages' SQL commands, against real database files.

#include "plugins/sql/sqlite_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using mirvak::SqliteConnection;
using nlohmann::json;

namespace {

// Gives each test its own folder with one database file in it. SetUp() makes the folder, open()
// hands out connections to the file, and TearDown() removes it once the test body's local
// connections have been closed.
class SqliteConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps parallel runs of the test program apart. For a parameterised test
        // the name holds a slash, as in "IsRefusedWithAClearText/attach", so the path gains a
        // level and needs create_directories().
        m_folder = fs::temp_directory_path() / ("mirvak-sqlite-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left, since an old test.db
        // would make the CREATE TABLE statements fail.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Opens a new connection on each call, owned by the caller. Two calls in one test give two
    // connections to the same file, which the locking tests below rely on.
    std::unique_ptr<SqliteConnection> open()
    {
        auto connection = SqliteConnection::open(m_folder / "test.db");
        EXPECT_TRUE(connection.has_value()) << (connection ? "" : connection.error().message);
        return std::move(*connection);
    }

    fs::path m_folder;
};

// Follows one row through binding and reading back, and pins how JSON types map to SQLite types in
// both directions.
TEST_F(SqliteConnectionTest, BindsValuesAndAnswersRowsAsJson)
{
    auto db = open();
    ASSERT_TRUE(db->execute("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, n INTEGER, r REAL, flag INTEGER, doc TEXT)", nullptr));
    // The name holds a quote and a DROP TABLE. It must be stored as plain text because it is bound
    // to a placeholder and is not spliced into the statement.
    auto inserted = db->execute("INSERT INTO t (name, n, r, flag, doc) VALUES (?, ?, ?, ?, ?)",
        json::array({ "Robert'); DROP TABLE t;--", 42, 1.5, true, json { { "a", 1 } } }));
    ASSERT_TRUE(inserted) << inserted.error().message;
    EXPECT_EQ(inserted->rows_affected, 1);
    EXPECT_EQ(inserted->last_insert_id, 1);

    // NULL AS absent gives the null column a name, so the row must carry that key with a JSON null
    // as its value.
    auto rows = db->select("SELECT name, n, r, flag, doc, NULL AS absent FROM t WHERE id = ?", json::array({ 1 }));
    ASSERT_TRUE(rows) << rows.error().message;
    ASSERT_EQ(rows->size(), 1u);
    const auto& row = (*rows)[0];
    EXPECT_EQ(row["name"], "Robert'); DROP TABLE t;--");
    EXPECT_EQ(row["n"], 42);
    EXPECT_EQ(row["r"], 1.5);
    // SQLite has no boolean type, so the bound true comes back as the integer 1.
    EXPECT_EQ(row["flag"], 1);
    // The bound object was stored as compact JSON text and comes back as a string; the layer does
    // not parse it into an object again.
    EXPECT_EQ(row["doc"], R"({"a":1})");
    EXPECT_TRUE(row["absent"].is_null());
}

// The pages see these messages, so the test compares the whole text, with no prefix or error code
// added.
TEST_F(SqliteConnectionTest, ErrorsAreSqlitesOwnText)
{
    auto db = open();
    auto missing = db->select("SELECT * FROM nowhere", nullptr);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "no such table: nowhere");

    ASSERT_TRUE(db->execute("CREATE TABLE k (key TEXT PRIMARY KEY)", nullptr));
    ASSERT_TRUE(db->execute("INSERT INTO k VALUES (?)", json::array({ "a" })));
    auto duplicate = db->execute("INSERT INTO k VALUES (?)", json::array({ "a" }));
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().message, "UNIQUE constraint failed: k.key");

    // Two statements in one string must be refused. The SELECT below succeeds on an empty table
    // too, so it proves that the DROP did not run and says nothing about the DELETE.
    auto chained = db->execute("DELETE FROM k; DROP TABLE k", nullptr);
    ASSERT_FALSE(chained);
    EXPECT_TRUE(db->select("SELECT * FROM k", nullptr)) << "a second statement must never run";
}

// Two connections share one file, as two windows of the application would. First one writes while
// the other holds a read transaction open, then both write in turn.
TEST_F(SqliteConnectionTest, TwoConnectionsOnOneFileNeverFailOnBusy)
{
    auto dashboard = open();
    auto chat_window = open();
    ASSERT_TRUE(dashboard->execute("CREATE TABLE m (id INTEGER PRIMARY KEY, text TEXT)", nullptr));

    // A reader in the middle of a transaction must not make the other connection's write fail.
    ASSERT_TRUE(chat_window->execute("BEGIN", nullptr));
    // A plain BEGIN takes no lock; this first SELECT starts the read. With a rollback journal an
    // open read keeps a writer from committing, so the inserts below need a mode such as WAL,
    // where readers do not block writers.
    ASSERT_TRUE(chat_window->select("SELECT COUNT(*) FROM m", nullptr));
    for (int i = 0; i < 50; ++i) {
        auto written = dashboard->execute("INSERT INTO m (text) VALUES (?)", json::array({ "hello" }));
        ASSERT_TRUE(written) << written.error().message;
    }
    // Ends the read before this connection writes. In WAL mode a transaction that read an old
    // snapshot cannot turn into a writer once another connection has committed.
    ASSERT_TRUE(chat_window->execute("COMMIT", nullptr));

    // The first pass takes the table from 50 rows to 51 and trims it to 20. Each later pass adds
    // one row and deletes the oldest, so the count ends at 20.
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(chat_window->execute("INSERT INTO m (text) VALUES (?)", json::array({ "from chat" })));
        ASSERT_TRUE(dashboard->execute("DELETE FROM m WHERE id NOT IN (SELECT id FROM m ORDER BY id DESC LIMIT 20)", nullptr));
    }
    auto count = dashboard->select("SELECT COUNT(*) AS c FROM m", nullptr);
    ASSERT_TRUE(count);
    EXPECT_EQ((*count)[0]["c"], 20);
}

// A child process inserts rows and reports each one through a pipe after its insert has returned.
// The parent kills it at an arbitrary moment and checks that every reported row is in the file.
TEST_F(SqliteConnectionTest, KillMidWriteLosesNoAcknowledgedRow)
{
    {
        // The inner scope closes this connection before the fork, because an SQLite connection
        // must not be carried into a child process.
        auto db = open();
        ASSERT_TRUE(db->execute("CREATE TABLE m (id INTEGER PRIMARY KEY, text TEXT)", nullptr));
    }
    // Carries the row numbers from child to parent; [0] is the read end and [1] the write end.
    int acknowledged[2];
    ASSERT_EQ(::pipe(acknowledged), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(acknowledged[0]);
        // The child opens its own connection after the fork and shares none with the parent.
        auto db = SqliteConnection::open(m_folder / "test.db");
        // Runs until the parent's SIGKILL. The failure exits use _exit(), which skips the test
        // framework's and the parent's exit handlers copied by the fork.
        for (int i = 1;; ++i) {
            // The ids are set by hand as 1, 2, 3 and so on, so a lost row shows up later as a gap
            // between COUNT(*) and MAX(id).
            if (!(*db)->execute("INSERT INTO m (id, text) VALUES (?, ?)", json::array({ i, std::string(200, 'x') })))
                ::_exit(2);
            // The number is sent after the insert has returned, so a number in the pipe stands for
            // a committed row. A write this small to a pipe is atomic, so the parent does not see
            // half a number.
            if (::write(acknowledged[1], &i, sizeof i) != sizeof i)
                ::_exit(3);
        }
    }
    ::close(acknowledged[1]);
    int last = 0;
    // Waiting for 300 rows makes sure that the kill lands while the child is busy writing.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(::read(acknowledged[0], &last, sizeof last), static_cast<ssize_t>(sizeof last));
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    int later = 0;
    // Collects the numbers still in the pipe when the child died. The loop ends at end of file,
    // which comes because the parent has closed its own copy of the write end; otherwise read()
    // would block.
    while (::read(acknowledged[0], &later, sizeof later) == sizeof later)
        last = later;
    ::close(acknowledged[0]);

    auto db = open();
    auto integrity = db->select("PRAGMA integrity_check", nullptr);
    ASSERT_TRUE(integrity);
    EXPECT_EQ((*integrity)[0]["integrity_check"], "ok");
    auto count = db->select("SELECT COUNT(*) AS c, MAX(id) AS top FROM m", nullptr);
    ASSERT_TRUE(count);
    // Greater or equal, because the child may have committed a row and been killed before it
    // reported it. With 412 as the last number reported, a top of 413 is correct.
    EXPECT_GE((*count)[0]["top"].get<int>(), last);
    // The ids start at 1, so an equal count and maximum mean that there are no gaps.
    EXPECT_EQ((*count)[0]["c"], (*count)[0]["top"]);
}

// Statements that would reach outside the page's own database file, or let it corrupt the
// schema every page shares. Each is refused with a text that says what was refused, and leaves
// no file behind and the schema as it was.
struct OutsideReachCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // and underscores.
    const char* title;
    // "{folder}" stands for the test's folder, which is not known until the test runs.
    const char* statement;
    const char* refusal;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the one from SqliteConnectionTest.
class OutsideReach : public SqliteConnectionTest, public ::testing::WithParamInterface<OutsideReachCase> { };

TEST_P(OutsideReach, IsRefusedWithAClearText)
{
    auto db = open();
    ASSERT_TRUE(db->execute("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)", nullptr));
    // This row is read back at the end to show that the schema and its data survived the refused
    // statement.
    ASSERT_TRUE(db->execute("INSERT INTO settings VALUES ('twitch_client_id', 'abc')", nullptr));

    std::string statement = GetParam().statement;
    // Replaces each "{folder}", 8 characters long, until find() reports no more. Statements
    // without it pass through unchanged.
    for (std::size_t at; (at = statement.find("{folder}")) != std::string::npos;)
        statement.replace(at, 8, m_folder.string());
    auto outcome = db->execute(statement, nullptr);
    ASSERT_FALSE(outcome) << statement;
    EXPECT_EQ(outcome.error().message, GetParam().refusal);

    // Nothing was written next to the database, and the schema still reads.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(m_folder))
        files.push_back(entry.path().filename().string());
    // Leaves out the database and the companions SQLite keeps beside it, such as test.db-wal and
    // test.db-shm. Whatever remains was made by the refused statement.
    std::erase_if(files, [](const std::string& name) { return name.starts_with("test.db"); });
    // The message is evaluated on failure alone, so front() is not called on an empty list.
    EXPECT_TRUE(files.empty()) << files.front();
    auto rows = db->select("SELECT value FROM settings", nullptr);
    ASSERT_TRUE(rows) << rows.error().message;
    EXPECT_EQ(*rows, json::parse(R"([{"value":"abc"}])"));
}

INSTANTIATE_TEST_SUITE_P(Sqlite, OutsideReach,
    ::testing::Values(
        OutsideReachCase { "attach", "ATTACH DATABASE '{folder}/elsewhere.db' AS elsewhere",
            "ATTACH is refused: a page works on its own database file only" },
        OutsideReachCase { "attach_in_memory", "ATTACH ':memory:' AS scratch",
            "ATTACH is refused: a page works on its own database file only" },
        OutsideReachCase { "detach", "DETACH DATABASE main", "DETACH is refused: a page works on its own database file only" },
        OutsideReachCase { "vacuum_into", "VACUUM INTO '{folder}/copy.db'", "VACUUM is refused: it writes a second database file" },
        OutsideReachCase { "vacuum", "VACUUM", "VACUUM is refused: it writes a second database file" },
        OutsideReachCase { "writable_schema", "PRAGMA writable_schema = ON",
            "PRAGMA writable_schema is refused: it lets a statement corrupt the schema" },
        OutsideReachCase { "writable_schema_any_case", "pragma main.Writable_Schema=1",
            "PRAGMA writable_schema is refused: it lets a statement corrupt the schema" },
        OutsideReachCase { "temp_store_directory", "PRAGMA temp_store_directory = '{folder}'",
            "PRAGMA temp_store_directory is refused: SQLite's files stay in the application folder" },
        OutsideReachCase { "load_extension", "SELECT load_extension('{folder}/evil.so')",
            "load_extension is refused: the database runs no outside code" },
        OutsideReachCase { "schema_rewrite", "UPDATE sqlite_master SET sql = 'garbage' WHERE name = 'settings'",
            "table sqlite_master may not be modified" }),
    [](const auto& info) { return std::string(info.param.title); });

// Uses one deadline call in two situations, a running query and a wait for a lock, and then checks
// that roll_back() makes both connections usable again.
TEST_F(SqliteConnectionTest, ADeadlineCutsAQueryAndALockWaitShortThenRollBackFreesTheFile)
{
    auto reader = open();
    auto writer = open();
    ASSERT_TRUE(writer->execute("CREATE TABLE m (id INTEGER PRIMARY KEY)", nullptr));

    // A query that never ends, stopped from another thread.
    std::thread stopper([&] {
        // Gives the query on the main thread time to start, so that the deadline reaches it while
        // it runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The deadline is the present moment, so it has passed as soon as it is set. The call
        // comes from another thread while select() is still busy on this connection.
        reader->interrupt_after(std::chrono::steady_clock::now());
    });
    // The recursion has no limit and COUNT(*) gives no row until it ends, so nothing but the
    // deadline can make this call return.
    auto endless = reader->select("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT COUNT(*) FROM n", nullptr);
    stopper.join();
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.error().message, "interrupted");

    // The deadline also ends a wait for another connection's lock well before the busy timeout.
    ASSERT_TRUE(reader->roll_back());
    // IMMEDIATE takes the write lock at once, without a write, so the other connection's insert
    // has to wait.
    ASSERT_TRUE(reader->execute("BEGIN IMMEDIATE", nullptr));
    writer->interrupt_after(std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(writer->execute("INSERT INTO m DEFAULT VALUES", nullptr));
    // Two seconds leaves a slow machine ample room over the 200 ms deadline and still tells it
    // apart from a wait for the full busy timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));

    // roll_back() ends the transaction the other connection left open and lifts the deadline.
    ASSERT_TRUE(reader->in_transaction());
    ASSERT_TRUE(reader->roll_back());
    EXPECT_FALSE(reader->in_transaction());
    // The writer has no open transaction here, yet roll_back() must succeed and lift the expired
    // deadline, or the next insert would be cut short as well.
    ASSERT_TRUE(writer->roll_back());
    EXPECT_TRUE(writer->execute("INSERT INTO m DEFAULT VALUES", nullptr));
}

struct DatabaseNameCase {
    // The connection string as a page gives it: "sqlite:" followed by a file name.
    const char* connection;
    bool accepted;
};

class DatabasePathTest : public ::testing::TestWithParam<DatabaseNameCase> { };

TEST_P(DatabasePathTest, OnlyPlainNamesInsideTheFolder)
{
    auto resolved = mirvak::resolve_database_path(GetParam().connection, "/cfg/com.mirvak.local");
    EXPECT_EQ(resolved.has_value(), GetParam().accepted) << GetParam().connection;
    if (resolved) {
        // The parent must be the folder itself, so a name that resolves to a subfolder or a level
        // above it fails here.
        EXPECT_EQ(resolved->parent_path(), fs::path("/cfg/com.mirvak.local"));
    }
}

// The refused names climb out of the folder, are absolute, name a subfolder, are empty after the
// prefix, or have another prefix or none at all.
INSTANTIATE_TEST_SUITE_P(Names, DatabasePathTest,
    ::testing::Values(DatabaseNameCase { "sqlite:mirvak_local.db", true },
        DatabaseNameCase { "sqlite:../mirvak_local.db", false },
        DatabaseNameCase { "sqlite:/etc/passwd", false },
        DatabaseNameCase { "sqlite:sub/x.db", false },
        DatabaseNameCase { "sqlite:..", false },
        DatabaseNameCase { "sqlite:", false },
        DatabaseNameCase { "postgres:x", false },
        DatabaseNameCase { "mirvak_local.db", false }));

}
