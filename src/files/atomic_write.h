// Every file the user names is written through here: the content goes to a temporary file beside
// the target, reaches the disk, takes the target's mode (or a new file's default) and is renamed
// over the target. A failed or interrupted write leaves an older file as it was, and a failed
// write to a new name leaves nothing behind.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vornex {

// Fills the temporary file at the given path (which already exists, empty); writers that open the
// file by name themselves (the workbook writer) may replace it.
using FileFiller = std::function<std::expected<void, std::string>(const std::filesystem::path&)>;

// Errors are in the user's terms (os_error_text), or the filler's own text. A path holding a NUL
// is refused; so is a target that exists and is not a regular file once links are followed ("это
// не обычный файл"; a folder gives the system's "Is a directory"). Before writing, the folder's
// stale temporary files of earlier writes that never finished are removed.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                       const FileFiller& fill);
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                       std::string_view data);

// Removes this writer's own temporary files (".kalvora-" and 8 hex digits ".tmp") from the
// folder when they are regular files of this user, untouched for ten minutes and held by no
// running write.
void remove_stale_temporaries(const std::filesystem::path& folder);

}  // namespace vornex
