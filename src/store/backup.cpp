#include "store/backup.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/atomic_write.h"
#include "platform/os_error.h"
#include "store/catalog_store.h"
#include "store/estimate_store.h"
#include "store/schema.h"

namespace vornex {

namespace {

namespace fs = std::filesystem;

using Status = std::expected<void, std::string>;

// The first bytes of every SQLite database file.
constexpr std::string_view sqlite_header{"SQLite format 3\0", 16};
// SQLite's files beside a database that hold part of it: commits not yet in the file (WAL), or
// what a write cut short must undo (rollback journal). SQLite reads them when it opens the file.
constexpr std::array<std::string_view, 2> database_sidecars{"-wal", "-journal"};

std::string open_error(std::string_view reason) {
    return fmt::format(fmt::runtime(backup_open_error), reason);
}
std::string copy_error(std::string_view reason) {
    return fmt::format(fmt::runtime(backup_copy_error), reason);
}
std::string copy_error(int error_number) { return copy_error(os_error_text(error_number)); }

fs::path with_suffix(const fs::path& file, std::string_view suffix) {
    return fs::path(file.string() + std::string(suffix));
}

fs::path folder_of(const fs::path& file) {
    return file.parent_path().empty() ? fs::path(".") : file.parent_path();
}

void sync_folder(const fs::path& file) {
    int fd = ::open(folder_of(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// All of `source` from its start into `target`, flushed to the disk; an errno on failure.
int copy_contents(int source, int target) {
    static thread_local char buffer[1 << 20];
    for (off_t offset = 0;;) {
        ssize_t n = ::pread(source, buffer, sizeof buffer, offset);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        offset += n;
        for (ssize_t done = 0; done < n;) {
            ssize_t written = ::write(target, buffer + done, static_cast<std::size_t>(n - done));
            if (written < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += written;
        }
    }
    return ::fsync(target) != 0 ? errno : 0;
}

// Opens a file to copy from; a FIFO or a device is refused, never read.
std::expected<int, std::string> open_source(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(copy_error(errno));
    if (auto regular = check_regular_file(fd); !regular) {
        ::close(fd);
        return std::unexpected(copy_error(regular.error()));
    }
    return fd;
}

// A new name beside the live file in the form of a restore copy's, so that a start-up after a
// stop half way finds and removes what it names; the name is free when this returns.
std::expected<std::string, int> free_copy_name(const fs::path& live) {
    std::string name =
        (folder_of(live) / (live.filename().string() + std::string(restore_copy_infix) + "XXXXXX"))
            .string();
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    ::close(fd);
    ::unlink(name.c_str());
    return name;
}

// Copies `source` (open) into a new file beside the live one, under a restore copy's name.
std::expected<RestoreCopy, std::string> copy_into_new_file(int source, const fs::path& live) {
    auto name = free_copy_name(live);
    if (!name) return std::unexpected(copy_error(name.error()));
    int target = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (target < 0) return std::unexpected(copy_error(errno));
    RestoreCopy copy{fs::path(*name)};
    int error = copy_contents(source, target);
    if (::close(target) != 0 && error == 0) error = errno;
    if (error != 0) return std::unexpected(copy_error(error));
    return copy;
}

// A WAL or journal beside the chosen file goes along under the copy's name, so that SQLite
// opening the copy sees the database exactly as it would see the chosen file.
Status copy_sidecars(const fs::path& chosen, const fs::path& copy) {
    for (std::string_view suffix : database_sidecars) {
        const fs::path from = with_suffix(chosen, suffix);
        struct stat info {};
        if (::lstat(from.c_str(), &info) != 0) {
            if (errno == ENOENT) continue;
            return std::unexpected(copy_error(errno));
        }
        auto source = open_source(from);
        if (!source) return std::unexpected(source.error());
        int target = ::open(with_suffix(copy, suffix).c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        int error = target < 0 ? errno : copy_contents(*source, target);
        ::close(*source);
        if (target >= 0 && ::close(target) != 0 && error == 0) error = errno;
        if (error != 0) return std::unexpected(copy_error(error));
    }
    return {};
}

// The chosen file's bytes (and those of its WAL or journal) into a new file beside the live one.
// A file that does not begin as an SQLite database does is refused before anything is copied.
std::expected<RestoreCopy, std::string> copy_beside(const fs::path& live, const fs::path& chosen) {
    auto source = open_source(chosen);
    if (!source) return std::unexpected(source.error());
    char header[sqlite_header.size()];
    ssize_t got = ::pread(*source, header, sizeof header, 0);
    if (got != static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header, sqlite_header.data(), sizeof header) != 0) {
        int error = got < 0 ? errno : 0;
        ::close(*source);
        if (error != 0) return std::unexpected(copy_error(error));
        return std::unexpected(std::string(not_a_backup_error));
    }
    auto copy = copy_into_new_file(*source, live);
    ::close(*source);
    if (!copy) return std::unexpected(copy.error());
    if (auto sidecars = copy_sidecars(chosen, copy->path()); !sidecars)
        return std::unexpected(sidecars.error());
    return copy;
}

// The store queries the program's pages depend on, run once over the whole copy: a row that no
// command could read fails here rather than in every list after the restore.
Status probe_store_queries(sqlite3* db) {
    if (auto listed = list_estimates(db); !listed)
        return std::unexpected(open_error(listed.error()));
    if (auto items = list_catalog_items(db, std::nullopt); !items)
        return std::unexpected(open_error(items.error()));
    // Any word does: what matters is that the full-text index answers.
    if (auto found = search_memory_items(db, "проба"); !found)
        return std::unexpected(open_error(found.error()));
    return {};
}

bool failed_as_damaged(sqlite3* db) {
    return (sqlite3_extended_errcode(db) & 0xFF) == SQLITE_CORRUPT;
}

// The full-text index must hold exactly what the items hold. Damage inside the index's own
// records passes the page check, and makes searches rank matches with numbers that are none or
// miss items; such an index is built again from the items.
Status check_full_text_index(sqlite3* db) {
    constexpr std::string_view integrity_check =
        "INSERT INTO catalog_fts(catalog_fts, rank) VALUES('integrity-check', 1)";
    auto checked = exec_sql(db, integrity_check);
    // Another error than damage is no index of ours at all: the store queries tell what is wrong.
    if (checked || !failed_as_damaged(db)) return {};
    if (auto rebuilt = exec_sql(db, "INSERT INTO catalog_fts(catalog_fts) VALUES('rebuild')");
        !rebuilt)
        return std::unexpected(open_error(rebuilt.error()));
    if (auto again = exec_sql(db, integrity_check); !again)
        return std::unexpected(open_error(again.error()));
    return {};
}

// The copy must open as a database that has an estimates table, no damage and a schema this
// program knows; it leaves WAL mode with its last commits in the file, and is migrated there, so
// that the swap cannot fail on an old schema. After that every table and column the stores use
// must be there, and their queries must answer.
Status check_copy(const fs::path& copy) {
    {
        sqlite3* raw = nullptr;
        int rc = sqlite3_open_v2(copy.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        Database db(raw);
        if (rc != SQLITE_OK) return std::unexpected(open_error(sqlite_error(db.get())));
        sqlite3_busy_timeout(db.get(), busy_timeout_ms);
        if (auto probe = query_integer(db.get(), "SELECT COUNT(*) FROM estimates"); !probe) {
            // A damaged database is told apart from one that is not ours.
            if (failed_as_damaged(db.get())) return std::unexpected(open_error(probe.error()));
            return std::unexpected(std::string(not_a_backup_error));
        }
        auto version = query_integer(db.get(), "PRAGMA user_version");
        if (!version) return std::unexpected(open_error(version.error()));
        if (*version > current_schema_version)
            return std::unexpected(fmt::format(fmt::runtime(newer_backup_error), *version));
        auto check = Statement::prepare(db.get(), "PRAGMA quick_check");
        if (!check) return std::unexpected(open_error(check.error()));
        auto row = check->step();
        if (!row) return std::unexpected(open_error(row.error()));
        // The check lists what it found; SQLite's own word for all of it is enough for the user.
        if (!*row || check->text(0) != "ok")
            return std::unexpected(open_error(sqlite3_errstr(SQLITE_CORRUPT)));
        check->reset();  // ends its read, which would keep the journal mode from changing
        // Before the first statement that writes (the migration's among them) can set any of it
        // off: the copy keeps no trigger, view or index of someone else's.
        if (auto cleaned = drop_foreign_schema_objects(db.get()); !cleaned)
            return std::unexpected(open_error(cleaned.error()));
        // The live database keeps SQLite's default journal: no WAL beside it to lose or mix up.
        if (auto journal = exec_sql(db.get(), "PRAGMA journal_mode = DELETE"); !journal)
            return std::unexpected(open_error(journal.error()));
    }
    auto migrated = open_database(copy);
    if (!migrated) return std::unexpected(migrated.error());
    auto gap = find_schema_gap(migrated->get());
    if (!gap) return std::unexpected(open_error(gap.error()));
    if (*gap) {
        if ((*gap)->column.empty())
            return std::unexpected(
                fmt::format(fmt::runtime(backup_missing_table_error), (*gap)->table));
        return std::unexpected(
            fmt::format(fmt::runtime(backup_missing_column_error), (*gap)->table, (*gap)->column));
    }
    if (auto completed = create_missing_schema_objects(migrated->get()); !completed)
        return std::unexpected(open_error(completed.error()));
    if (auto index = check_full_text_index(migrated->get()); !index)
        return std::unexpected(index.error());
    return probe_store_queries(migrated->get());
}

// A journal or WAL beside the live file once this program's connection is closed belongs to
// another connection still at work on the old database; a file moved in beside it would be
// read through it.
bool has_sidecar(const fs::path& live) {
    struct stat info {};
    return std::any_of(database_sidecars.begin(), database_sidecars.end(), [&](auto suffix) {
        return ::lstat(with_suffix(live, suffix).c_str(), &info) == 0;
    });
}

// The restored file is used as the old one was: same permissions, same group (where the user
// may give it; the owner is the user anyway).
Status take_mode_and_group(const fs::path& file, const struct stat& old) {
    if (::chmod(file.c_str(), old.st_mode & 07777) != 0) return std::unexpected(copy_error(errno));
    (void)::chown(file.c_str(), static_cast<uid_t>(-1), old.st_gid);
    return {};
}

bool links_unsupported(int error) {
    return error == EPERM || error == EXDEV || error == EMLINK || error == ENOTSUP ||
           error == EOPNOTSUPP || error == ENOSYS;
}

// A second name for the live file, under a restore copy's name; errno when there can be none.
std::expected<RestoreCopy, int> link_beside(const fs::path& live) {
    auto name = free_copy_name(live);
    if (!name) return std::unexpected(name.error());
    if (::link(live.c_str(), name->c_str()) != 0) return std::unexpected(errno);
    return RestoreCopy{fs::path(*name)};
}

// Another name for the old file, or where the file system has no hard links a whole copy of it.
std::expected<RestoreCopy, std::string> second_name_or_copy(const fs::path& live,
                                                            const struct stat& old) {
    auto linked = link_beside(live);
    if (linked) return std::move(*linked);
    if (!links_unsupported(linked.error())) return std::unexpected(copy_error(linked.error()));
    auto source = open_source(live);
    if (!source) return std::unexpected(source.error());
    auto copy = copy_into_new_file(*source, live);
    ::close(*source);
    if (!copy) return std::unexpected(copy.error());
    if (auto taken = take_mode_and_group(copy->path(), old); !taken)
        return std::unexpected(taken.error());
    return copy;
}

// The old file gets the name ".pre-restore" as well, in one rename over the one an earlier
// restore kept.
Status keep_old_file(const fs::path& live, const fs::path& kept, const struct stat& old) {
    auto second = second_name_or_copy(live, old);
    if (!second) return std::unexpected(second.error());
    if (::rename(second->path().c_str(), kept.c_str()) != 0)
        return std::unexpected(copy_error(errno));
    second->release();
    sync_folder(kept);
    return {};
}

// The entries of the live file's folder; none where it cannot be read.
std::vector<fs::directory_entry> folder_entries(const fs::path& live) {
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder_of(live), error), end; !error && it != end;
         it.increment(error))
        entries.push_back(*it);
    return entries;
}

// Names in the live file's folder that only a stopped restore or file write leaves: restore
// copies and their journals, the atomic writer's temporary files and the journal SQLite makes
// beside one when a backup is written there.
bool is_leftover(std::string_view name, std::string_view live_name) {
    if (name.starts_with(fmt::format("{}{}", live_name, restore_copy_infix))) return true;
    return name.starts_with(".kalvora-") &&
           (name.ends_with(".tmp") || name.ends_with(".tmp-journal"));
}

// A restore copy itself (not one of its journals): the prefix and mkstemp's six letters or digits.
bool is_restore_copy(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) return false;
    return std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// The marker of a swap under way, on the disk before the swap's first step.
Status mark_swap(const fs::path& live) {
    const fs::path marker = with_suffix(live, restoring_suffix);
    int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(copy_error(errno));
    int error = ::fsync(fd) != 0 ? errno : 0;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(marker.c_str());
        return std::unexpected(copy_error(error));
    }
    sync_folder(marker);
    return {};
}

// The swap is over and the live file open: the old database kept aside goes, then the marker.
void forget_swap(const fs::path& live) {
    ::unlink(with_suffix(live, pre_restore_suffix).c_str());
    sync_folder(live);
    ::unlink(with_suffix(live, restoring_suffix).c_str());
    sync_folder(live);
}

// The live file is missing: the database a restore kept aside is put back; failing that the
// newest restore copy that checks out as whole.
void put_back_database(const fs::path& live) {
    const fs::path kept = with_suffix(live, pre_restore_suffix);
    struct stat info {};
    if (::lstat(kept.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        if (::rename(kept.c_str(), live.c_str()) == 0) sync_folder(live);
        return;
    }
    const std::string prefix = live.filename().string() + std::string(restore_copy_infix);
    std::vector<std::pair<fs::file_time_type, fs::path>> copies;
    std::error_code error;
    for (const auto& entry : folder_entries(live)) {
        if (is_restore_copy(entry.path().filename().string(), prefix) &&
            entry.is_regular_file(error))
            copies.emplace_back(entry.last_write_time(error), entry.path());
    }
    std::sort(copies.begin(), copies.end(), std::greater<>());
    for (const auto& [time, copy] : copies) {
        if (check_copy(copy) && ::rename(copy.c_str(), live.c_str()) == 0) {
            sync_folder(live);
            return;
        }
    }
}

}  // namespace

RestoreCopy::~RestoreCopy() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove(path_, ignored);
    for (std::string_view suffix : {"-journal", "-wal", "-shm"})
        fs::remove(with_suffix(path_, suffix), ignored);
}

std::expected<void, std::string> backup_database(sqlite3* db, const fs::path& target) {
    // Written whole beside the target and moved in as every export is, so a file the user chose
    // to replace is replaced, or stays as it was when the backup fails.
    return write_file_atomically(target, [db](const fs::path& temporary) -> Status {
        auto vacuum = Statement::prepare(db, "VACUUM INTO ?1");
        if (!vacuum) return std::unexpected(vacuum.error());
        return vacuum->bind(1, temporary.string()).run();
    });
}

bool is_live_file(const fs::path& live, const fs::path& chosen) {
    if (live.lexically_normal() == chosen.lexically_normal()) return true;
    struct stat a {
    }, b{};
    return ::stat(live.c_str(), &a) == 0 && ::stat(chosen.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::expected<std::optional<RestoreCopy>, std::string> prepare_restore(const fs::path& live,
                                                                       const fs::path& chosen) {
    if (auto refused = check_path_text(chosen.native()); !refused)
        return std::unexpected(refused.error());
    if (is_live_file(live, chosen)) return std::optional<RestoreCopy>();
    std::error_code missing;
    if (!fs::exists(chosen, missing)) return std::unexpected(std::string(not_a_backup_error));
    auto copy = copy_beside(live, chosen);
    if (!copy) return std::unexpected(copy.error());
    if (auto checked = check_copy(copy->path()); !checked) return std::unexpected(checked.error());
    return std::optional<RestoreCopy>(std::move(*copy));
}

std::expected<void, std::string> swap_in_restore(Database& connection, const fs::path& live,
                                                 RestoreCopy copy, const DatabaseOpener& open,
                                                 const SwapStepHook& before_step) {
    const fs::path kept = with_suffix(live, pre_restore_suffix);
    bool kept_now = false;
    bool marked = false;
    // Whatever happens below, the connection ends up on the old file or on the restored one.
    auto reopen_old = [&](std::string error) -> std::expected<void, std::string> {
        if (kept_now) ::unlink(kept.c_str());  // a second name of the live file, nothing more
        auto old = open(live);
        if (!old) old = open_database(live);
        if (old) connection = std::move(*old);
        if (marked) ::unlink(with_suffix(live, restoring_suffix).c_str());
        return std::unexpected(std::move(error));
    };
    auto step = [&](SwapStep next) { return before_step ? before_step(next) : Status{}; };

    connection.reset();
    if (has_sidecar(live)) return reopen_old(copy_error(EBUSY));
    struct stat old {};
    if (::stat(live.c_str(), &old) != 0) return reopen_old(copy_error(errno));
    if (auto marking = mark_swap(live); !marking) return reopen_old(marking.error());
    marked = true;
    if (auto go = step(SwapStep::keep_old); !go) return reopen_old(go.error());
    if (auto done = keep_old_file(live, kept, old); !done) return reopen_old(done.error());
    kept_now = true;
    if (auto taken = take_mode_and_group(copy.path(), old); !taken)
        return reopen_old(taken.error());
    if (auto go = step(SwapStep::move_in); !go) return reopen_old(go.error());
    // The one step that changes what the live name holds: old database before, restored after.
    if (::rename(copy.path().c_str(), live.c_str()) != 0) return reopen_old(copy_error(errno));
    copy.release();
    kept_now = false;
    sync_folder(live);

    std::expected<Database, std::string> restored = std::unexpected(std::string());
    if (auto go = step(SwapStep::open_restored); go)
        restored = open(live);
    else
        restored = std::unexpected(go.error());
    if (!restored) {
        // The old file goes back in one rename too; the restored one goes with the name.
        if (::rename(kept.c_str(), live.c_str()) == 0) sync_folder(live);
        return reopen_old(restored.error());
    }
    connection = std::move(*restored);
    forget_swap(live);
    return {};
}

std::expected<Database, std::string> open_live_database(const fs::path& live) {
    struct stat info {};
    const bool swap_stopped = ::lstat(with_suffix(live, restoring_suffix).c_str(), &info) == 0;
    if (swap_stopped && ::lstat(live.c_str(), &info) != 0 && errno == ENOENT)
        put_back_database(live);
    const std::string live_name = live.filename().string();
    for (const auto& entry : folder_entries(live)) {
        std::error_code ignored;
        if (is_leftover(entry.path().filename().string(), live_name) &&
            entry.symlink_status(ignored).type() != fs::file_type::directory)
            fs::remove(entry.path(), ignored);
    }
    auto db = open_database(live);
    if (db && swap_stopped) forget_swap(live);
    return db;
}

}  // namespace vornex
