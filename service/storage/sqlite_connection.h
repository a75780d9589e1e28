#pragma once

#include "storage/database.h"

namespace mirvak::service {

// WAL, a busy wait instead of immediate "database is locked", foreign keys on.
Result<std::unique_ptr<Connection>> open_sqlite_connection(const std::string& path);

}
