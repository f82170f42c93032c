// File and process errors as the user sees them: the system's description and its number.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace vornex {

// "No such file or directory (os error 2)"
std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);

// A FIFO, a device or a socket where a file is read or written.
inline constexpr std::string_view not_regular_file_error = "это не обычный файл";
// A path with a NUL character, which the system would cut short and take for another file.
inline constexpr std::string_view nul_in_path_error = "в пути к файлу есть нулевой символ";

std::expected<void, std::string> check_path_text(std::string_view path);
// The open file is a regular one; a folder gives the system's own "Is a directory".
std::expected<void, std::string> check_regular_file(int fd);

}  // namespace vornex
