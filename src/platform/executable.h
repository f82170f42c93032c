// The path of the running program.
#pragma once

#include <filesystem>
#include <optional>

namespace vornex {

// None when the system does not tell.
std::optional<std::filesystem::path> current_executable_path();

}  // namespace vornex
