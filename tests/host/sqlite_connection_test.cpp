// The SQLite layer behind the pages' SQL commands, against real database files.

#include "plugins/sqlite_connection.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using mirvak::SqliteConnection;
using nlohmann::json;

namespace {

class SqliteConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() / ("mirvak-sqlite-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::unique_ptr<SqliteConnection> open()
    {
        auto connection = SqliteConnection::open(m_folder / "test.db");
        EXPECT_TRUE(connection.has_value()) << (connection ? "" : connection.error().message);
        return std::move(*connection);
    }

    fs::path m_folder;
};

TEST_F(SqliteConnectionTest, BindsValuesAndAnswersRowsAsJson)
{
    auto db = open();
    ASSERT_TRUE(db->execute("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, n INTEGER, r REAL, flag INTEGER, doc TEXT)", nullptr));
    auto inserted = db->execute("INSERT INTO t (name, n, r, flag, doc) VALUES (?, ?, ?, ?, ?)",
        json::array({ "Robert'); DROP TABLE t;--", 42, 1.5, true, json { { "a", 1 } } }));
    ASSERT_TRUE(inserted) << inserted.error().message;
    EXPECT_EQ(inserted->rows_affected, 1);
    EXPECT_EQ(inserted->last_insert_id, 1);

    auto rows = db->select("SELECT name, n, r, flag, doc, NULL AS absent FROM t WHERE id = ?", json::array({ 1 }));
    ASSERT_TRUE(rows) << rows.error().message;
    ASSERT_EQ(rows->size(), 1u);
    const auto& row = (*rows)[0];
    EXPECT_EQ(row["name"], "Robert'); DROP TABLE t;--");
    EXPECT_EQ(row["n"], 42);
    EXPECT_EQ(row["r"], 1.5);
    EXPECT_EQ(row["flag"], 1);
    EXPECT_EQ(row["doc"], R"({"a":1})");
    EXPECT_TRUE(row["absent"].is_null());
}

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

    auto chained = db->execute("DELETE FROM k; DROP TABLE k", nullptr);
    ASSERT_FALSE(chained);
    EXPECT_TRUE(db->select("SELECT * FROM k", nullptr)) << "a second statement must never run";
}

TEST_F(SqliteConnectionTest, TwoConnectionsOnOneFileNeverFailOnBusy)
{
    auto dashboard = open();
    auto chat_window = open();
    ASSERT_TRUE(dashboard->execute("CREATE TABLE m (id INTEGER PRIMARY KEY, text TEXT)", nullptr));

    // A reader in the middle of a transaction must not make the other connection's write fail.
    ASSERT_TRUE(chat_window->execute("BEGIN", nullptr));
    ASSERT_TRUE(chat_window->select("SELECT COUNT(*) FROM m", nullptr));
    for (int i = 0; i < 50; ++i) {
        auto written = dashboard->execute("INSERT INTO m (text) VALUES (?)", json::array({ "hello" }));
        ASSERT_TRUE(written) << written.error().message;
    }
    ASSERT_TRUE(chat_window->execute("COMMIT", nullptr));

    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(chat_window->execute("INSERT INTO m (text) VALUES (?)", json::array({ "from chat" })));
        ASSERT_TRUE(dashboard->execute("DELETE FROM m WHERE id NOT IN (SELECT id FROM m ORDER BY id DESC LIMIT 20)", nullptr));
    }
    auto count = dashboard->select("SELECT COUNT(*) AS c FROM m", nullptr);
    ASSERT_TRUE(count);
    EXPECT_EQ((*count)[0]["c"], 20);
}

TEST_F(SqliteConnectionTest, KillMidWriteLosesNoAcknowledgedRow)
{
    {
        auto db = open();
        ASSERT_TRUE(db->execute("CREATE TABLE m (id INTEGER PRIMARY KEY, text TEXT)", nullptr));
    }
    int acknowledged[2];
    ASSERT_EQ(::pipe(acknowledged), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(acknowledged[0]);
        auto db = SqliteConnection::open(m_folder / "test.db");
        for (int i = 1;; ++i) {
            if (!(*db)->execute("INSERT INTO m (id, text) VALUES (?, ?)", json::array({ i, std::string(200, 'x') })))
                ::_exit(2);
            if (::write(acknowledged[1], &i, sizeof i) != sizeof i)
                ::_exit(3);
        }
    }
    ::close(acknowledged[1]);
    int last = 0;
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(::read(acknowledged[0], &last, sizeof last), static_cast<ssize_t>(sizeof last));
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    int later = 0;
    while (::read(acknowledged[0], &later, sizeof later) == sizeof later)
        last = later;
    ::close(acknowledged[0]);

    auto db = open();
    auto integrity = db->select("PRAGMA integrity_check", nullptr);
    ASSERT_TRUE(integrity);
    EXPECT_EQ((*integrity)[0]["integrity_check"], "ok");
    auto count = db->select("SELECT COUNT(*) AS c, MAX(id) AS top FROM m", nullptr);
    ASSERT_TRUE(count);
    EXPECT_GE((*count)[0]["top"].get<int>(), last);
    EXPECT_EQ((*count)[0]["c"], (*count)[0]["top"]);
}

struct DatabaseNameCase {
    const char* connection;
    bool accepted;
};

class DatabasePathTest : public ::testing::TestWithParam<DatabaseNameCase> { };

TEST_P(DatabasePathTest, OnlyPlainNamesInsideTheFolder)
{
    auto resolved = mirvak::resolve_database_path(GetParam().connection, "/cfg/com.mirvak.local");
    EXPECT_EQ(resolved.has_value(), GetParam().accepted) << GetParam().connection;
    if (resolved) {
        EXPECT_EQ(resolved->parent_path(), fs::path("/cfg/com.mirvak.local"));
    }
}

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
