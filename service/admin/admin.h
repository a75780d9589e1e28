#pragma once
// The operator's commands: announcements, the donation link and reading feedback. They write
// the same database the service reads, so a running service picks the change up at the next
// heartbeat without a restart.

#include "storage/database.h"

#include <ostream>
#include <string>
#include <vector>

namespace mirvak::service {

// `args` starts after "admin"; answers the process exit status.
int run_admin_command(ConnectionPool&, std::vector<std::string> const& args, std::ostream& out, std::ostream& err);

}
