/*
 * Lets callers open a PostgreSQL connection without seeing any pqxx type.
 */
#pragma once

#include "storage/database.h"

namespace mirvak::service {

Result<std::unique_ptr<Connection>> open_postgres_connection(const std::string& uri);

}
