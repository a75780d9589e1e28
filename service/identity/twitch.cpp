/*
 * Establishes who a caller is from a Twitch access token, and asks Helix about users and moderated
 * channels on that caller's behalf. The validator answers from a cache where it can, lets
 * simultaneous checks of one token share a single request, and limits how many distinct tokens are
 * being asked about at once. A successful check yields the Caller whose token and client id the
 * Helix requests then carry. Network calls are made with no lock held.
 */
#include "identity/twitch.h"

#include <condition_variable>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace mirvak::service {

namespace {

// Applies to connecting, reading and writing separately, not to a call as a whole.
constexpr time_t upstream_timeout_seconds = 5;

// Each call gets its own client, so concurrent requests share no connection and need no lock
// between them.
std::unique_ptr<httplib::Client> client_for(const BaseAddress& base)
{
    auto client = std::make_unique<httplib::Client>(base.origin);
    client->set_connection_timeout(upstream_timeout_seconds);
    client->set_read_timeout(upstream_timeout_seconds);
    client->set_write_timeout(upstream_timeout_seconds);
    return client;
}

}

BaseAddress split_base_address(const std::string& url)
{
    const auto scheme_end = url.find("://");
    const auto path_start = scheme_end == std::string::npos ? std::string::npos : url.find('/', scheme_end + 3);
    BaseAddress base;
    base.origin = path_start == std::string::npos ? url : url.substr(0, path_start);
    base.path = path_start == std::string::npos ? std::string() : url.substr(path_start);
    while (base.path.ends_with('/'))
        base.path.pop_back();
    return base;
}

// The meeting point for callers that present the same token while it is being checked. It is held
// through shared pointers, so waiters can still read the answer after the entry has left
// m_pending. Its own mutex lets them wait without blocking the validator.
struct TokenValidator::Pending {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<TokenCheck> answer;
};

// The base address is read from m_options, not from the moved-from parameter, so m_options has to
// be initialised before m_base.
TokenValidator::TokenValidator(Options options, std::function<void(const std::string&)> on_failure)
    : m_options(std::move(options))
    , m_base(split_base_address(m_options.identity_url))
    , m_on_failure(std::move(on_failure))
{
}

std::uint64_t TokenValidator::upstream_checks() const
{
    std::lock_guard lock(m_mutex);
    return m_figures.upstream_checks;
}

TokenValidator::Figures TokenValidator::figures() const
{
    std::lock_guard lock(m_mutex);
    auto figures = m_figures;
    // Includes expired entries not yet removed: they go only when their token is looked up again
    // or when the full cache is swept.
    figures.cached_tokens = m_cache.size();
    figures.checks_in_flight = m_pending.size();
    return figures;
}

// Tries, in this order, a live cache entry, a check already under way for the same token, and a
// new request. The choice is made under one lock, so two callers cannot both start asking about
// one token.
TokenCheck TokenValidator::check(const std::string& access_token)
{
    const auto now = Clock::now();
    std::shared_ptr<Pending> pending;
    bool asks_twitch = false;
    {
        std::lock_guard lock(m_mutex);
        if (auto found = m_cache.find(access_token); found != m_cache.end()) {
            if (found->second.until > now) {
                ++m_figures.cache_hits;
                return found->second.check;
            }
            m_cache.erase(found);
        }
        // Looked at before the concurrency limit: joining a running check costs no further
        // request, so it is allowed even when the limit is reached.
        if (auto asking = m_pending.find(access_token); asking != m_pending.end()) {
            pending = asking->second;
            ++m_figures.shared_checks;
        } else if (m_pending.size() >= m_options.max_concurrent_checks) {
            ++m_figures.busy_refusals;
            return { TokenVerdict::Busy, {} };
        } else {
            pending = std::make_shared<Pending>();
            m_pending.emplace(access_token, pending);
            asks_twitch = true;
        }
    }

    if (!asks_twitch) {
        // The asking caller answers within its own upstream time limit; the margin covers it.
        std::unique_lock lock(pending->mutex);
        // Up to 5 * 3 + 2 = 17 seconds. The predicate also covers an answer stored before this
        // wait began.
        pending->done.wait_for(lock, std::chrono::seconds(upstream_timeout_seconds * 3 + 2), [&] { return pending->answer.has_value(); });
        if (!pending->answer)
            return { TokenVerdict::Unavailable, {} };
        return *pending->answer;
    }

    auto checked = ask_twitch(access_token);
    {
        // The pending entry is removed and the verdict cached under one lock, so a newcomer finds
        // one or the other and does not ask again. An unavailable verdict is not cached: it says
        // nothing about the token, and the next caller tries afresh.
        std::lock_guard lock(m_mutex);
        m_pending.erase(access_token);
        ++m_figures.upstream_checks;
        if (checked.verdict == TokenVerdict::Unavailable)
            ++m_figures.upstream_failures;
        else
            remember(access_token, checked, Clock::now());
    }
    {
        std::lock_guard lock(pending->mutex);
        pending->answer = checked;
    }
    pending->done.notify_all();
    return checked;
}

// Must be called with m_mutex held, as it changes the cache without locking.
void TokenValidator::remember(const std::string& access_token, const TokenCheck& checked, Clock::time_point now)
{
    // Expired entries are swept only when the cache is full, which keeps ordinary insertions
    // cheap.
    if (m_cache.size() >= m_options.max_entries) {
        std::erase_if(m_cache, [&](const auto& entry) { return entry.second.until <= now; });
        // Still full of live entries: forget them all rather than grow without bound; the cost
        // is one more check per active token.
        if (m_cache.size() >= m_options.max_entries)
            m_cache.clear();
    }
    // Refusals are remembered too, for their own period, so a bad token presented repeatedly does
    // not cause a request each time. If valid_for were 300 seconds, a token with 120 seconds left
    // would be kept for 120.
    auto lifetime = checked.verdict == TokenVerdict::Valid ? m_options.valid_for : m_options.invalid_for;
    // A token about to expire is not trusted past its end.
    if (checked.expires_in > 0 && std::chrono::seconds(checked.expires_in) < lifetime)
        lifetime = std::chrono::seconds(checked.expires_in);
    // The time passed in was read after the answer arrived, so the lifetime does not include the
    // wait for Twitch.
    m_cache[access_token] = Entry { checked, now + lifetime };
}

// Sorts the outcome into three verdicts: no response, a server error or rate limiting is
// Unavailable; any other status but 200 is Invalid; a 200 is Valid only if it names a user.
TokenCheck TokenValidator::ask_twitch(const std::string& access_token)
{
    auto client = client_for(m_base);
    httplib::Headers headers { { "Authorization", "OAuth " + access_token } };
    auto answer = client->Get(m_base.path + "/oauth2/validate", headers);
    if (!answer || answer->status >= 500 || answer->status == 429) {
        if (m_on_failure)
            m_on_failure(answer ? "Twitch's token check answered HTTP " + std::to_string(answer->status)
                                : "Twitch's token check could not be reached: " + httplib::to_string(answer.error()));
        return { TokenVerdict::Unavailable, {} };
    }
    if (answer->status != 200)
        return { TokenVerdict::Invalid, {} };
    // With exceptions turned off, malformed JSON gives a discarded value, which then fails the
    // object test below.
    const auto body = nlohmann::json::parse(answer->body, nullptr, false);
    if (!body.is_object() || !body.contains("user_id") || !body["user_id"].is_string())
        return { TokenVerdict::Invalid, {} };    // an app token has no user
    TokenCheck check { TokenVerdict::Valid, {} };
    check.caller.user_id = body["user_id"].get<std::string>();
    check.caller.login = body.value("login", "");
    check.caller.client_id = body.value("client_id", "");
    // Kept with the caller because the Helix requests are made with this same token.
    check.caller.access_token = access_token;
    if (const auto expires = body.find("expires_in"); expires != body.end() && expires->is_number_integer())
        check.expires_in = expires->get<std::int64_t>();
    if (check.caller.user_id.empty())
        return { TokenVerdict::Invalid, {} };
    return check;
}

HelixClient::HelixClient(const std::string& helix_url)
    : m_base(split_base_address(helix_url))
{
}

namespace {

// Helix expects the client id to be the one the token was issued to, which is why it comes from
// the token check and not from configuration.
httplib::Headers helix_headers(const Caller& caller)
{
    return { { "Authorization", "Bearer " + caller.access_token }, { "Client-Id", caller.client_id } };
}

}

// Keeps two outcomes apart: an empty optional means there is no such user, while a failure means
// the question could not be answered.
Result<std::optional<HelixUser>> HelixClient::user_by_login(const Caller& caller, const std::string& login)
{
    auto client = client_for(m_base);
    auto answer = client->Get(m_base.path + "/users", httplib::Params { { "login", login } }, helix_headers(caller));
    if (!answer)
        return fail("Helix users: " + httplib::to_string(answer.error()));
    if (answer->status == 400)
        return std::optional<HelixUser> {};    // Twitch refuses logins it considers malformed
    if (answer->status != 200)
        return fail("Helix users answered HTTP " + std::to_string(answer->status));
    const auto body = nlohmann::json::parse(answer->body, nullptr, false);
    if (!body.is_object() || !body.contains("data") || !body["data"].is_array())
        return fail("Helix users answered something that is not a user list");
    // The first entry with a string id is the answer; an empty list falls through to the empty
    // optional.
    for (const auto& user : body["data"]) {
        if (!user.is_object() || !user.contains("id") || !user["id"].is_string())
            continue;
        HelixUser found;
        found.id = user["id"].get<std::string>();
        found.login = user.value("login", login);
        // Falls back to the login, which itself falls back to the one asked for, so a missing
        // display name still leaves something to show.
        found.display_name = user.value("display_name", found.login);
        found.profile_image_url = user.value("profile_image_url", "");
        return std::optional<HelixUser>(std::move(found));
    }
    return std::optional<HelixUser> {};
}

// Walks the caller's moderated channels page by page and stops at the first match. A failed page
// ends the search with an error, not false, so an outage is not mistaken for a lack of rights.
Result<bool> HelixClient::moderates(const Caller& caller, const std::string& channel_id)
{
    auto client = client_for(m_base);
    std::string cursor;
    // A moderator of thousands of channels is unusual; the page cap keeps a bad cursor from
    // looping forever.
    for (int page = 0; page < 50; ++page) {
        // With 100 entries a page and 50 pages, at most 5000 channels are looked through; beyond
        // that the answer is false.
        httplib::Params query { { "user_id", caller.user_id }, { "first", "100" } };
        if (!cursor.empty())
            query.emplace("after", cursor);
        auto answer = client->Get(m_base.path + "/moderation/channels", query, helix_headers(caller));
        if (!answer)
            return fail("Helix moderated channels: " + httplib::to_string(answer.error()));
        if (answer->status != 200)
            return fail("Helix moderated channels answered HTTP " + std::to_string(answer->status));
        const auto body = nlohmann::json::parse(answer->body, nullptr, false);
        if (!body.is_object() || !body.contains("data") || !body["data"].is_array())
            return fail("Helix moderated channels answered something that is not a list");
        for (const auto& channel : body["data"]) {
            if (channel.is_object() && channel.value("broadcaster_id", "") == channel_id)
                return true;
        }
        // Cleared first so that a page without pagination ends the loop instead of requesting the
        // same page again.
        cursor.clear();
        if (body.contains("pagination") && body["pagination"].is_object())
            cursor = body["pagination"].value("cursor", "");
        if (cursor.empty())
            return false;
    }
    return false;
}

}
