#include "http/server.h"

#include "endpoints/endpoints.h"
#include "http/request_body.h"
#include "updates/releases.h"

#include <algorithm>
#include <iostream>

namespace mirvak::service {

namespace {

constexpr std::string_view base_path = "/mvc";

// Whose channel a request names in `broadcaster_id`.
enum class Channel {
    // The caller's own (lists, mode, feedback): any other id is refused.
    Own,
    // The working channel (heartbeat, announcements, speech): the user's own or one they
    // moderate. The rows written stay the caller's own whichever channel it is.
    Working,
};

void allow_origin(httplib::Request const& request, httplib::Response& response, ServiceContext& context)
{
    auto const origin = request.get_header_value("Origin");
    if (origin.empty())
        return;
    auto const& allowed = context.settings.allowed_origins;
    if (std::ranges::find(allowed, origin) == allowed.end() && std::ranges::find(allowed, "*") == allowed.end())
        return;
    response.set_header("Access-Control-Allow-Origin", origin);
    response.set_header("Vary", "Origin");
}

void send(httplib::Response& response, Reply const& reply)
{
    response.status = reply.status;
    if (reply.status == 204)
        return;
    if (!reply.content_type.empty()) {
        response.set_content(reply.bytes, reply.content_type.c_str());
        return;
    }
    response.set_content(reply.body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

Reply check_caller(ServiceContext& context, std::string const& token, Caller& caller)
{
    if (token.empty())
        return Reply::refuse(401, "missing_access_token", "A Twitch access token is required.");
    if (token.size() > 256)
        return Reply::refuse(401, "invalid_token", "The Twitch access token is not valid.");
    if (int const wait = context.rate_limiter->take(token); wait > 0) {
        auto reply = Reply::refuse(429, "rate_limited", "Too many requests; slow down.");
        reply.body["retry_after"] = wait;
        return reply;
    }
    auto const check = context.tokens->check(token);
    if (check.verdict == TokenVerdict::Unavailable)
        return Reply::refuse(503, "identity_unavailable", "Twitch could not confirm who you are right now.");
    if (check.verdict == TokenVerdict::Invalid)
        return Reply::refuse(401, "invalid_token", "The Twitch access token is not valid.");
    caller = check.caller;
    return Reply::ok();
}

Reply with_connection(ServiceContext& context, auto&& work)
{
    auto lease = context.database->acquire();
    if (!lease)
        return storage_failure(lease.error());
    try {
        return work(**lease);
    } catch (std::exception const& error) {
        // A handler is written not to throw; should one still, the request fails alone.
        std::cerr << "[service] request failed: " << error.what() << '\n';
        lease->discard();
        return Reply::refuse(500, "internal_error", "The service failed to answer this request.");
    }
}

using JsonHandler = Reply (*)(EndpointCall const&);

Reply run_json_endpoint(ServiceContext& context, httplib::Request const& request, JsonHandler handler, Channel channel,
    std::size_t body_limit)
{
    if (request.body.size() > body_limit)
        return Reply::refuse(413, "payload_too_large", "The request body is too large.");
    auto body = parse_json_object(request.body);
    if (!body)
        return body.error();
    auto const token = text_member(*body, "access_token", { .required = false, .max_chars = 1024 });
    if (!token)
        return token.error();
    Caller caller;
    if (auto checked = check_caller(context, *token, caller); checked.is_refusal())
        return checked;

    auto const channel_id = text_member(*body, "broadcaster_id", { .max_chars = 20, .accept_number = true });
    if (!channel_id)
        return channel_id.error();
    if (!is_user_id(*channel_id))
        return Reply::refuse(400, "invalid_broadcaster_id", "The broadcaster id is not a Twitch user id.");
    // 422 rather than 403: a client replays queued requests with its current token, and a request
    // queued under another account must be dropped, not retried forever.
    if (channel == Channel::Own && *channel_id != caller.user_id)
        return Reply::refuse(422, "broadcaster_mismatch", "The broadcaster id is not the signed-in user.");

    return with_connection(context, [&](Connection& db) { return handler(EndpointCall { context, caller, *body, db }); });
}

std::string bearer_token(httplib::Request const& request)
{
    auto const header = request.get_header_value("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    if (header.size() <= prefix.size() || !std::equal(prefix.begin(), prefix.end(), header.begin(), [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); }))
        return {};
    return header.substr(prefix.size());
}

Reply run_themes(ServiceContext& context, httplib::Request const& request)
{
    if (request.method == "GET" && request.get_param_value("official") == "1")
        return with_connection(context, [&](Connection& db) { return handle_official_schemes(context, db); });

    Caller caller;
    if (auto checked = check_caller(context, bearer_token(request), caller); checked.is_refusal())
        return checked;
    nlohmann::json body = nlohmann::json::object();
    if (request.method != "GET") {
        if (request.body.size() > max_body_bytes)
            return Reply::refuse(413, "payload_too_large", "The request body is too large.");
        auto parsed = parse_json_object(request.body);
        if (!parsed)
            return parsed.error();
        body = std::move(*parsed);
    }
    return with_connection(context, [&](Connection& db) {
        EndpointCall const call { context, caller, body, db };
        if (request.method == "GET")
            return handle_scheme_catalog(call);
        if (request.method == "POST")
            return handle_scheme_save(call);
        return handle_scheme_delete(call);
    });
}

}

void install_routes(httplib::Server& server, ServiceContext& context)
{
    server.set_payload_max_length(max_feedback_body_bytes);
    // Answers are small and written in pieces; without this, delayed ACKs add 40 ms to each.
    server.set_tcp_nodelay(true);
    // A kept-alive connection holds a request thread; handing it back every 20 requests keeps
    // more connections than threads from starving.
    server.set_keep_alive_max_count(20);

    struct Route {
        std::string_view path;
        JsonHandler handler;
        Channel channel;
        std::size_t body_limit;
    };
    static Route const routes[] = {
        { "/desktopRaidTargets.php", handle_raid_targets, Channel::Own, max_body_bytes },
        { "/desktopViewerChannels.php", handle_viewer_channels, Channel::Own, max_body_bytes },
        { "/desktopAppMode.php", handle_app_mode, Channel::Own, max_body_bytes },
        { "/desktopHeartbeat.php", handle_heartbeat, Channel::Working, max_body_bytes },
        { "/dismissDesktopAnnouncement.php", handle_dismiss_announcement, Channel::Working, max_body_bytes },
        { "/submitDesktopFeedback.php", handle_feedback, Channel::Own, max_feedback_body_bytes },
        { "/localTtsVoiceSettings.php", handle_tts_voice_settings, Channel::Working, max_body_bytes },
        { "/localTtsSynthesize.php", handle_tts_synthesize, Channel::Working, max_body_bytes },
    };
    for (auto const& route : routes) {
        server.Post(std::string(base_path) + std::string(route.path), [&context, &route](httplib::Request const& request, httplib::Response& response) {
            allow_origin(request, response, context);
            send(response, run_json_endpoint(context, request, route.handler, route.channel, route.body_limit));
        });
    }

    auto const themes = std::string(base_path) + "/themesApi.php";
    auto themes_handler = [&context](httplib::Request const& request, httplib::Response& response) {
        allow_origin(request, response, context);
        send(response, run_themes(context, request));
    };
    server.Get(themes, themes_handler);
    server.Post(themes, themes_handler);
    server.Delete(themes, themes_handler);

    server.Get(std::string(base_path) + "/checkDesktopUpdate.php", [&context](httplib::Request const& request, httplib::Response& response) {
        allow_origin(request, response, context);
        send(response, check_for_update(context.settings.releases_dir, request.get_param_value("target"), request.get_param_value("arch"), request.get_param_value("current_version")));
    });
    if (!context.settings.releases_dir.empty()) {
        // Packages are downloaded from here when the release's url points at this service;
        // httplib's mount point refuses paths that leave the folder.
        // The folder must exist for the mount to take; the operator fills it later.
        std::error_code ignored;
        std::filesystem::create_directories(context.settings.releases_dir, ignored);
        if (!server.set_mount_point(std::string(base_path) + "/releases", context.settings.releases_dir.string()))
            std::cerr << "[service] releases: cannot serve " << context.settings.releases_dir << '\n';
    }

    // For load balancers and start-up scripts: answers once the database answers.
    server.Get(std::string(base_path) + "/health", [&context](httplib::Request const&, httplib::Response& response) {
        send(response, with_connection(context, [](Connection& db) {
            auto probe = db.run("SELECT 1");
            return probe ? Reply::ok() : storage_failure(probe.error());
        }));
    });

    server.Options(R"(/mvc/.*)", [&context](httplib::Request const& request, httplib::Response& response) {
        allow_origin(request, response, context);
        response.set_header("Access-Control-Allow-Methods", "GET, POST, DELETE, OPTIONS");
        response.set_header("Access-Control-Allow-Headers", "Content-Type, Authorization");
        response.set_header("Access-Control-Max-Age", "600");
        response.status = 204;
    });

    // Errors httplib answers itself (unknown path, body over the size limit) get the same JSON
    // shape as every other refusal.
    server.set_error_handler([&context](httplib::Request const& request, httplib::Response& response) {
        if (!response.body.empty())
            return;
        allow_origin(request, response, context);
        auto const status = response.status;
        Reply reply = status == 413 ? Reply::refuse(413, "payload_too_large", "The request body is too large.")
            : status == 404         ? Reply::refuse(404, "not_found", "No such endpoint.")
            : status == 405         ? Reply::refuse(405, "method_not_allowed", "This endpoint does not take that method.")
                                    : Reply::refuse(status, "bad_request", "The request could not be read.");
        send(response, reply);
        response.status = status;
    });
    server.set_exception_handler([](httplib::Request const&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        send(response, Reply::refuse(500, "internal_error", "The service failed to answer this request."));
    });
}

}
