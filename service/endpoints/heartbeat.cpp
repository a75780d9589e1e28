// `/desktopHeartbeat.php`, `/dismissDesktopAnnouncement.php` and `/submitDesktopFeedback.php`:
// an installation reporting itself for its working channel, the operator's announcements and
// donation link coming back with it, per-user dismissals, and feedback reports: a signed-in
// user's, limited per user, and those sent before connecting Twitch, limited per client address.

#include "endpoints/endpoints.h"
#include "http/request_body.h"
#include "identity/twitch_names.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include <arpa/inet.h>

namespace mirvak::service {

namespace {

bool is_installation_hash(std::string_view text)
{
    return text.size() == 64 && std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

constexpr std::int64_t seconds_per_day = std::int64_t { 24 } * 60 * 60;
constexpr std::size_t max_feedback_body_chars = std::size_t { 256 } * 1024;

// The last `limit` characters of `text`, after a line saying that the rest was cut: the newest
// lines of a log are the ones that explain a report.
std::string newest_part(const std::string& text, std::size_t limit)
{
    const auto length = utf8_length(text).value_or(0);
    if (length <= limit)
        return text;
    constexpr std::string_view marker = "[earlier lines cut]\n";
    std::size_t to_skip = length - (limit - marker.size());
    std::size_t at = 0;
    // Step over whole characters, so the cut never splits one.
    while (to_skip > 0 && at < text.size()) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
        --to_skip;
    }
    return std::string(marker) + text.substr(at);
}

std::string iso_time(std::int64_t seconds)
{
    const std::time_t when = seconds;
    std::tm parts {};
    gmtime_r(&when, &parts);
    char stamp[32] {};
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return stamp;
}

}

Reply handle_heartbeat(const EndpointCall& call)
{
    const auto client_type = text_member(call.body, "client_type", { .max_chars = 32 });
    if (!client_type)
        return client_type.error();
    const auto hash = text_member(call.body, "installation_hash", { .max_chars = 64 });
    if (!hash)
        return hash.error();
    if (!is_installation_hash(*hash))
        return Reply::refuse(400, "invalid_installation_hash", "The installation hash must be 64 lower-case hex digits.");
    const auto channel_id = text_member(call.body, "broadcaster_id", { .max_chars = 20, .accept_number = true });
    if (!channel_id)
        return channel_id.error();
    if (!is_user_id(*channel_id))
        return Reply::refuse(400, "invalid_broadcaster_id", "The broadcaster id is not a Twitch user id.");
    const auto channel_name = text_member(call.body, "broadcaster_name", { .max_chars = 64 });
    if (!channel_name)
        return channel_name.error();
    if (const auto stamp = call.body.find("timestamp"); stamp != call.body.end() && !stamp->is_number_integer())
        return Reply::refuse(400, "invalid_timestamp", "The timestamp must be whole seconds.");

    const auto now = unix_now();
    auto recorded = call.db.run("INSERT INTO installations (installation_hash, user_id, client_type, broadcaster_id, broadcaster_name, "
                                "first_seen, last_seen) VALUES ($1, $2, $3, $4, $5, $6, $6) "
                                "ON CONFLICT (installation_hash, user_id) DO UPDATE SET client_type = $3, broadcaster_id = $4, "
                                "broadcaster_name = $5, last_seen = $6",
        { *hash, call.caller.user_id, *client_type, *channel_id, normalise_login(*channel_name), now });
    if (!recorded)
        return storage_failure(recorded.error());

    auto announcements = call.db.run(
        "SELECT a.id, a.title, a.body, a.created_at FROM announcements a WHERE a.retired_at = 0 "
        "AND (a.channel_id = '' OR a.channel_id = $1) "
        "AND NOT EXISTS (SELECT 1 FROM announcement_dismissals d WHERE d.user_id = $2 AND d.announcement_id = a.id) "
        "ORDER BY a.id DESC",
        { *channel_id, call.caller.user_id });
    if (!announcements)
        return storage_failure(announcements.error());
    auto list = nlohmann::json::array();
    for (const auto& row : announcements->rows)
        list.push_back({ { "id", row.integer(0) }, { "title", row.text(1) }, { "text", row.text(2) }, { "created_at", iso_time(row.integer(3)) } });

    auto reply = Reply::ok({ { "announcements", std::move(list) } });
    auto link = call.db.run("SELECT value FROM service_settings WHERE name = 'donation_link'");
    if (!link)
        return storage_failure(link.error());
    // Never set: no member, so the dashboard keeps what it shows. Set to empty: the badge hides.
    if (!link->rows.empty())
        reply.body["paypalLink"] = link->rows.front().text(0);
    return reply;
}

Reply handle_dismiss_announcement(const EndpointCall& call)
{
    const auto id = text_member(call.body, "announcement_id", { .max_chars = 20, .accept_number = true });
    if (!id)
        return id.error();
    const auto parsed = row_id(*id);
    if (!parsed)
        return Reply::refuse(400, "invalid_announcement_id", "Unknown announcement.");
    const std::int64_t announcement = *parsed;
    auto exists = call.db.run("SELECT 1 FROM announcements WHERE id = $1", { announcement });
    if (!exists)
        return storage_failure(exists.error());
    if (exists->rows.empty())
        return Reply::refuse(404, "announcement_not_found", "Unknown announcement.");
    auto stored = call.db.run("INSERT INTO announcement_dismissals (user_id, announcement_id, dismissed_at) VALUES ($1, $2, $3) "
                              "ON CONFLICT (user_id, announcement_id) DO NOTHING",
        { call.caller.user_id, announcement, unix_now() });
    if (!stored)
        return storage_failure(stored.error());
    return Reply::ok();
}

namespace {

// Who a report is counted against: a signed-in user, or, for a report without a token, the
// client address it came from.
struct FeedbackSender {
    std::string user_id;
    std::string address;
    std::size_t per_day;
    std::string_view limit_text;
};

// The key anonymous reports are counted under. An IPv6 client is usually given a whole /64, so
// counting single addresses there would let one sender pick a new one per report.
std::string address_key(std::string_view address)
{
    std::string text(address);
    in6_addr v6 {};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1)
        return text;
    const auto* bytes = v6.s6_addr;
    const bool mapped_v4 = std::all_of(bytes, bytes + 10, [](unsigned char b) { return b == 0; }) && bytes[10] == 0xff && bytes[11] == 0xff;
    if (mapped_v4)
        return std::to_string(bytes[12]) + "." + std::to_string(bytes[13]) + "." + std::to_string(bytes[14]) + "." + std::to_string(bytes[15]);
    char prefix[48] {};
    std::snprintf(prefix, sizeof prefix, "%02x%02x:%02x%02x:%02x%02x:%02x%02x::/64", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5],
        bytes[6], bytes[7]);
    return prefix;
}

// Instances sharing a PostgreSQL database take turns per address, as they do per user; the key
// is a stable hash of the address (FNV-1a), the same in every instance.
Result<void> lock_address_rows(Connection& db, std::string_view address)
{
    if (db.dialect() != Dialect::Postgres)
        return {};
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : std::string("feedback:") + std::string(address)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    MIRVAK_TRY(db.run("SELECT pg_advisory_xact_lock($1::bigint)", { static_cast<std::int64_t>(hash) }));
    return {};
}

Reply store_feedback(Connection& db, const ServiceSettings& settings, const nlohmann::json& body, const FeedbackSender& sender)
{
    const auto message = text_member(body, "message", { .max_chars = 5000 });
    if (!message)
        return message.error();
    if (message->find_first_not_of(" \t\r\n") == std::string::npos)
        return Reply::refuse(400, "missing_message", "Please describe the issue before submitting.");
    auto type = text_member(body, "feedback_type", { .required = false, .max_chars = 16 });
    if (!type)
        return type.error();
    if (type->empty())
        *type = "general";
    if (*type != "general" && *type != "bug" && *type != "feature" && *type != "other")
        return Reply::refuse(400, "invalid_feedback_type", "Unknown feedback type.");
    const auto name = text_member(body, "broadcaster_name", { .required = false, .max_chars = 64 });
    const auto version = text_member(body, "app_version", { .required = false, .max_chars = 32 });
    const auto platform = text_member(body, "os_platform", { .required = false, .max_chars = 512 });
    // The excerpt is only bounded by the body's size here; a long one is cut below, not refused.
    const auto excerpt = text_member(body, "log_excerpt", { .required = false, .max_chars = max_feedback_body_chars });
    for (const auto* member : { &name, &version, &platform, &excerpt }) {
        if (!*member)
            return member->error();
    }
    const auto kept_excerpt = newest_part(*excerpt, settings.max_log_excerpt_chars);
    const bool anonymous = sender.user_id.empty();
    // A channel name nobody signed in for is only a claim: an anonymous report keeps none.
    const auto channel_name = anonymous ? std::string() : normalise_login(*name);

    const auto now = unix_now();
    std::optional<Reply> refused;
    auto stored = in_transaction(db, [&]() -> Result<void> {
        // Counted under the sender's lock, so instances sharing the database agree on the limit.
        MIRVAK_TRY(anonymous ? lock_address_rows(db, sender.address) : lock_user_rows(db, sender.user_id));
        MIRVAK_TRY_ASSIGN(const auto sent,
            anonymous
                ? db.run("SELECT COUNT(*), MIN(created_at) FROM feedback WHERE user_id = '' AND client_address = $1 AND created_at > $2",
                    { sender.address, now - seconds_per_day })
                : db.run("SELECT COUNT(*), MIN(created_at) FROM feedback WHERE user_id = $1 AND created_at > $2",
                    { sender.user_id, now - seconds_per_day }));
        const auto& counted = sent.rows.at(0);
        if (static_cast<std::size_t>(counted.integer(0)) >= sender.per_day) {
            refused = Reply::refuse(429, "feedback_limit_reached", std::string(sender.limit_text));
            refused->body["retry_after"] = std::max<std::int64_t>(1, counted.integer(1) + seconds_per_day - now);
            return {};
        }
        MIRVAK_TRY(db.run("INSERT INTO feedback (user_id, broadcaster_name, feedback_type, message, app_version, "
                          "os_platform, log_excerpt, created_at, client_address) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
            { sender.user_id, channel_name, *type, *message, *version, *platform, kept_excerpt, now, sender.address }));
        return {};
    });
    if (!stored)
        return storage_failure(stored.error());
    if (refused)
        return *refused;
    return Reply::ok();
}

}

Reply handle_feedback(const EndpointCall& call)
{
    return store_feedback(call.db, call.context.settings, call.body,
        { call.caller.user_id, "", call.context.settings.max_feedback_per_day,
            "You have sent a lot of feedback today; please try again tomorrow." });
}

Reply handle_anonymous_feedback(ServiceContext& context, Connection& db, const nlohmann::json& body, std::string_view client_address)
{
    auto address = address_key(client_address);
    // Without an address there is nothing to count against: such a report is not taken.
    if (address.empty())
        return Reply::refuse(401, "missing_access_token", "A Twitch access token is required.");
    return store_feedback(db, context.settings, body,
        { "", std::move(address), context.settings.max_anonymous_feedback_per_day,
            "Many reports were sent from your address today without a Twitch connection; please try again tomorrow "
            "or connect Twitch first." });
}

}
