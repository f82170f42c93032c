// The commands that bring files in and out of the database as a whole: spreadsheet imports,
// the estimate exchange file, and backup and restore.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/command_table.h"

namespace vornex {

// Both read and check the workbook unlocked; only the writes hold the lock. The window runs them
// off its main thread.
std::expected<std::int64_t, std::string> import_estimate_xlsx(AppState& state,
                                                              const std::string& path);
// [written, skipped]
std::expected<std::vector<std::int64_t>, std::string> import_catalog_xlsx(AppState& state,
                                                                          const std::string& path);

// The estimate is loaded under the lock; the file is written after it is released.
std::expected<void, std::string> export_estimate_vrnx(AppState& state, std::int64_t id,
                                                      const std::string& path);
// The file is read and decoded unlocked; the new estimate is written under the lock.
std::expected<JsonText, std::string> import_estimate_vrnx(AppState& state, const std::string& path);

// VACUUM INTO a new file, under the lock.
std::expected<void, std::string> export_all_data(AppState& state, const std::string& path);
// The chosen file is copied and checked unlocked; the swap holds the lock.
std::expected<void, std::string> import_all_data(AppState& state, const std::string& path);

}  // namespace vornex
