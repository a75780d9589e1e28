#pragma once
// What an endpoint answers: a JSON body (with `ok`) or raw bytes such as MP3 audio. A refusal
// carries a machine-readable `reason` for the sync clients and a readable `error` for the
// endpoints whose clients show text; every refusal is a 4xx (or 5xx when a dependency failed),
// never a crash.

#include <nlohmann/json.hpp>

#include <string>

namespace mirvak::service {

struct [[nodiscard]] Reply {
    int status { 200 };
    nlohmann::json body;
    std::string bytes;
    std::string content_type;

    static Reply ok(nlohmann::json members = nlohmann::json::object())
    {
        Reply reply;
        reply.body = std::move(members);
        reply.body["ok"] = true;
        return reply;
    }

    static Reply refuse(int status, std::string reason, std::string error)
    {
        Reply reply;
        reply.status = status;
        reply.body = { { "ok", false }, { "reason", std::move(reason) }, { "error", std::move(error) } };
        return reply;
    }

    static Reply audio(std::string mp3)
    {
        Reply reply;
        reply.bytes = std::move(mp3);
        reply.content_type = "audio/mpeg";
        return reply;
    }

    bool is_refusal() const { return status >= 400; }
};

}
