// The pages' database and credential commands through the real dispatcher: SQL against real
// files in a private folder, the credential commands against an in-memory store.

#include "app/app_config.h"
#include "app/event_bus.h"
#include "host_test_support.h"
#include "plugins/plugins.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace mirvak {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::error_of;

class DataCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() / ("mirvak-data-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        m_context.paths.config_dir = m_folder / "config" / "com.mirvak.local";
        m_context.credentials = &m_store;
        register_plugins(m_dispatcher, m_context);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    struct MemoryStore final : CredentialStore {
        void read(const std::string& key, ValueCallback done) override
        {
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

    AppConfig m_config = make_app_config();
    testing::FakePlatform m_platform;
    EventBus m_events { m_platform };
    MemoryStore m_store;
    PluginContext m_context { m_config, m_platform, m_events, AppPaths {} };
    Dispatcher m_dispatcher { PermissionSet(m_config.permissions) };
    fs::path m_folder;
};

TEST_F(DataCommandsTest, PagesShareOneFileThroughTheirOwnConnections)
{
    const Json db = { { "db", "sqlite:mirvak_local.db" } };
    ASSERT_EQ(call(m_dispatcher, "sql.load", db, "main").value(), "sqlite:mirvak_local.db");
    EXPECT_TRUE(fs::exists(m_context.paths.config_dir / "mirvak_local.db")) << "the folder is created when missing";
    ASSERT_TRUE(call(m_dispatcher, "sql.load", db, "chat-window"));

    ASSERT_TRUE(call(m_dispatcher, "sql.execute",
        { { "db", "sqlite:mirvak_local.db" }, { "query", "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)" } }, "main"));
    auto written = call(m_dispatcher, "sql.execute",
        { { "db", "sqlite:mirvak_local.db" }, { "query", "INSERT INTO settings (key, value) VALUES (?, ?)" }, { "values", { "twitch_client_id", "abc" } } },
        "chat-window");
    ASSERT_TRUE(written) << error_of(written);
    EXPECT_EQ(*written, (Json { { "rowsAffected", 1 }, { "lastInsertId", 1 } }));

    auto rows = call(m_dispatcher, "sql.select",
        { { "db", "sqlite:mirvak_local.db" }, { "query", "SELECT value FROM settings WHERE key = ?" }, { "values", { "twitch_client_id" } } }, "main");
    ASSERT_TRUE(rows) << error_of(rows);
    EXPECT_EQ(*rows, Json::parse(R"([{"value":"abc"}])"));

    EXPECT_EQ(call(m_dispatcher, "sql.close", db, "chat-window").value(), true);
    EXPECT_EQ(error_of(call(m_dispatcher, "sql.select", { { "db", "sqlite:mirvak_local.db" }, { "query", "SELECT 1" } }, "chat-window")),
        "The database sqlite:mirvak_local.db is not loaded");
    EXPECT_TRUE(call(m_dispatcher, "sql.select", { { "db", "sqlite:mirvak_local.db" }, { "query", "SELECT 1" } }, "main"))
        << "closing one page's handle leaves the other's open";
}

struct SqlRefusalCase {
    const char* name;
    const char* command;
    Json args;
    const char* error;
};

class SqlRefusals : public DataCommandsTest, public ::testing::WithParamInterface<SqlRefusalCase> { };

TEST_P(SqlRefusals, AnswerWithAReadableText)
{
    ASSERT_TRUE(call(m_dispatcher, "sql.load", { { "db", "sqlite:mirvak_local.db" } }));
    EXPECT_EQ(error_of(call(m_dispatcher, GetParam().command, GetParam().args)), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Sql, SqlRefusals,
    ::testing::Values(
        SqlRefusalCase { "PathOutsideTheFolder", "sql.load", { { "db", "sqlite:../../evil.db" } },
            "A database is named by a plain file name inside the application folder" },
        SqlRefusalCase { "MissingQuery", "sql.select", { { "db", "sqlite:mirvak_local.db" } },
            "Command sql.select needs the text argument 'query'" },
        SqlRefusalCase { "SqliteError", "sql.select", { { "db", "sqlite:mirvak_local.db" }, { "query", "SELECT * FROM missing" } },
            "no such table: missing" },
        SqlRefusalCase { "NotLoaded", "sql.execute", { { "db", "sqlite:other.db" }, { "query", "SELECT 1" } },
            "The database sqlite:other.db is not loaded" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataCommandsTest, CredentialsRoundTripAndEmptyValueRemoves)
{
    EXPECT_TRUE(call(m_dispatcher, "credentials.get", { { "key", "twitch_access_token" } }).value().is_null());
    ASSERT_TRUE(call(m_dispatcher, "credentials.set", { { "key", "twitch_access_token" }, { "value", "canary-token-123" } }, "chat-window"));
    EXPECT_EQ(call(m_dispatcher, "credentials.get", { { "key", "twitch_access_token" } }).value(), "canary-token-123");
    ASSERT_TRUE(call(m_dispatcher, "credentials.set", { { "key", "twitch_access_token" }, { "value", "" } }));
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
    EXPECT_EQ(refused.error().message, "The credential store did not answer");

    auto bad_key = call(m_dispatcher, "credentials.set", { { "key", "canary-secret-XYZ value" }, { "value", "canary-secret-XYZ" } });
    ASSERT_FALSE(bad_key);
    EXPECT_EQ(bad_key.error().message.find("canary"), std::string::npos);
    auto not_text = call(m_dispatcher, "credentials.set", { { "key", "twitch_client_secret" }, { "value", 12345 } });
    EXPECT_EQ(error_of(not_text), "Command credentials.set needs the text argument 'value'");
}

}
}
