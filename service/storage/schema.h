#pragma once
// One schema for both databases, brought up to date by numbered migrations at start. Several
// instances may start together on one PostgreSQL database: the first takes an advisory lock and
// the others wait, then find nothing left to do.

#include "storage/database.h"

namespace mirvak::service {

Result<int> migrate_schema(Connection&);

// Replaces the official colour schemes with the given JSON array of scheme records.
Result<std::size_t> seed_official_schemes(Connection&, std::string_view json_array);

}
