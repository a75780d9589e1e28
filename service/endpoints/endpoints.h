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
    Caller const& caller;
    nlohmann::json const& body;
    Connection& db;
};

Reply handle_raid_targets(EndpointCall const&);
Reply handle_viewer_channels(EndpointCall const&);
Reply handle_app_mode(EndpointCall const&);
Reply handle_heartbeat(EndpointCall const&);
Reply handle_dismiss_announcement(EndpointCall const&);
Reply handle_feedback(EndpointCall const&);
// A feedback report sent without a Twitch token: no user, limited per client address.
Reply handle_anonymous_feedback(ServiceContext&, Connection&, nlohmann::json const& body, std::string_view client_address);
Reply handle_tts_voice_settings(EndpointCall const&);
Reply handle_tts_synthesize(EndpointCall const&);

// The themes API: GET (catalog), POST (save), DELETE (delete); the public list needs no caller.
Reply handle_official_schemes(ServiceContext&, Connection&);
Reply handle_scheme_catalog(EndpointCall const&);
Reply handle_scheme_save(EndpointCall const&);
Reply handle_scheme_delete(EndpointCall const&);

// A database failure: logged for the operator, answered without its details.
Reply storage_failure(Error const&);
// Twitch's Helix did not answer a lookup: logged with its cause, answered 502.
Reply lookup_failure(Error const&);

}
