#pragma once
// Who is calling, and what Twitch says about channels: the access token each request carries is
// checked against Twitch's identity service (`/oauth2/validate`) and the answer kept for a short
// while per token, so a dashboard polling every minute costs Twitch one check per token and
// window. Helix answers the two questions the endpoints ask: does this login exist, and does
// this user moderate that channel.

#include "result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace mirvak::service {

struct Caller {
    std::string user_id;
    std::string login;
    std::string client_id;
    std::string access_token;
};

enum class TokenVerdict {
    Valid,
    Invalid,
    // Twitch could not be asked; the request may pass later.
    Unavailable,
    // As many checks as allowed are already waiting for Twitch; the request may pass shortly.
    Busy,
};

struct [[nodiscard]] TokenCheck {
    TokenVerdict verdict { TokenVerdict::Invalid };
    Caller caller;
    // Seconds Twitch still gives the token; 0 when it did not say or the token never expires.
    std::int64_t expires_in { 0 };
};

// "http://127.0.0.1:1234/helix" -> origin "http://127.0.0.1:1234", path "/helix".
struct BaseAddress {
    std::string origin;
    std::string path;
};
BaseAddress split_base_address(const std::string& url);

class TokenValidator {
public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        std::string identity_url;
        std::chrono::seconds valid_for { 60 };
        std::chrono::seconds invalid_for { 10 };
        std::size_t max_entries { 50000 };
        // Checks that may wait for Twitch at once; beyond, a new token is answered Busy at once,
        // so neither a flood of made-up tokens nor a hanging Twitch can hold every thread, and
        // Twitch never sees more than this from one instance.
        std::size_t max_concurrent_checks { 8 };
    };

    struct Figures {
        std::uint64_t upstream_checks { 0 };
        std::uint64_t upstream_failures { 0 };
        std::uint64_t cache_hits { 0 };
        std::uint64_t shared_checks { 0 };
        std::uint64_t busy_refusals { 0 };
        std::size_t cached_tokens { 0 };
        std::size_t checks_in_flight { 0 };
    };

    // `on_failure` hears why Twitch could not be asked (for the operator's log), never the token.
    explicit TokenValidator(Options, std::function<void(const std::string&)> on_failure = {});
    // One check per token at a time: callers that bring the same token while it is being asked
    // about wait for that answer instead of asking again.
    TokenCheck check(const std::string& access_token);
    std::uint64_t upstream_checks() const;
    Figures figures() const;

private:
    struct Entry {
        TokenCheck check;
        Clock::time_point until;
    };
    struct Pending;
    TokenCheck ask_twitch(const std::string& access_token);
    void remember(const std::string& access_token, const TokenCheck&, Clock::time_point now);

    Options m_options;
    BaseAddress m_base;
    std::function<void(const std::string&)> m_on_failure;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_cache;
    std::unordered_map<std::string, std::shared_ptr<Pending>> m_pending;
    Figures m_figures;
};

struct HelixUser {
    std::string id;
    std::string login;
    std::string display_name;
    std::string profile_image_url;
};

class HelixClient {
public:
    explicit HelixClient(const std::string& helix_url);

    // Nothing when the login does not exist; an error when Twitch could not be asked.
    Result<std::optional<HelixUser>> user_by_login(const Caller&, const std::string& login);
    Result<bool> moderates(const Caller&, const std::string& channel_id);

private:
    BaseAddress m_base;
};

}
