/*
 * Prints phase times to stderr once the enabling call has set a shared flag; phases reached
 * earlier are dropped.
 */
#include "platform/gtk/startup_trace.h"

#include <glib.h>

#include <cstdio>

namespace mirvak::gtk {

namespace {

bool trace_on = false;

}

void enable_startup_trace_if_asked(bool test_build)
{
    const char* asked = g_getenv("MIRVAK_STARTUP_TRACE");
    // Unset, empty or exactly "0" means off; even "false" turns it on.
    trace_on = test_build && asked && *asked && std::string_view(asked) != "0";
}

bool startup_trace_enabled()
{
    return trace_on;
}

void trace_startup(std::string_view phase)
{
    if (!trace_on)
        return;
    const double now_ms = static_cast<double>(g_get_real_time()) / 1000.0;
    // A string_view may lack a terminating null, so the precision bounds the read.
    std::fprintf(stderr, "[startup] %.*s %.3f\n", static_cast<int>(phase.size()), phase.data(), now_ms);
}

}
