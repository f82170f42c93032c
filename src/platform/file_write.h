// Writing whole texts to files, with errors in the user's terms (os_error_text).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vornex {

enum class WriteMode { replace, append };

// Opens (creating with 0666 before the umask), writes all bytes of `data` and closes. Only a
// regular file is written: a FIFO, a device or a socket at the path is refused without waiting
// for a peer, and a path holding a NUL character is refused before anything is opened.
std::expected<void, std::string> write_file(const std::filesystem::path& path,
                                            std::string_view data, WriteMode mode);

// A path that reaches `name` inside the folder open as `folder`, whatever becomes meanwhile of the
// path the folder was opened by (a folder link switched to another folder), for writers that
// open their file by name. Valid while `folder` stays open.
std::filesystem::path path_in_open_folder(int folder, std::string_view name);

}  // namespace vornex
