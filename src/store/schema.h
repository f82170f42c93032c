// The schema version the program writes, and the column probe the migration ladder uses.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "store/database.h"

namespace vornex {

inline constexpr int current_schema_version = 11;

// Whether `table` has a column named exactly `column` (byte for byte). Only the program's own
// table names are passed: the name is placed into the pragma text as it is.
std::expected<bool, std::string> column_exists(sqlite3* db, std::string_view table,
                                               std::string_view column);

}  // namespace vornex
