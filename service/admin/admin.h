#pragma once
// The operator's commands: announcements, the donation link, reading and purging feedback, and
// one installation's records. They write
// the same database the service reads, so a running service picks the change up at the next
// heartbeat without a restart.

#include "storage/database.h"

#include <ostream>
#include <string>
#include <vector>

namespace mirvak::service {

// `args` starts after "admin"; answers the process exit status.
// Help is answered before any database is opened, so it works without one.
bool is_admin_help(const std::vector<std::string>& args);
int print_admin_help(std::ostream& out);
int run_admin_command(ConnectionPool&, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}
