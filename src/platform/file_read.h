// Reading whole files, with errors in the user's terms (os_error_text).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace vornex {

// Only a regular file is read (see write_file for what is refused and why).
std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path);

}  // namespace vornex
