#pragma once
// The HTTP face of the service: every endpoint under `/mvc`, with the checks every request
// passes first (size, JSON, token, rate, identity, whose rows) and CORS for the app's origin.

#include "service_context.h"

#include <httplib.h>

namespace mirvak::service {

inline constexpr std::size_t max_body_bytes = 16 * 1024;
// Feedback carries a log excerpt.
inline constexpr std::size_t max_feedback_body_bytes = 256 * 1024;

void install_routes(httplib::Server&, ServiceContext&);

}
