/*
 * Builds the start-up log's path from HOME and appends time-stamped lines to it, creating missing
 * folders first.
 */
#include "app/startup_log.h"

#include <fmt/chrono.h>
#include <fmt/core.h>

#include <cstdlib>
#include <ctime>

#include "app/build_info.h"
#include "platform/file_write.h"
#include "platform/os_error.h"

namespace vornex {

std::optional<std::filesystem::path> startup_log_path() {
    const char* home = std::getenv("HOME");
    // Without HOME there is no log, and report then writes only to standard error and the alert.
    if (!home) return std::nullopt;
    return std::filesystem::path(home) / "Library" / "Logs" / app_identifier / "startup.log";
}

std::string startup_log_entry(std::string_view text, std::chrono::system_clock::time_point when) {
    // TZ may have changed since the last entry; localtime_r alone does not look again.
    tzset();
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    return fmt::format("{:%Y-%m-%d %H:%M:%S} {}\n", local, text);
}

std::expected<void, std::string> append_startup_log(const std::filesystem::path& path,
                                                    std::string_view text,
                                                    std::chrono::system_clock::time_point when) {
    std::error_code error;
    // A bare file name has no folder to create, so the entry goes to that name in the working
    // directory.
    if (path.has_parent_path()) {
        // Existing folders are no error here; only a real failure returns its OS text.
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) return std::unexpected(os_error_text(error));
    }
    return write_file(path, startup_log_entry(text, when), WriteMode::append);
}

}  // namespace vornex
