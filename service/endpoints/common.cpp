#include "endpoints/endpoints.h"

#include <chrono>
#include <iostream>

namespace mirvak::service {

std::int64_t unix_now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Reply storage_failure(Error const& error)
{
    std::cerr << "[service] storage: " << error.message << '\n';
    return Reply::refuse(503, "storage_unavailable", "The service cannot reach its database right now.");
}

}
