#pragma once
// One handler per endpoint group. Each gets the checked caller, the parsed body and a database
// connection of its own; it answers a Reply and never throws on bad input.

#include "http/reply.h"
#include "identity/twitch.h"
#include "service_context.h"

#include <nlohmann/json.hpp>

namespace mirvak::service {

struct EndpointCall {
    ServiceContext& context;
    const Caller& caller;
    const nlohmann::json& body;
    Connection& db;
};

Reply handle_raid_targets(const EndpointCall&);
Reply handle_viewer_channels(const EndpointCall&);
Reply handle_app_mode(const EndpointCall&);
Reply handle_heartbeat(const EndpointCall&);
Reply handle_dismiss_announcement(const EndpointCall&);
Reply handle_feedback(const EndpointCall&);
// A feedback report sent without a Twitch token: no user, limited per client address.
Reply handle_anonymous_feedback(ServiceContext&, Connection&, const nlohmann::json& body, std::string_view client_address);
Reply handle_tts_voice_settings(const EndpointCall&);
Reply handle_tts_synthesize(const EndpointCall&);

// The themes API: GET (catalog), POST (save), DELETE (delete); the public list needs no caller.
Reply handle_official_schemes(ServiceContext&, Connection&);
Reply handle_scheme_catalog(const EndpointCall&);
Reply handle_scheme_save(const EndpointCall&);
Reply handle_scheme_delete(const EndpointCall&);

// A database failure: logged for the operator, answered without its details.
Reply storage_failure(const Error&);
// Twitch's Helix did not answer a lookup: logged with its cause, answered 502.
Reply lookup_failure(const Error&);

}
