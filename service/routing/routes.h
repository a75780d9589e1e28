#pragma once
// The service's endpoints under `/mvc` as one route table, handed to the transport as its
// RequestHandler: each request passes the same checks first (size, JSON, token, rate, whose
// channel), then its endpoint's handler runs with a database connection of its own. CORS
// answers go to the allowed origins.

#include "http/server.h"
#include "service_context.h"

namespace mirvak::service {

inline constexpr std::size_t max_body_bytes = std::size_t { 16 } * 1024;
// Feedback carries a log excerpt.
inline constexpr std::size_t max_feedback_body_bytes = std::size_t { 256 } * 1024;

RequestHandler make_request_handler(ServiceContext&);

}
