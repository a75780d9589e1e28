#pragma once
// Everything a request handler may use, built once at start and shared by the request threads.

#include "http/metrics.h"
#include "http/rate_limiter.h"
#include "identity/twitch.h"
#include "storage/database.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mirvak::service {

class Speech;

struct ServiceSettings {
    // Between two mode or target changes of one user, across every instance on the database.
    std::chrono::seconds mode_cooldown { 25 };
    // Between two syntheses of one user; sooner gets `cooldown_active`.
    std::chrono::milliseconds synthesis_spacing { 1000 };
    std::size_t max_raid_targets { 10 };
    std::size_t max_viewer_channels { 10 };
    std::size_t max_personal_schemes { 50 };
    // Feedback reports a user may send in 24 hours, and the longest log excerpt kept with one
    // (a longer one keeps its newest part).
    std::size_t max_feedback_per_day { 20 };
    // Reports sent without a Twitch token (before the user has connected) that one client
    // address may send in 24 hours; nobody vouches for them, so the limit is small.
    std::size_t max_anonymous_feedback_per_day { 5 };
    std::size_t max_log_excerpt_chars { 64000 };
    // Twitch's own limit for a chat message: every message can be read aloud whole.
    std::size_t max_speech_chars { 500 };
    std::filesystem::path releases_dir;
    std::vector<std::string> allowed_origins { "app://localhost" };
    // Reverse proxies whose X-Forwarded-For names the client; every other peer is the client.
    std::vector<std::string> trusted_proxies;
    // Besides loopback, the addresses that may read /mvc/metrics.
    std::vector<std::string> metrics_readers;
};

struct ServiceContext {
    ServiceSettings settings;
    std::unique_ptr<ConnectionPool> database;
    std::unique_ptr<TokenValidator> tokens;
    std::unique_ptr<HelixClient> helix;
    std::unique_ptr<RateLimiter> rate_limiter;
    // By client address, before any token is looked at: made-up tokens cost Twitch nothing.
    std::unique_ptr<RateLimiter> address_limiter;
    std::unique_ptr<Speech> speech;
    // The figures /mvc/metrics shows: the requests' own, and the server's, the work pool's and
    // the identity checks' (appended by whoever owns those, set up in main).
    RequestMetrics metrics;
    std::function<void(std::string&)> runtime_figures;
};

std::int64_t unix_now();

}
