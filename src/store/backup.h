// Whole-database backup and restore. A backup is SQLite's compacted copy of the live database. A
// restore never works on the live file until the chosen file has been copied beside it and
// checked there (a database of this program or an older one, undamaged, migrated, with every
// table and column the stores use), and its rows have been copied into a new database of the
// program's own schema, which must answer every query the stores make. Nothing of the chosen
// file's own declarations comes along: no trigger, view or index, no column default, CHECK
// constraint, column type or full-text index of its making. Only then is a marker written that a
// swap is under way, the old file kept as "kalvora.db.pre-restore" (a second name for it) and the
// copy renamed over the live one. The live name thus always names a whole database, the old or the
// restored one; a failure puts the old one back and opens it. Once the restored file is open, the
// old one and the marker go.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "store/database.h"

namespace vornex {

inline constexpr std::string_view backup_open_error = "не открыть копию: {}";
inline constexpr std::string_view not_a_backup_error = "это не резервная копия Vornex";
inline constexpr std::string_view backup_copy_error = "не скопировать базу: {}";
inline constexpr std::string_view newer_backup_error =
    "копия сделана более новой версией Vornex (версия базы {})";
inline constexpr std::string_view backup_missing_table_error = "в копии нет таблицы {}";
inline constexpr std::string_view backup_missing_column_error = "в копии нет столбца {}.{}";
inline constexpr std::string_view backup_id_range_error =
    "в копии номера записей таблицы {} вне допустимого диапазона";
inline constexpr std::string_view backup_infinite_number_error =
    "в копии бесконечное число в столбце {}";
inline constexpr std::string_view pre_restore_suffix = ".pre-restore";
// Beside the live file while a swap is under way: only then may a missing live file be put back.
inline constexpr std::string_view restoring_suffix = ".restoring";
// Copies being checked are named the live file's name, this and six random characters.
inline constexpr std::string_view restore_copy_infix = ".restore-";

// Writes the backup (VACUUM INTO) beside the target and moves it over the target whole: a file
// there is replaced, and a failed backup leaves it as it was (or no file at all).
std::expected<void, std::string> backup_database(sqlite3* db, const std::filesystem::path& target);

// A checked copy of the chosen file beside the live one; removed when it is not moved in.
class RestoreCopy {
  public:
    explicit RestoreCopy(std::filesystem::path path) : path_(std::move(path)) {}
    RestoreCopy(RestoreCopy&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    RestoreCopy& operator=(RestoreCopy&&) = delete;
    ~RestoreCopy();

    const std::filesystem::path& path() const { return path_; }
    // The copy is kept from now on (it was moved in): gives its path.
    std::filesystem::path release() { return std::exchange(path_, {}); }

  private:
    std::filesystem::path path_;
};

// Whether `chosen` names the live file: the same text once normalised, or the same file on disk
// (a symbolic or hard link, a path through "..").
bool is_live_file(const std::filesystem::path& live, const std::filesystem::path& chosen);

// Copies the chosen file beside the live one and checks the copy. None when the chosen file is
// the live file itself (nothing is to be done). Touches neither the live file nor the connection.
std::expected<std::optional<RestoreCopy>, std::string> prepare_restore(
    const std::filesystem::path& live, const std::filesystem::path& chosen);

using DatabaseOpener =
    std::function<std::expected<Database, std::string>(const std::filesystem::path&)>;

// The steps of the swap, for a test to fail or stop the swap just before one of them.
enum class SwapStep { keep_old, move_in, open_restored };
using SwapStepHook = std::function<std::expected<void, std::string>(SwapStep)>;

// With the connection's lock held: closes the live database, keeps it aside, moves the copy in
// and opens it. On failure the old file is back in place and `connection` holds it, open.
std::expected<void, std::string> swap_in_restore(Database& connection,
                                                 const std::filesystem::path& live,
                                                 RestoreCopy copy,
                                                 const DatabaseOpener& open = open_database,
                                                 const SwapStepHook& before_step = {});

// At start-up: opens the live database. When a restore's swap was stopped (its marker is there)
// and the live file is missing, the database kept aside is put back first, or failing that a
// whole checked restore copy; without the marker a missing file is a new start (the user moved
// the database away). Once the database is open the stopped swap is forgotten: the old database
// kept aside goes with the marker. The temporary files that restores and file writes stopped
// half way leave in the folder are removed.
std::expected<Database, std::string> open_live_database(const std::filesystem::path& live);

}  // namespace vornex
