/*
 * Brings a database up to the newest table layout and reloads the official schemes. migrate_schema
 * reads the highest recorded version, then applies the later migrations in order, each in a
 * transaction that also records its number. seed_official_schemes replaces a table that migration
 * 1 creates, so it has to run after migrate_schema. On PostgreSQL both take the same advisory lock
 * key, which keeps instances from doing this work at the same time.
 */
#include "storage/schema.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace mirvak::service {

namespace {

// One step of the schema's history. Versions must ascend through the list, because migrate_schema
// skips any number not above the last one applied. The statements are views, so they must point at
// text that outlives the list, as string literals do.
struct Migration {
    int version;
    std::vector<std::string_view> statements;
};

// "{serial}" stands for the dialect's self-numbering key column; it is the only part that
// differs between the two databases. Times are Unix seconds written by the service itself.
const std::vector<Migration>& migrations()
{
    // Built on first use rather than at namespace scope, where a failed allocation could not be caught.
    static const std::vector<Migration> list = {
        { 1,
            {
                R"(CREATE TABLE accounts (
                user_id TEXT PRIMARY KEY,
                app_mode TEXT NOT NULL DEFAULT 'streamer',
                target_broadcaster_id TEXT NOT NULL DEFAULT '',
                target_channel_name TEXT NOT NULL DEFAULT '',
                mode_changed_at BIGINT NOT NULL DEFAULT 0))",
                R"(CREATE TABLE raid_targets (
                user_id TEXT NOT NULL,
                target_channel_name TEXT NOT NULL,
                target_user_id TEXT NOT NULL,
                display_name TEXT NOT NULL,
                profile_image_url TEXT NOT NULL,
                added_at BIGINT NOT NULL,
                PRIMARY KEY (user_id, target_channel_name)))",
                R"(CREATE TABLE viewer_channels (
                user_id TEXT NOT NULL,
                channel_login TEXT NOT NULL,
                channel_id TEXT NOT NULL,
                added_at BIGINT NOT NULL,
                PRIMARY KEY (user_id, channel_login)))",
                R"(CREATE TABLE installations (
                installation_hash TEXT NOT NULL,
                user_id TEXT NOT NULL,
                client_type TEXT NOT NULL,
                broadcaster_id TEXT NOT NULL,
                broadcaster_name TEXT NOT NULL,
                first_seen BIGINT NOT NULL,
                last_seen BIGINT NOT NULL,
                PRIMARY KEY (installation_hash, user_id)))",
                R"(CREATE TABLE announcements (
                id {serial},
                title TEXT NOT NULL,
                body TEXT NOT NULL,
                channel_id TEXT NOT NULL DEFAULT '',
                created_at BIGINT NOT NULL,
                retired_at BIGINT NOT NULL DEFAULT 0))",
                R"(CREATE TABLE announcement_dismissals (
                user_id TEXT NOT NULL,
                announcement_id BIGINT NOT NULL,
                dismissed_at BIGINT NOT NULL,
                PRIMARY KEY (user_id, announcement_id)))",
                R"(CREATE TABLE service_settings (
                name TEXT PRIMARY KEY,
                value TEXT NOT NULL))",
                R"(CREATE TABLE feedback (
                id {serial},
                user_id TEXT NOT NULL,
                broadcaster_name TEXT NOT NULL,
                feedback_type TEXT NOT NULL,
                message TEXT NOT NULL,
                app_version TEXT NOT NULL,
                os_platform TEXT NOT NULL,
                log_excerpt TEXT NOT NULL,
                created_at BIGINT NOT NULL))",
                R"(CREATE TABLE tts_voices (
                user_id TEXT NOT NULL,
                channel_id TEXT NOT NULL,
                voice_id TEXT NOT NULL,
                PRIMARY KEY (user_id, channel_id)))",
                R"(CREATE TABLE official_schemes (
                id TEXT PRIMARY KEY,
                position INTEGER NOT NULL,
                scheme TEXT NOT NULL))",
                R"(CREATE TABLE personal_schemes (
                id {serial},
                user_id TEXT NOT NULL,
                scheme TEXT NOT NULL,
                updated_at BIGINT NOT NULL))",
                "CREATE INDEX personal_schemes_by_user ON personal_schemes (user_id)",
            } },
        // Feedback sent before connecting to Twitch has no user; it is limited per client address.
        { 2,
            {
                "ALTER TABLE feedback ADD COLUMN client_address TEXT NOT NULL DEFAULT ''",
                "CREATE INDEX feedback_by_address ON feedback (client_address, created_at)",
            } },
    };
    // Extend the schema by appending a higher version. Editing a migration has no effect on a
    // database that has already recorded its number, so such a database would differ from a fresh
    // one.
    return list;
}

// Turns "id {serial}," into "id BIGSERIAL PRIMARY KEY," on PostgreSQL. A statement without the
// marker comes back unchanged.
std::string for_dialect(std::string_view statement, Dialect dialect)
{
    std::string text(statement);
    const auto serial = dialect == Dialect::Sqlite ? "INTEGER PRIMARY KEY AUTOINCREMENT" : "BIGSERIAL PRIMARY KEY";
    // The 8 is the length of "{serial}". Searching from the start again still ends, because
    // neither replacement contains the marker.
    for (auto at = text.find("{serial}"); at != std::string::npos; at = text.find("{serial}"))
        text.replace(at, 8, serial);
    return text;
}

std::int64_t now_seconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}

// An arbitrary constant shared by every instance of this service: instances that start together
// on one PostgreSQL database take turns at changing the schema and its seeded rows.
constexpr std::int64_t migration_lock_key = 0x6d69727661;

// Returns the version the database ends at. A fresh database starts from 0 and runs migrations 1
// and 2; one at version 1 runs just 2; one at 2 runs none and still returns 2.
Result<int> migrate_schema(Connection& connection)
{
    if (connection.dialect() == Dialect::Postgres) {
        MIRVAK_TRY(connection.run("SELECT pg_advisory_lock($1::bigint)", { migration_lock_key }));
    }
    // The advisory lock belongs to the session, not to a transaction, so commits do not release
    // it. Every return after it is taken must call this, or the connection would hold the lock for
    // as long as it stays open and block other instances.
    auto unlock = [&] {
        if (connection.dialect() == Dialect::Postgres)
            (void)connection.run("SELECT pg_advisory_unlock($1::bigint)", { migration_lock_key });
    };

    auto created = connection.run(
        "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)");
    // Checked by hand rather than with MIRVAK_TRY, whose early return would leave the lock held.
    if (!created) {
        unlock();
        return std::unexpected(created.error());
    }
    auto current = connection.run("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
    if (!current) {
        unlock();
        return std::unexpected(current.error());
    }
    // An aggregate without GROUP BY yields exactly one row even on an empty table, so row 0
    // exists; COALESCE turns the NULL maximum into 0.
    int version = static_cast<int>(current->rows.at(0).integer(0));

    for (const auto& migration : migrations()) {
        if (migration.version <= version)
            continue;
        // Both databases can roll back table changes, so a migration that fails halfway leaves
        // none of its tables behind. Earlier ones stay committed, and the next start resumes at
        // the failed one.
        auto applied = in_transaction(connection, [&]() -> Result<void> {
            for (auto statement : migration.statements) {
                MIRVAK_TRY(connection.run(for_dialect(statement, connection.dialect())));
            }
            // Recorded in the same transaction as the changes, so a version number is present
            // exactly when its statements took effect.
            MIRVAK_TRY(connection.run("INSERT INTO schema_migrations (version, applied_at) VALUES ($1, $2)",
                { std::int64_t(migration.version), now_seconds() }));
            return {};
        });
        if (!applied) {
            unlock();
            return fail("migration " + std::to_string(migration.version) + " failed: " + applied.error().message);
        }
        version = migration.version;
    }
    unlock();
    return version;
}

// Returns how many schemes were stored. An empty array is valid and leaves the table empty; a
// failure at any record rolls back to the previous set.
Result<std::size_t> seed_official_schemes(Connection& connection, std::string_view json_array)
{
    // With exceptions turned off, malformed text parses to a discarded value, which is not an
    // array. Such input is refused before the table is touched.
    const auto schemes = nlohmann::json::parse(json_array, nullptr, false);
    if (!schemes.is_array())
        return fail("the official schemes are not a JSON array");
    std::size_t count = 0;
    auto seeded = in_transaction(connection, [&]() -> Result<void> {
        // Without the lock, two instances starting together would each clear the table and then
        // insert the same ids, and the second would fail on the first one's rows. Released at
        // commit or rollback.
        if (connection.dialect() == Dialect::Postgres) {
            MIRVAK_TRY(connection.run("SELECT pg_advisory_xact_lock($1::bigint)", { migration_lock_key }));
        }
        // Until the commit, other connections go on seeing the old rows rather than an empty
        // table.
        MIRVAK_TRY(connection.run("DELETE FROM official_schemes"));
        for (const auto& scheme : schemes) {
            // The check must come before the lookup: reading an absent key from a const JSON
            // object is undefined behaviour.
            if (!scheme.is_object() || !scheme.contains("id"))
                return fail("an official scheme has no id");
            const auto& id = scheme["id"];
            // A string id is stored without JSON quotes and a number as its digits. So 7 and "7"
            // become the same key, and an array holding both fails on the primary key.
            const auto id_text = id.is_string() ? id.get<std::string>() : id.dump();
            // count is also the zero-based position, which preserves the array's order in the
            // table.
            MIRVAK_TRY(connection.run("INSERT INTO official_schemes (id, position, scheme) VALUES ($1, $2, $3)",
                { id_text, std::int64_t(count), scheme.dump() }));
            ++count;
        }
        return {};
    });
    MIRVAK_TRY(seeded);
    return count;
}

}
