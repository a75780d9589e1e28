#pragma once
// Start-up trace of test builds: started with MIRVAK_STARTUP_TRACE set, the host prints the
// moment each start-up phase is reached, and lets its pages do the same, so the start-up
// benchmark can tell where the time between exec and a visible dashboard goes. Each line is
// "[startup] <phase> <wall-clock milliseconds>": the pages run in other processes, and the
// wall clock is the one clock they and the benchmark share.

#include <string_view>

namespace mirvak::gtk {

// Reads the environment once; only builds that allow automation may trace.
void enable_startup_trace_if_asked(bool test_build);

bool startup_trace_enabled();

void trace_startup(std::string_view phase);

}
