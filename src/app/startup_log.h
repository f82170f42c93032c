// The start-up log: the one log file the program writes, an entry per failure report.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vornex {

// HOME/Library/Logs/com.kalvora.desktop/startup.log; none when HOME is not set.
std::optional<std::filesystem::path> startup_log_path();

// "YYYY-MM-DD HH:MM:SS text\n" with the local time of `when` (TZ when set, else the system zone).
std::string startup_log_entry(std::string_view text, std::chrono::system_clock::time_point when);

// Appends one entry, creating the file and its folders as needed.
std::expected<void, std::string> append_startup_log(
    const std::filesystem::path& path, std::string_view text,
    std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

}  // namespace vornex
