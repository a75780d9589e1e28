// The pages' database and credential commands through the real dispatcher: SQL against real
// files in a private folder, the credential commands against an in-memory store.

#include "app/app_config.h"
#include "app/event_bus.h"
#include "host_test_support.h"
#include "plugins/all_plugins.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>

namespace mirvak {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::call_and_wait;
using testing::error_of;

// Registers the full set of plugins against a private folder and an in-memory credential store.
// Commands go through the dispatcher with a window label, which is how the tests play two pages at
// once.
class DataCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's files.
        m_folder = fs::temp_directory_path() / ("mirvak-data-" + std::to_string(::getpid()));
        // Clears what an earlier run with the same process id may have left. The folder is not
        // created again here, so the first sql.load has to do that.
        fs::remove_all(m_folder);
        // The context starts with empty paths, so the folder has to be set before a command opens
        // a database.
        m_context.paths.config_dir = m_folder / "config" / "com.mirvak.local";
        m_context.credentials = &m_store;
        register_all_plugins(m_dispatcher, m_context);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    struct MemoryStore final : CredentialStore {
        void read(const std::string& key, ValueCallback done) override
        {
            // Only reads and writes obey failing; remove succeeds either way.
            if (failing)
                return done(fail("The credential store did not answer"));
            auto it = entries.find(key);
            done(it == entries.end() ? std::optional<std::string>() : std::optional(it->second));
        }
        void write(const std::string& key, const std::string& value, DoneCallback done) override
        {
            if (failing)
                return done(fail("The credential store did not answer"));
            entries[key] = value;
            done({});
        }
        void remove(const std::string& key, DoneCallback done) override
        {
            entries.erase(key);
            done({});
        }
        std::map<std::string, std::string> entries;
        bool failing { false };
    };

    // Built from top to bottom: the event bus needs the platform, and the context needs the three
    // objects above it. The dispatcher is destroyed before the context its commands were
    // registered with.
    AppConfig m_config = make_app_config();
    testing::FakePlatform m_platform;
    EventBus m_events { m_platform };
    MemoryStore m_store;
    PluginContext m_context { m_config, m_platform, m_events, AppPaths {} };
    Dispatcher m_dispatcher;
    fs::path m_folder;
};

TEST_F(DataCommandsTest, PagesShareOneFileThroughTheirOwnConnections)
{
    // The full text with its "sqlite:" prefix is the name that later commands must repeat to reach
    // the loaded database.
    const Json db = { { "db", "sqlite:mirvak_local.db" } };
    ASSERT_EQ(call_and_wait(m_dispatcher, "sql.load", db, "main").value(), "sqlite:mirvak_local.db");
    EXPECT_TRUE(fs::exists(m_context.paths.config_dir / "mirvak_local.db")) << "the folder is created when missing";
    // The same file is loaded a second time under another window label, which gives that page a
    // handle of its own.
    ASSERT_TRUE(call_and_wait(m_dispatcher, "sql.load", db, "chat-window"));

    ASSERT_TRUE(call_and_wait(m_dispatcher, "sql.execute",
        { { "db", "sqlite:mirvak_local.db" }, { "query", "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)" } }, "main"));
    auto written = call_and_wait(m_dispatcher, "sql.execute",
        { { "db", "sqlite:mirvak_local.db" }, { "query", "INSERT INTO settings (key, value) VALUES (?, ?)" }, { "values", { "twitch_client_id", "abc" } } },
        "chat-window");
    ASSERT_TRUE(written) << error_of(written);
    // The key column is text, so lastInsertId is SQLite's hidden row number, 1 for the first row.
    // The extra parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(*written, (Json { { "rowsAffected", 1 }, { "lastInsertId", 1 } }));

    // Written by "chat-window" and read by "main": both connections must be on the same file.
    auto rows = call_and_wait(m_dispatcher, "sql.select",
        { { "db", "sqlite:mirvak_local.db" }, { "query", "SELECT value FROM settings WHERE key = ?" }, { "values", { "twitch_client_id" } } }, "main");
    ASSERT_TRUE(rows) << error_of(rows);
    EXPECT_EQ(*rows, Json::parse(R"([{"value":"abc"}])"));

    // The first close returns true because a handle was open; the second returns false, which is
    // an answer and not an error.
    EXPECT_EQ(call_and_wait(m_dispatcher, "sql.close", db, "chat-window").value(), true);
    EXPECT_EQ(call_and_wait(m_dispatcher, "sql.close", db, "chat-window").value(), false);
    EXPECT_EQ(error_of(call_and_wait(m_dispatcher, "sql.select", { { "db", "sqlite:mirvak_local.db" }, { "query", "SELECT 1" } }, "chat-window")),
        "The database sqlite:mirvak_local.db is not loaded");
    EXPECT_TRUE(call_and_wait(m_dispatcher, "sql.select", { { "db", "sqlite:mirvak_local.db" }, { "query", "SELECT 1" } }, "main"))
        << "closing one page's handle leaves the other's open";
}

// One command that must fail, with its arguments and the exact text the page should get.
struct SqlRefusalCase {
    const char* name;
    const char* command;
    Json args;
    const char* error;
};

// The base fixture is already a test class, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class SqlRefusals : public DataCommandsTest, public ::testing::WithParamInterface<SqlRefusalCase> { };

TEST_P(SqlRefusals, AnswerWithAReadableText)
{
    // Loading the database first means that cases naming it fail for their own reason, while those
    // naming other.db really meet a database that is not loaded.
    ASSERT_TRUE(call_and_wait(m_dispatcher, "sql.load", { { "db", "sqlite:mirvak_local.db" } }));
    EXPECT_EQ(error_of(call_and_wait(m_dispatcher, GetParam().command, GetParam().args)), GetParam().error);
}

// Batch statements are counted from 0, so the second one, which has values but no query, is
// "Statement 1". "BatchNotLoaded" sends an empty list: even with nothing to run, the database must
// be loaded.
INSTANTIATE_TEST_SUITE_P(Sql, SqlRefusals,
    ::testing::Values(
        SqlRefusalCase { "PathOutsideTheFolder", "sql.load", { { "db", "sqlite:../../evil.db" } },
            "A database is named by a plain file name inside the application folder" },
        SqlRefusalCase { "MissingQuery", "sql.select", { { "db", "sqlite:mirvak_local.db" } },
            "Command sql.select needs the text argument 'query'" },
        SqlRefusalCase { "SqliteError", "sql.select", { { "db", "sqlite:mirvak_local.db" }, { "query", "SELECT * FROM missing" } },
            "no such table: missing" },
        SqlRefusalCase { "NotLoaded", "sql.execute", { { "db", "sqlite:other.db" }, { "query", "SELECT 1" } },
            "The database sqlite:other.db is not loaded" },
        SqlRefusalCase { "BatchWithoutList", "sql.batch", { { "db", "sqlite:mirvak_local.db" }, { "statements", "INSERT" } },
            "Command sql.batch needs the list argument 'statements'" },
        SqlRefusalCase { "BatchStatementWithoutQuery", "sql.batch",
            { { "db", "sqlite:mirvak_local.db" }, { "statements", { { { "query", "SELECT 1" } }, { { "values", Json::array() } } } } },
            "Statement 1 of the batch needs the text 'query'" },
        SqlRefusalCase { "BatchNotLoaded", "sql.batch", { { "db", "sqlite:other.db" }, { "statements", Json::array() } },
            "The database sqlite:other.db is not loaded" }),
    [](const auto& info) { return std::string(info.param.name); });

// The chat store's save: insert the message and trim the channel to its newest rows, as one
// request.
TEST_F(DataCommandsTest, BatchRunsAllOrNothingInOneRequest)
{
    const std::string db = "sqlite:mirvak_local.db";
    ASSERT_TRUE(call_and_wait(m_dispatcher, "sql.load", { { "db", db } }));
    // The UNIQUE column gives the later batches a way to fail partway through, and the integer key
    // makes the row numbers predictable.
    ASSERT_TRUE(call_and_wait(m_dispatcher, "sql.execute", { { "db", db }, { "query", "CREATE TABLE m (id INTEGER PRIMARY KEY, text TEXT UNIQUE)" } }));

    // "a" gets id 1, "b" and "c" get 2 and 3. The last statement keeps the two highest ids, 3 and
    // 2, and so deletes only "a".
    auto saved = call_and_wait(m_dispatcher, "sql.batch",
        { { "db", db },
            { "statements",
                { { { "query", "INSERT INTO m (text) VALUES (?)" }, { "values", { "a" } } },
                    { { "query", "INSERT INTO m (text) VALUES (?), (?)" }, { "values", { "b", "c" } } },
                    { { "query", "DELETE FROM m WHERE id NOT IN (SELECT id FROM m ORDER BY id DESC LIMIT 2)" } } } } });
    ASSERT_TRUE(saved) << error_of(saved);
    // One result per statement, in order. The delete reports lastInsertId 3 because SQLite keeps
    // that number from the last insert; a delete does not change it.
    EXPECT_EQ(*saved, Json::parse(R"([{"rowsAffected":1,"lastInsertId":1},{"rowsAffected":2,"lastInsertId":3},{"rowsAffected":1,"lastInsertId":3}])"));

    // The third statement fails: the first two must not stay behind.
    auto refused = call_and_wait(m_dispatcher, "sql.batch",
        { { "db", db },
            { "statements",
                { { { "query", "INSERT INTO m (text) VALUES (?)" }, { "values", { "d" } } },
                    { { "query", "DELETE FROM m WHERE text = ?" }, { "values", { "b" } } },
                    { { "query", "INSERT INTO m (text) VALUES (?)" }, { "values", { "c" } } } } } });
    // "c" is already in the table from the first batch. The failing statement is the third,
    // numbered 2, and SQLite's own text comes before the position.
    EXPECT_EQ(error_of(refused), "UNIQUE constraint failed: m.text (statement 2 of the batch)");

    // A batch may not end the transaction it runs in.
    auto committing = call_and_wait(m_dispatcher, "sql.batch",
        { { "db", db },
            { "statements",
                { { { "query", "INSERT INTO m (text) VALUES (?)" }, { "values", { "e" } } }, { { "query", "COMMIT" } },
                    { { "query", "INSERT INTO m (text) VALUES (?)" }, { "values", { "b" } } } } } });
    // If COMMIT were let through, "e" would be stored for good before the duplicate "b" failed,
    // and the batch would be left half done.
    EXPECT_EQ(error_of(committing),
        "A batch is one transaction of its own: BEGIN, COMMIT, ROLLBACK and savepoints cannot be part of it (statement 1 of the batch)");

    // Exactly the rows from before the two refused batches: "d" and "e" are absent, and "b", which
    // the first of them had deleted, is back.
    auto rows = call_and_wait(m_dispatcher, "sql.select", { { "db", db }, { "query", "SELECT text FROM m ORDER BY id" } });
    EXPECT_EQ(rows.value(), Json::parse(R"([{"text":"b"},{"text":"c"}])"));

    // Inside a transaction the page opened itself, a failed batch undoes only its own part and
    // leaves the page's transaction open for the page to end.
    ASSERT_TRUE(call_and_wait(m_dispatcher, "sql.execute", { { "db", db }, { "query", "BEGIN" } }));
    ASSERT_TRUE(call_and_wait(m_dispatcher, "sql.execute", { { "db", db }, { "query", "INSERT INTO m (text) VALUES ('page')" } }));
    // "x" goes in, then "page" collides with the row the page has just inserted. Undoing the batch
    // must take out "x" and keep the page's own uncommitted row.
    EXPECT_FALSE(call_and_wait(m_dispatcher, "sql.batch",
        { { "db", db }, { "statements", { { { "query", "INSERT INTO m (text) VALUES ('x')" } }, { { "query", "INSERT INTO m (text) VALUES ('page')" } } } } }));
    // A batch that succeeds inside the page's transaction adds its row without committing.
    ASSERT_TRUE(call_and_wait(m_dispatcher, "sql.batch", { { "db", db }, { "statements", { { { "query", "INSERT INTO m (text) VALUES ('y')" } } } } }));
    // SQLite refuses COMMIT when no transaction is open, so success here shows that neither batch
    // ended the page's transaction.
    ASSERT_TRUE(call_and_wait(m_dispatcher, "sql.execute", { { "db", db }, { "query", "COMMIT" } }));
    rows = call_and_wait(m_dispatcher, "sql.select", { { "db", db }, { "query", "SELECT text FROM m ORDER BY id" } });
    EXPECT_EQ(rows.value(), Json::parse(R"([{"text":"b"},{"text":"c"},{"text":"page"},{"text":"y"}])"));
}

// The statements run on the connection's own thread: the dispatching (main) thread never waits
// for SQLite, yet one page's statements keep their order.
class SqlThreadsTest : public DataCommandsTest {
protected:
    void SetUp() override
    {
        // Must come first: it sets the folder and registers the commands used below.
        DataCommandsTest::SetUp();
        // Each window loads the database for itself, so the two labels can hold locks against each
        // other like two open pages.
        for (const char* window : { "main", "chat-window" })
            ASSERT_TRUE(call_and_wait(m_dispatcher, "sql.load", { { "db", m_db } }, window));
        ASSERT_TRUE(execute("main", "CREATE TABLE m (id INTEGER PRIMARY KEY, text TEXT)"));
    }

    // Runs one statement and waits for its answer; the tests that need an answer still pending use
    // send instead.
    Result<Json> execute(const std::string& window, const std::string& query)
    {
        return call_and_wait(m_dispatcher, "sql.execute", { { "db", m_db }, { "query", query } }, window);
    }

    // Dispatches and measures how long the dispatching thread was held.
    std::shared_future<Result<Json>> send(const std::string& window, const char* command, Json args, std::chrono::milliseconds& held)
    {
        // args is taken by value, so the database name can be added without touching the caller's
        // object.
        args["db"] = m_db;
        const auto before = std::chrono::steady_clock::now();
        auto answer = testing::dispatch_async(m_dispatcher, command, args, window);
        // Measured as soon as the dispatch returns, before anyone waits on the answer, so the time
        // covers only what the calling thread spent.
        held = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
        return answer;
    }

    void window_destroyed(const std::string& label)
    {
        // Emitted straight on the event bus, as the host does it, and not through the event.emit
        // command that pages have.
        m_events.emit(std::string(EventBus::window_destroyed), { { "label", label } });
    }

    const std::string m_db = "sqlite:mirvak_local.db";
};

TEST_F(SqlThreadsTest, ABusyDatabaseNeverHoldsTheDispatchingThread)
{
    // IMMEDIATE takes SQLite's write lock at once; a plain BEGIN would wait until the first write
    // to take it.
    ASSERT_TRUE(execute("chat-window", "BEGIN IMMEDIATE"));
    std::chrono::milliseconds held {};
    auto waiting = send("main", "sql.execute", { { "query", "INSERT INTO m (text) VALUES ('dashboard')" } }, held);
    EXPECT_LT(held.count(), 100) << "the dispatcher waited for the other page's lock";
    // Still pending after 300 ms, so the write is waiting for the lock and has not been answered
    // with a "database is locked" error.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "the write waits for the lock";

    // The other page still gets its answers meanwhile, and once it commits the write lands.
    EXPECT_TRUE(execute("chat-window", "INSERT INTO m (text) VALUES ('chat')"));
    // Releases the write lock, which lets the waiting insert go ahead.
    ASSERT_TRUE(execute("chat-window", "COMMIT"));
    auto written = testing::answer_within(waiting);
    ASSERT_TRUE(written) << error_of(written);
    // The chat row was committed first and took id 1, so the insert that was sent earlier but had
    // to wait gets id 2.
    EXPECT_EQ(written->at("lastInsertId"), 2);
}

TEST_F(SqlThreadsTest, OnePagesStatementsRunInTheOrderSent)
{
    std::vector<std::shared_future<Result<Json>>> answers;
    std::chrono::milliseconds held {};
    // All 200 inserts are sent without waiting for an answer, so they can pile up behind one
    // another. held is overwritten each time and not checked here.
    for (int i = 0; i < 200; ++i) {
        answers.push_back(send("main", "sql.execute",
            { { "query", "INSERT INTO m (id, text) VALUES (?, ?)" }, { "values", { i + 1, "n" + std::to_string(i) } } }, held));
    }
    // Sent last, so it counts all 200 rows only if every insert ahead of it has already run.
    answers.push_back(send("main", "sql.select", { { "query", "SELECT COUNT(*) AS c, MAX(id) AS top FROM m" } }, held));
    // Each answer must carry the id of its own statement, i + 1, so results cannot be swapped
    // between requests either.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(testing::answer_within(answers[static_cast<std::size_t>(i)]).value().at("lastInsertId"), i + 1);
    EXPECT_EQ(testing::answer_within(answers.back()).value(), Json::parse(R"([{"c":200,"top":200}])"));
}

TEST_F(SqlThreadsTest, AClosedWindowsOpenTransactionNoLongerBlocksTheOthers)
{
    ASSERT_TRUE(execute("chat-window", "BEGIN"));
    // A plain BEGIN holds no write lock yet; this insert takes it, and it is what would block the
    // dashboard's write.
    ASSERT_TRUE(execute("chat-window", "INSERT INTO m (text) VALUES ('never committed')"));
    // Stands in for the user closing the window with its transaction still open.
    window_destroyed("chat-window");

    const auto before = std::chrono::steady_clock::now();
    auto written = execute("main", "INSERT INTO m (text) VALUES ('dashboard')");
    ASSERT_TRUE(written) << error_of(written);
    // An upper limit on the time: a write that had to sit out a wait for the lock would show up as
    // a long delay or an error.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2)) << "the dashboard waited for the closed window's lock";
    // Only the dashboard's row is there, so the closed window's insert was rolled back and not
    // committed.
    EXPECT_EQ(call_and_wait(m_dispatcher, "sql.select", { { "db", m_db }, { "query", "SELECT text FROM m" } }).value(),
        Json::parse(R"([{"text":"dashboard"}])"));
    // The label alone is not enough after the window has gone; its database would have to be
    // loaded again.
    EXPECT_EQ(error_of(execute("chat-window", "SELECT 1")), "The database sqlite:mirvak_local.db is not loaded");
}

TEST_F(SqlThreadsTest, APageCannotPoseAsTheHostToCloseAnotherWindowsDatabase)
{
    // "chat-window" sends an event with the host's name and the label "main" in its payload. The
    // command itself succeeds, so the test is about what the event must not cause.
    ASSERT_TRUE(call_and_wait(m_dispatcher, "event.emit",
        { { "event", std::string(EventBus::window_destroyed) }, { "payload", { { "label", "main" } } } }, "chat-window"));
    // Would fail with "is not loaded" if the page's event had closed the database of "main".
    EXPECT_TRUE(execute("main", "SELECT 1"));
}

TEST_F(SqlThreadsTest, AQueryThatNeverEndsHoldsUpOnlyItsOwnWindowUntilTheWindowGoes)
{
    std::chrono::milliseconds held {};
    // The recursion has no end condition, so the count never finishes. It reads no table, so what
    // is tested is whether the busy thread holds up others, not a lock on the file.
    auto endless = send("chat-window", "sql.select",
        { { "query", "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT COUNT(*) FROM n" } }, held);
    EXPECT_LT(held.count(), 100);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(execute("main", "INSERT INTO m (text) VALUES ('dashboard')"));
    // The other window's insert is answered within a second while the endless query is still
    // running on its own connection.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    // Waiting for 0 ms only looks at the state: the query must still be unanswered here, or the
    // interruption below would prove nothing.
    EXPECT_EQ(endless.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    // Closing the window cuts the query short (after the grace a leftover write would get).
    window_destroyed("chat-window");
    // "interrupted" is SQLite's text for a statement stopped from outside. The page's request
    // still gets an answer, and the ten seconds leave room for the grace period.
    EXPECT_EQ(error_of(testing::answer_within(endless, std::chrono::seconds(10))), "interrupted");
}

TEST_F(DataCommandsTest, CredentialsRoundTripAndEmptyValueRemoves)
{
    EXPECT_TRUE(call(m_dispatcher, "credentials.get", { { "key", "twitch_access_token" } }).value().is_null());
    // Set by "chat-window" and read below without that label: credentials are shared by the pages,
    // unlike database handles.
    ASSERT_TRUE(call(m_dispatcher, "credentials.set", { { "key", "twitch_access_token" }, { "value", "canary-token-123" } }, "chat-window"));
    EXPECT_EQ(call(m_dispatcher, "credentials.get", { { "key", "twitch_access_token" } }).value(), "canary-token-123");
    // An empty value is the same as deleting the key.
    ASSERT_TRUE(call(m_dispatcher, "credentials.set", { { "key", "twitch_access_token" }, { "value", "" } }));
    // Looks into the store itself, because a stored empty string would be a different state from
    // no entry at all.
    EXPECT_FALSE(m_store.entries.contains("twitch_access_token"));
    ASSERT_TRUE(call(m_dispatcher, "credentials.set", { { "key", "twitch_refresh_token" }, { "value", "r" } }));
    ASSERT_TRUE(call(m_dispatcher, "credentials.delete", { { "key", "twitch_refresh_token" } }));
    EXPECT_TRUE(m_store.entries.empty());
}

TEST_F(DataCommandsTest, CredentialErrorsNeverCarryTheValue)
{
    m_store.failing = true;
    auto refused = call(m_dispatcher, "credentials.set", { { "key", "twitch_client_secret" }, { "value", "canary-secret-XYZ" } });
    ASSERT_FALSE(refused);
    // The whole text is compared, so the value cannot appear anywhere in it.
    EXPECT_EQ(refused.error().message, "The credential store did not answer");

    // The key is malformed and contains the marker too, so a message that quoted either the key or
    // the value would be caught by the search for "canary".
    auto bad_key = call(m_dispatcher, "credentials.set", { { "key", "canary-secret-XYZ value" }, { "value", "canary-secret-XYZ" } });
    ASSERT_FALSE(bad_key);
    EXPECT_EQ(bad_key.error().message.find("canary"), std::string::npos);
    // The store is still set to fail, yet the answer is about the argument: a value that is not
    // text is refused before the store is asked. The number is not repeated in the message.
    auto not_text = call(m_dispatcher, "credentials.set", { { "key", "twitch_client_secret" }, { "value", 12345 } });
    EXPECT_EQ(error_of(not_text), "Command credentials.set needs the text argument 'value'");
}

}
}
