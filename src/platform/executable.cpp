/*
 * Reads the /proc/self/exe link; a read error or an empty target gives none.
 */
#include "platform/executable.h"

#include <system_error>

namespace vornex {

std::optional<std::filesystem::path> current_executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) return std::nullopt;
    return path;
}

}  // namespace vornex
