// The export commands: each loads what it writes under the connection lock and writes the file
// after releasing it, through the atomic-write helper, so a failed export never damages an older
// file.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "app/app_state.h"

namespace vornex {

std::expected<void, std::string> export_estimate_xlsx(AppState& state, std::int64_t id,
                                                      const std::string& path);
std::expected<void, std::string> export_catalog_xlsx(AppState& state, const std::string& path);
std::expected<void, std::string> export_estimate_csv(AppState& state, std::int64_t id,
                                                     const std::string& path);
std::expected<void, std::string> write_estimate_pdf(AppState& state, std::int64_t id,
                                                    const std::string& path,
                                                    const std::optional<std::string>& print_font);

}  // namespace vornex
