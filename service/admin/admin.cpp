/*
 * Runs one administration command against the service's database and reports through two streams
 * and an exit status. The words after the command name are split into options and plain words, a
 * pooled connection is taken, and the matching branch checks its input before it runs SQL. Results
 * go to `out`, with listings as one JSON object per line, and messages go to `err`. The status is
 * 0 for success, 1 when the database fails or there is nothing to retire, and 2 for wrong usage.
 * Help is handled by two separate functions that need no connection.
 */
#include "admin/admin.h"

#include "http/request_body.h"
#include "identity/twitch_names.h"
#include "result.h"
#include "service_context.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace mirvak::service {

namespace {

constexpr std::size_t max_title_chars = 120;
constexpr std::size_t max_text_chars = 2000;

// "--name value" pairs and bare words, in order.
struct Arguments {
    std::map<std::string, std::string> options;
    std::vector<std::string> words;
};

// Reads from index `from`, which lets the caller skip the command name. The argument after an
// option is its value whatever it looks like, so a text may itself begin with dashes. A repeated
// option keeps its last value, and an option no command reads is ignored. For `--limit 5 abc` the
// result is limit = 5 and one word, `abc`.
Expected<Arguments, std::string> split(const std::vector<std::string>& args, std::size_t from)
{
    Arguments parsed;
    for (std::size_t i = from; i < args.size(); ++i) {
        if (args[i].starts_with("--")) {
            if (i + 1 >= args.size())
                return std::unexpected("missing value after " + args[i]);
            parsed.options[args[i].substr(2)] = args[i + 1];
            ++i;
        } else {
            parsed.words.push_back(args[i]);
        }
    }
    return parsed;
}

// The dashboard places the link in an anchor: only web addresses, nothing that could run script.
bool is_donation_link(const std::string& link)
{
    // Empty is valid because it is how the badge gets switched off.
    if (link.empty())
        return true;
    if (!link.starts_with("https://") && !link.starts_with("http://"))
        return false;
    // The limit counts bytes, not characters. Spaces, control characters, double quotes and angle
    // brackets are refused since they could end the attribute or tag the link is placed in; bytes
    // from 0x80 up pass.
    return link.size() <= 500 && std::ranges::none_of(link, [](unsigned char c) { return c <= 0x20 || c == '"' || c == '<' || c == '>' || c == 0x7f; });
}

constexpr const char* admin_usage_text = "usage: mirvak-service admin [--database URL] COMMAND\n"
                                         "  announce --title TEXT --text TEXT [--channel BROADCASTER_ID]\n"
                                         "  retire ANNOUNCEMENT_ID\n"
                                         "  list-announcements\n"
                                         "  set-donation-link URL        (an empty text hides the donation badge)\n"
                                         "  list-feedback [--limit N]\n"
                                         "  purge-feedback --older-than DAYS\n"
                                         "  list-installations --user USER_ID | --installation HASH\n"
                                         "  delete-installation HASH     (its heartbeat records, for every user)\n"
                                         "  help                         (this text; opens no database)\n";

int usage(std::ostream& err)
{
    err << admin_usage_text;
    return 2;
}

// Columns are read by position, so both SELECT statements in list-installations must keep this
// exact order.
nlohmann::json installation_json(const SqlRow& row)
{
    return { { "installation_hash", row.text(0) }, { "user_id", row.text(1) }, { "client_type", row.text(2) },
        { "broadcaster_id", row.text(3) }, { "broadcaster_name", row.text(4) }, { "first_seen", row.integer(5) },
        { "last_seen", row.integer(6) } };
}

// Accepts exactly 64 hex digits in lower case; the same digits in upper case are refused.
bool is_installation_hash(std::string_view text)
{
    return text.size() == 64 && std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}

// Must be asked before run_admin_command, which has no branch for help and would answer `help` as
// an unknown command with status 2. No arguments at all also count as a request for help here.
bool is_admin_help(const std::vector<std::string>& args)
{
    return args.empty() || args.front() == "help" || args.front() == "--help" || args.front() == "-h";
}

int print_admin_help(std::ostream& out)
{
    out << admin_usage_text;
    return 0;
}

int run_admin_command(ConnectionPool& pool, const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.empty())
        return usage(err);
    const auto& command = args.front();
    auto parsed = split(args, 1);
    if (!parsed) {
        err << parsed.error() << '\n';
        return usage(err);
    }
    // The connection is taken before the command is recognised, so even an unknown command needs a
    // reachable database. `db` refers into the lease, which therefore has to live until the
    // function returns.
    auto lease = pool.acquire();
    if (!lease) {
        err << lease.error().message << '\n';
        return 1;
    }
    auto& db = **lease;
    // Prints the database error, if there is one, and tells the branch whether it may go on to
    // read the result.
    auto report = [&](const Result<SqlResult>& result) {
        if (!result)
            err << result.error().message << '\n';
        return result.has_value();
    };

    if (command == "announce") {
        // Indexing the map yields an empty string for an option that was not given, so absent and
        // empty are treated alike below.
        const auto title = parsed->options["title"];
        const auto text = parsed->options["text"];
        const auto channel = parsed->options["channel"];
        // When utf8_length gives no value, the fallback is one above the limit, so the text is
        // refused: 121 > 120 for the title, 2001 > 2000 for the body. An empty title is allowed,
        // an empty body is not.
        if (text.empty() || utf8_length(title).value_or(max_title_chars + 1) > max_title_chars
            || utf8_length(text).value_or(max_text_chars + 1) > max_text_chars) {
            err << "announce needs --text (at most " << max_text_chars << " characters) and at most " << max_title_chars
                << " characters of --title\n";
            return 2;
        }
        // Without --channel the empty text is stored as the announcement's channel and the id
        // check is skipped.
        if (!channel.empty() && !is_user_id(channel)) {
            err << "--channel must be a Twitch user id\n";
            return 2;
        }
        auto inserted = db.run("INSERT INTO announcements (title, body, channel_id, created_at) VALUES ($1, $2, $3, $4) RETURNING id",
            { title, text, channel, unix_now() });
        if (!report(inserted))
            return 1;
        out << inserted->rows.at(0).text(0) << '\n';
        return 0;
    }
    if (command == "retire") {
        const auto id = parsed->words.empty() ? std::nullopt : row_id(parsed->words.front());
        if (!id) {
            err << "retire needs an announcement id\n";
            return 2;
        }
        // A `retired_at` of 0 marks an active announcement. The condition on it keeps the first
        // retirement time: retiring the same id again changes no row and ends with status 1.
        auto retired = db.run("UPDATE announcements SET retired_at = $2 WHERE id = $1 AND retired_at = 0", { *id, unix_now() });
        if (!report(retired))
            return 1;
        if (retired->affected_rows == 0) {
            err << "no active announcement " << *id << '\n';
            return 1;
        }
        return 0;
    }
    if (command == "list-announcements") {
        // Retired announcements are listed too; a `retired_at` other than 0 tells them apart.
        auto rows = db.run("SELECT id, title, body, channel_id, created_at, retired_at FROM announcements ORDER BY id");
        if (!report(rows))
            return 1;
        for (const auto& row : rows->rows)
            out << nlohmann::json { { "id", row.integer(0) }, { "title", row.text(1) }, { "text", row.text(2) },
                { "channel", row.text(3) }, { "created_at", row.integer(4) }, { "retired_at", row.integer(5) } }
                       .dump()
                << '\n';
        return 0;
    }
    if (command == "set-donation-link") {
        // Leaving the address out has the same effect as passing an empty text: the stored link is
        // cleared.
        const auto link = parsed->words.empty() ? std::string() : parsed->words.front();
        if (!is_donation_link(link)) {
            err << "the donation link must be an http(s) address without spaces or quotes\n";
            return 2;
        }
        // One statement covers both the first setting and later changes, and it relies on `name`
        // being unique in the table.
        auto stored = db.run("INSERT INTO service_settings (name, value) VALUES ('donation_link', $1) "
                             "ON CONFLICT (name) DO UPDATE SET value = $1",
            { link });
        return report(stored) ? 0 : 1;
    }
    if (command == "list-feedback") {
        std::int64_t limit = 50;
        // The test for presence keeps the default of 50; indexing a missing option would hand an
        // empty text to row_id.
        if (parsed->options.contains("limit")) {
            const auto wanted = row_id(parsed->options["limit"]);
            if (!wanted) {
                err << "--limit must be a positive number\n";
                return 2;
            }
            limit = *wanted;
        }
        auto rows = db.run("SELECT id, user_id, broadcaster_name, feedback_type, message, app_version, os_platform, log_excerpt, "
                           "created_at FROM feedback ORDER BY id DESC LIMIT $1",
            { limit });
        if (!report(rows))
            return 1;
        // Invalid UTF-8 in a stored field is replaced in the output. With the default handler
        // dump() would throw and cut the listing short.
        for (const auto& row : rows->rows)
            out << nlohmann::json { { "id", row.integer(0) }, { "user_id", row.text(1) }, { "broadcaster_name", row.text(2) },
                { "feedback_type", row.text(3) }, { "message", row.text(4) }, { "app_version", row.text(5) },
                { "os_platform", row.text(6) }, { "log_excerpt", row.text(7) }, { "created_at", row.integer(8) } }
                       .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                << '\n';
        return 0;
    }
    if (command == "purge-feedback") {
        const auto& older_than = parsed->options["older-than"];
        // Zero has its own test and does not go through row_id. It sets the cutoff to the current
        // second, so feedback stored before that second is deleted.
        const auto days = older_than == "0" ? std::optional<std::int64_t>(0) : row_id(older_than);
        if (!days || *days > 100000) {
            err << "purge-feedback needs --older-than DAYS (a whole number of days)\n";
            return 2;
        }
        // Days become seconds: 30 days move the cutoff back by 2,592,000. The cap of 100000 days
        // keeps the product at 8,640,000,000 at most, far inside 64 bits.
        auto purged = db.run("DELETE FROM feedback WHERE created_at < $1", { unix_now() - *days * 86400 });
        if (!report(purged))
            return 1;
        out << purged->affected_rows << '\n';
        return 0;
    }
    if (command == "list-installations") {
        const auto user = parsed->options["user"];
        const auto hash = parsed->options["installation"];
        // Comparing the two empty() results refuses both cases at once: neither option given, or
        // both. The one that remains must then have the right form.
        if (user.empty() == hash.empty() || (!user.empty() && !is_user_id(user)) || (!hash.empty() && !is_installation_hash(hash))) {
            err << "list-installations needs either --user USER_ID or --installation HASH (64 hex digits)\n";
            return 2;
        }
        // Exactly one of the two is set by now, so an empty user means a lookup by hash, which can
        // return rows for several users.
        auto rows = user.empty()
            ? db.run("SELECT installation_hash, user_id, client_type, broadcaster_id, broadcaster_name, first_seen, last_seen "
                     "FROM installations WHERE installation_hash = $1 ORDER BY user_id",
                { hash })
            : db.run("SELECT installation_hash, user_id, client_type, broadcaster_id, broadcaster_name, first_seen, last_seen "
                     "FROM installations WHERE user_id = $1 ORDER BY installation_hash",
                { user });
        if (!report(rows))
            return 1;
        for (const auto& row : rows->rows)
            out << installation_json(row).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        return 0;
    }
    if (command == "delete-installation") {
        // A missing hash becomes an empty text and fails the check below, so the command cannot
        // delete without a full hash.
        const auto hash = parsed->words.empty() ? std::string() : parsed->words.front();
        if (!is_installation_hash(hash)) {
            err << "delete-installation needs the installation hash (64 hex digits)\n";
            return 2;
        }
        auto deleted = db.run("DELETE FROM installations WHERE installation_hash = $1", { hash });
        if (!report(deleted))
            return 1;
        // Prints how many rows went. Unlike retire, finding none is no failure: it prints 0 and
        // ends with status 0.
        out << deleted->affected_rows << '\n';
        return 0;
    }
    return usage(err);
}

}
