/*
 * Answers the service's HTTP requests: make_request_handler gives the transport three callbacks,
 * and route picks the endpoint by exact path, or by prefix for release files. JSON endpoints are
 * rows in a table and share one chain of checks, while themes, updates, health, metrics and
 * releases have branches of their own. Handlers return a Reply, which to_response turns into HTTP.
 * Checks run from cheap to costly, and a database connection is taken only after the identity
 * check, so waiting on that check holds none. The ServiceContext is shared by all requests and
 * must outlive the handler.
 */
#include "routing/routes.h"

#include "endpoints/endpoints.h"
#include "http/request_body.h"
#include "identity/twitch_names.h"
#include "updates/release_files.h"
#include "updates/releases.h"

#include <algorithm>
#include <cctype>
#include <iostream>

namespace mirvak::service {

namespace {

constexpr std::string_view base_path = "/mvc";
// Ends in a slash, so cutting it off a path leaves the bare file name for release_file_response.
constexpr std::string_view releases_prefix = "/mvc/releases/";

// Whose channel a request names in `broadcaster_id`.
enum class Channel {
    // The caller's own (lists, mode, feedback): any other id is refused.
    Own,
    // The working channel (heartbeat, announcements, speech): the user's own or the moderator
    // target they set. The rows written stay the caller's own whichever channel it is.
    Working,
};

using JsonHandler = Reply (*)(const EndpointCall&);
// A request without a token: the body and the client address it came from.
using AnonymousHandler = Reply (*)(ServiceContext&, Connection&, const nlohmann::json&, std::string_view);

// One POST endpoint with what must be checked before its handler runs. A row that leaves out the
// last field gets a null anonymous handler, which makes the token compulsory.
struct JsonRoute {
    std::string_view path;
    JsonHandler handler;
    Channel channel;
    std::size_t body_limit;
    // Taken without a token too, by this handler, counted against the client address (feedback:
    // a user who cannot connect yet is the one who most needs to reach the makers).
    AnonymousHandler anonymous = nullptr;
};

// The body limit of a row is used twice: by the transport through body_limit and again in
// run_json_endpoint. A path added here is also counted under its own name in the metrics.
constexpr JsonRoute json_routes[] = {
    { "/mvc/desktopRaidTargets.php", handle_raid_targets, Channel::Own, max_body_bytes },
    { "/mvc/desktopViewerChannels.php", handle_viewer_channels, Channel::Own, max_body_bytes },
    { "/mvc/desktopAppMode.php", handle_app_mode, Channel::Own, max_body_bytes },
    { "/mvc/desktopHeartbeat.php", handle_heartbeat, Channel::Working, max_body_bytes },
    { "/mvc/dismissDesktopAnnouncement.php", handle_dismiss_announcement, Channel::Working, max_body_bytes },
    { "/mvc/submitDesktopFeedback.php", handle_feedback, Channel::Own, max_feedback_body_bytes, handle_anonymous_feedback },
    { "/mvc/localTtsVoiceSettings.php", handle_tts_voice_settings, Channel::Working, max_body_bytes },
    { "/mvc/localTtsSynthesize.php", handle_tts_synthesize, Channel::Working, max_body_bytes },
};

constexpr std::string_view themes_path = "/mvc/themesApi.php";
constexpr std::string_view update_path = "/mvc/checkDesktopUpdate.php";
constexpr std::string_view health_path = "/mvc/health";
constexpr std::string_view metrics_path = "/mvc/metrics";

// Compares the whole path, case included, and answers null when no row matches. The pointer leads
// into the static table, so it stays valid for the life of the program.
const JsonRoute* find_json_route(std::string_view path)
{
    const auto found = std::ranges::find_if(json_routes, [&](const auto& route) { return route.path == path; });
    return found == std::end(json_routes) ? nullptr : found;
}

// The endpoint a request's figures are counted under: its route, or one label for the rest.
std::string_view endpoint_label(std::string_view path)
{
    if (find_json_route(path) || path == themes_path || path == update_path || path == health_path || path == metrics_path)
        return path;
    if (path.starts_with(releases_prefix))
        return "/mvc/releases/";
    return "other";
}

// Tests the text of the address in three spellings: IPv4, IPv6, and the IPv4-mapped form that a
// dual-stack socket reports.
bool is_loopback(std::string_view address)
{
    return address.starts_with("127.") || address == "::1" || address.starts_with("::ffff:127.");
}

// A Reply takes one of three shapes here: 204 with no body, raw bytes when content_type is set, or
// JSON otherwise. Only the JSON shape yields a log reason or a Retry-After header.
HttpResponse to_response(const Reply& reply)
{
    HttpResponse response;
    response.status = reply.status;
    if (reply.status == 204)
        return response;
    if (!reply.content_type.empty()) {
        response.content_type = reply.content_type;
        response.body = reply.bytes;
        return response;
    }
    response.content_type = "application/json";
    // The replace handler puts U+FFFD in place of invalid UTF-8. The default handler would throw,
    // and this runs outside the try block in with_connection.
    response.body = reply.body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (reply.is_refusal() && reply.body.is_object()) {
        response.log_reason = reply.body.value("reason", "");
        // The wait is given in the body and in the header: retry_after 7 also becomes
        // "Retry-After: 7". A value that is not an integer stays in the body alone.
        if (const auto wait = reply.body.find("retry_after"); wait != reply.body.end() && wait->is_number_integer())
            response.headers.emplace_back("Retry-After", std::to_string(wait->get<std::int64_t>()));
    }
    return response;
}

// Adds nothing when the request names no origin or one that is not listed. A "*" in the settings
// admits every origin, yet the answer still repeats the caller's own origin instead of sending the
// star.
void allow_origin(const HttpRequest& request, HttpResponse& response, ServiceContext& context)
{
    const auto origin = request.header("origin");
    if (origin.empty())
        return;
    const auto& allowed = context.settings.allowed_origins;
    if (std::ranges::find(allowed, origin) == allowed.end() && std::ranges::find(allowed, "*") == allowed.end())
        return;
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
    // The header above differs by origin, so caches must be told not to serve one origin's answer
    // to another.
    response.headers.emplace_back("Vary", "Origin");
}

// Writes to caller only on success, so callers must look at is_refusal() before using it. Missing
// and overlong tokens are refused before the limiter, which keeps them from becoming limiter keys,
// and the limiter runs before the token check, so excess requests never reach it.
Reply check_caller(ServiceContext& context, const std::string& token, Caller& caller)
{
    if (token.empty())
        return Reply::refuse(401, "missing_access_token", "A Twitch access token is required.");
    // Counts bytes: 256 passes and 257 is refused. The JSON endpoints read up to 1024 characters,
    // so a token between the two limits gets this 401 and not an error about the field.
    if (token.size() > 256)
        return Reply::refuse(401, "invalid_token", "The Twitch access token is not valid.");
    if (const int wait = context.rate_limiter->take(token); wait > 0) {
        auto reply = Reply::refuse(429, "rate_limited", "Too many requests; slow down.");
        reply.body["retry_after"] = wait;
        return reply;
    }
    const auto check = context.tokens->check(token);
    // An unconfirmed identity answers 503, not 401, so the client can tell an outage from a token
    // it has to replace.
    if (check.verdict == TokenVerdict::Unavailable)
        return Reply::refuse(503, "identity_unavailable", "Twitch could not confirm who you are right now.");
    if (check.verdict == TokenVerdict::Busy) {
        auto reply = Reply::refuse(503, "identity_busy", "Too many sign-ins are being checked with Twitch; try again in a moment.");
        reply.body["retry_after"] = 1;
        return reply;
    }
    if (check.verdict == TokenVerdict::Invalid)
        return Reply::refuse(401, "invalid_token", "The Twitch access token is not valid.");
    // Whatever verdict gets this far counts as accepted, so a new refusing verdict needs its own
    // branch above.
    caller = check.caller;
    return Reply::ok();
}

// Runs work with a pooled connection that is held until work returns. If none can be had, work is
// not called and the storage error becomes the reply.
Reply with_connection(ServiceContext& context, auto&& work)
{
    auto lease = context.database->acquire();
    if (!lease)
        return storage_failure(lease.error());
    try {
        return work(**lease);
    } catch (const std::exception& error) {
        // A handler is written not to throw; should one still, the request fails alone.
        std::cerr << "[service] request failed: " << error.what() << '\n';
        // The exception may have left the connection in the middle of something, so it is given up
        // before the lease ends.
        lease->discard();
        return Reply::refuse(500, "internal_error", "The service failed to answer this request.");
    }
}

// Declared ahead because run_json_endpoint needs it for anonymous requests.
std::string client_address(ServiceContext& context, const HttpRequest& request);

// Goes through size, JSON, token, channel id and channel ownership in that order, and the first
// failure is the reply. The handler can therefore rely on a confirmed caller and a well-formed
// broadcaster_id.
Reply run_json_endpoint(ServiceContext& context, const HttpRequest& request, const JsonRoute& route)
{
    // The limit is inclusive: with 16 KiB, a body of 16384 bytes passes and one of 16385 is
    // refused.
    if (request.body.size() > route.body_limit)
        return Reply::refuse(413, "payload_too_large", "The request body is too large.");
    auto body = parse_json_object(request.body);
    if (!body)
        return body.error();
    // The token is optional at this point so that a missing one can still go to the anonymous
    // handler. On other routes check_caller turns it into a 401.
    const auto token = text_member(*body, "access_token", { .required = false, .max_chars = 1024 });
    if (!token)
        return token.error();
    // No token at all: no identity and no channel to check. A token that is given is checked as
    // always, so a bad one is refused rather than quietly sent on without it.
    if (route.anonymous && token->empty()) {
        const auto address = client_address(context, request);
        return with_connection(context, [&](Connection& db) { return route.anonymous(context, db, *body, address); });
    }
    Caller caller;
    if (auto checked = check_caller(context, *token, caller); checked.is_refusal())
        return checked;

    // The id may arrive as a JSON string or a number. From here on it is text, so it compares
    // directly with caller.user_id.
    const auto channel_id = text_member(*body, "broadcaster_id", { .max_chars = 20, .accept_number = true });
    if (!channel_id)
        return channel_id.error();
    if (!is_user_id(*channel_id))
        return Reply::refuse(400, "invalid_broadcaster_id", "The broadcaster id is not a Twitch user id.");
    // 422 rather than 403: a client replays queued requests with its current token, and a request
    // queued under another account must be dropped, not retried forever.
    if (route.channel == Channel::Own && *channel_id != caller.user_id)
        return Reply::refuse(422, "broadcaster_mismatch", "The broadcaster id is not the signed-in user.");

    return with_connection(context, [&](Connection& db) {
        // Caller 42 naming channel 42 skips the query. Naming 77 needs an accounts row with
        // user_id 42 and target_broadcaster_id 77, read on each request, so a changed target takes
        // effect at once.
        if (route.channel == Channel::Working && *channel_id != caller.user_id) {
            // Another channel only as the moderator target the caller set, which was checked
            // with Twitch when it was set (desktopAppMode.php, setModeratorTarget).
            auto target = db.run("SELECT 1 FROM accounts WHERE user_id = $1 AND target_broadcaster_id = $2", { caller.user_id, *channel_id });
            if (!target)
                return storage_failure(target.error());
            if (target->rows.empty())
                return Reply::refuse(403, "channel_not_permitted",
                    "You can act only for your own channel or the channel you moderate in moderator mode.");
        }
        return route.handler(EndpointCall { context, caller, *body, db });
    });
}

// Gives an empty string when the header is absent, has another scheme or holds nothing after the
// prefix, and check_caller reports that as a missing token. The scheme is matched without regard
// to case: "bearer abc" gives "abc".
std::string bearer_token(const HttpRequest& request)
{
    const auto header = request.header("authorization");
    constexpr std::string_view prefix = "Bearer ";
    // The size test must come first, because std::equal reads as many characters from the header
    // as the prefix has. The casts are needed because tolower is undefined for negative char
    // values.
    if (header.size() <= prefix.size()
        || !std::equal(prefix.begin(), prefix.end(), header.begin(),
            [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); }))
        return {};
    return std::string(header.substr(prefix.size()));
}

// Reading the official schemes needs no token; everything else goes through check_caller. Unlike
// the JSON endpoints, the token comes from the Authorization header, since a GET carries no body
// here.
Reply run_themes(ServiceContext& context, const HttpRequest& request, bool is_get)
{
    if (is_get && request.query_value("official") == "1")
        return with_connection(context, [&](Connection& db) { return handle_official_schemes(context, db); });

    Caller caller;
    if (auto checked = check_caller(context, bearer_token(request), caller); checked.is_refusal())
        return checked;
    // A GET hands its handler this empty object, so EndpointCall has a valid body for every
    // method.
    nlohmann::json body = nlohmann::json::object();
    if (!is_get) {
        if (request.body.size() > max_body_bytes)
            return Reply::refuse(413, "payload_too_large", "The request body is too large.");
        auto parsed = parse_json_object(request.body);
        if (!parsed)
            return parsed.error();
        body = std::move(*parsed);
    }
    return with_connection(context, [&](Connection& db) {
        const EndpointCall call { context, caller, body, db };
        if (is_get)
            return handle_scheme_catalog(call);
        if (request.method == "POST")
            return handle_scheme_save(call);
        // Only DELETE is left here, because route refuses other methods before calling run_themes.
        // A method newly allowed there would land on this line.
        return handle_scheme_delete(call);
    });
}

Reply method_not_allowed()
{
    return Reply::refuse(405, "method_not_allowed", "This endpoint does not take that method.");
}

// The client's address: the peer, or, when the peer is a trusted reverse proxy, the address that
// proxy appended last to X-Forwarded-For (earlier entries are the client's own say).
std::string client_address(ServiceContext& context, const HttpRequest& request)
{
    const auto& proxies = context.settings.trusted_proxies;
    // The header counts only when the peer's address equals a listed proxy character for
    // character. Otherwise any client could pick the address it is limited under.
    if (std::ranges::find(proxies, request.remote_address) == proxies.end())
        return request.remote_address;
    auto forwarded = request.header("x-forwarded-for");
    // For "a, b" the last comma is at index 1, so " b" remains and the trimming below leaves "b".
    // Without a comma the whole value is used.
    const auto comma = forwarded.rfind(',');
    if (comma != std::string_view::npos)
        forwarded.remove_prefix(comma + 1);
    while (!forwarded.empty() && forwarded.front() == ' ')
        forwarded.remove_prefix(1);
    while (!forwarded.empty() && forwarded.back() == ' ')
        forwarded.remove_suffix(1);
    // A proxy that sent no usable header is itself taken as the client, so the limiter always has
    // a key.
    return forwarded.empty() ? request.remote_address : std::string(forwarded);
}

// Limits by address first, then tries the paths in turn and ends in a 404. Each branch checks its
// own method, so a known path with the wrong method gives 405.
HttpResponse route(ServiceContext& context, const HttpRequest& request)
{
    const auto& method = request.method;
    // HEAD takes the same way as GET throughout.
    const bool is_get = method == "GET" || method == "HEAD";
    const auto& path = request.path;

    // The balancer's health check is never limited; everything else is, per client address,
    // before any token is looked at.
    if (path != health_path && path != metrics_path && context.address_limiter) {
        if (const int wait = context.address_limiter->take(client_address(context, request)); wait > 0) {
            auto reply = Reply::refuse(429, "rate_limited", "Too many requests from your address; slow down.");
            reply.body["retry_after"] = wait;
            return to_response(reply);
        }
    }

    // A browser's CORS preflight carries no token, so it is answered before any endpoint is looked
    // up. The Access-Control-Allow-Origin header is added later by allow_origin.
    if (method == "OPTIONS" && path.starts_with(base_path)) {
        HttpResponse response;
        response.status = 204;
        response.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, DELETE, OPTIONS");
        response.headers.emplace_back("Access-Control-Allow-Headers", "Content-Type, Authorization");
        response.headers.emplace_back("Access-Control-Max-Age", "600");
        return response;
    }
    if (const auto* json = find_json_route(path))
        return to_response(method == "POST" ? run_json_endpoint(context, request, *json) : method_not_allowed());
    if (path == themes_path) {
        if (!is_get && method != "POST" && method != "DELETE")
            return to_response(method_not_allowed());
        return to_response(run_themes(context, request, is_get));
    }
    if (path == update_path) {
        if (!is_get)
            return to_response(method_not_allowed());
        return to_response(check_for_update(context.settings.releases_dir, request.query_value("target"), request.query_value("arch"),
            request.query_value("current_version")));
    }
    if (path == health_path) {
        // For load balancers and start-up scripts: answers once the database answers.
        if (!is_get)
            return to_response(method_not_allowed());
        return to_response(with_connection(context, [](Connection& db) {
            auto probe = db.run("SELECT 1");
            return probe ? Reply::ok() : storage_failure(probe.error());
        }));
    }
    if (path == metrics_path) {
        // For the operator's monitoring only: other clients are told there is nothing here.
        const auto& readers = context.settings.metrics_readers;
        // Uses the same words as the final 404 and comes before the method check, since a 405
        // would give away that the endpoint exists.
        if (!is_loopback(request.remote_address) && std::ranges::find(readers, request.remote_address) == readers.end())
            return to_response(Reply::refuse(404, "not_found", "No such endpoint."));
        if (!is_get)
            return to_response(method_not_allowed());
        HttpResponse response;
        response.content_type = "text/plain; version=0.0.4; charset=utf-8";
        context.metrics.render(response.body);
        // Calling an empty std::function throws, so the extra figures are skipped when none were
        // set. They follow the request figures in the same body.
        if (context.runtime_figures)
            context.runtime_figures(response.body);
        return response;
    }
    if (path.starts_with(releases_prefix)) {
        if (!is_get)
            return to_response(method_not_allowed());
        return release_file_response(context.settings.releases_dir, std::string_view(path).substr(releases_prefix.size()),
            request.header("range"));
    }
    return to_response(Reply::refuse(404, "not_found", "No such endpoint."));
}

}

// The callbacks hold the context by reference, so it has to live as long as the returned handler.
RequestHandler make_request_handler(ServiceContext& context)
{
    return RequestHandler {
        .body_limit = [](std::string_view, std::string_view path) -> std::size_t {
            const auto* json = find_json_route(path);
            // Paths outside the table get the general limit, which also covers theme saves.
            return json ? json->body_limit : max_body_bytes;
        },
        .answer = [&context](const HttpRequest& request) {
            auto response = route(context, request);
            // Runs on every response, refusals included, because a browser hides an error from the
            // page if the CORS header is missing.
            allow_origin(request, response, context);
            return response; },
        .answered =
            [&context](std::string_view method, std::string_view path, const HttpResponse& response, std::chrono::duration<double> took) {
                context.metrics.record(endpoint_label(path), method, response.status, took);
            },
    };
}

}
