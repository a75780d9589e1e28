#include "endpoints/endpoints.h"

#include <chrono>
#include <iostream>

namespace mirvak::service {

std::int64_t unix_now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Reply lookup_failure(const Error& error)
{
    // The cause goes to the operator; the client learns only that Twitch did not answer.
    std::cerr << "[service] twitch: " << error.message << '\n';
    return Reply::refuse(502, "twitch_lookup_failed", "Twitch could not be asked about that channel.");
}

Reply storage_failure(const Error& error)
{
    std::cerr << "[service] storage: " << error.message << '\n';
    return Reply::refuse(503, "storage_unavailable", "The service cannot reach its database right now.");
}

}
