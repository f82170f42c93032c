// Every file the user names is written through here: the content goes to a temporary file beside
// the target, reaches the disk, takes the target's mode (or a new file's default) and is renamed
// over the target. A failed or interrupted write leaves an older file as it was, and a failed
// write to a new name leaves nothing behind. The folder is opened once and every step works
// through it, so a link to the folder switched meanwhile changes nothing.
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

inline constexpr std::string_view live_database_write_error =
    "нельзя сохранить поверх базы данных Vornex: выберите другой файл";

// Errors are in the user's terms (os_error_text), or the filler's own text. A path holding a NUL
// is refused; so is a target that exists and is not a regular file once links are followed ("это
// не обычный файл"; a folder gives the system's "Is a directory"), and the live database or a
// file SQLite keeps beside it (live_database_write_error). Before writing, the folder's stale
// temporary files of earlier writes that never finished are removed.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                       const FileFiller& fill);
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target,
                                                       std::string_view data);

// While one lives, no write lands on the database file it names (under any name: a link, a
// second hard name, another spelling of its folder) nor on the journal and WAL that SQLite reads
// beside it. The application state holds one for the database it has open.
class LiveDatabaseGuard {
  public:
    explicit LiveDatabaseGuard(std::filesystem::path database);
    ~LiveDatabaseGuard();
    LiveDatabaseGuard(const LiveDatabaseGuard&) = delete;
    LiveDatabaseGuard& operator=(const LiveDatabaseGuard&) = delete;

  private:
    std::filesystem::path database_;
};

// Removes this writer's own temporary files (".kalvora-" and 8 hex digits ".tmp") from the
// folder when they are regular files of this user, untouched for ten minutes and held by no
// running write.
void remove_stale_temporaries(const std::filesystem::path& folder);

}  // namespace vornex
