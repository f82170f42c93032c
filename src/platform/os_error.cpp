/*
 * Turns system error numbers into the message plus its number, and guards file paths and
 * descriptors so reads and writes report a NUL in the path, a folder or a non-regular file in
 * those same terms.
 */
#include "platform/os_error.h"

#include <fmt/core.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace vornex {

std::string os_error_text(int error_number) {
    char buffer[256];
    // GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", text, error_number);
}

std::string os_error_text(const std::error_code& error) {
    // Both categories carry errno values here, so they get the same numbered text; any other
    // category gives only its own message.
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return os_error_text(error.value());
    return error.message();
}

std::expected<void, std::string> check_path_text(std::string_view path) {
    if (path.find('\0') != std::string_view::npos)
        return std::unexpected(std::string(nul_in_path_error));
    return {};
}

std::expected<void, std::string> check_regular_file(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::unexpected(os_error_text(errno));
    // A folder is reported through the system's own text for EISDIR, unlike FIFOs, devices and
    // sockets, which share one fixed message.
    if (S_ISDIR(info.st_mode)) return std::unexpected(os_error_text(EISDIR));
    if (!S_ISREG(info.st_mode)) return std::unexpected(std::string(not_regular_file_error));
    return {};
}

}  // namespace vornex
