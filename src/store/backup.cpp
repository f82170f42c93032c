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
#include "store/catalog_index.h"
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

// Generated columns of the plain tables (a virtual table's columns are its module's).
constexpr std::string_view computed_columns =
    "SELECT count(*) FROM sqlite_schema AS s, pragma_table_xinfo(s.name) AS c "
    "WHERE s.type = 'table' AND s.sql NOT LIKE 'CREATE VIRTUAL TABLE%' AND c.hidden IN (2, 3)";

bool failed_as_damaged(sqlite3* db) {
    return (sqlite3_extended_errcode(db) & 0xFF) == SQLITE_CORRUPT;
}

// Ids reach the interface as JavaScript numbers, exact up to 2^53 - 1; a larger one (or a
// counter that would hand one out next, or none at all at its end) names no row there safely.
constexpr std::string_view ids_out_of_range =
    "SELECT name FROM sqlite_sequence WHERE seq > 9007199254740991 "
    "UNION ALL SELECT 'estimates' FROM estimates WHERE id < -9007199254740991 "
    "UNION ALL SELECT 'estimate_lines' FROM estimate_lines WHERE id < -9007199254740991 "
    "UNION ALL SELECT 'catalog_items' FROM catalog_items WHERE id < -9007199254740991 LIMIT 1";

// The counters of the tables with AUTOINCREMENT go along, so that no id the backup's database
// handed out is handed out again; a counter is only ever raised.
constexpr std::string_view restored_counters =
    "SELECT name, max(seq) AS seq FROM restored.sqlite_sequence WHERE typeof(seq) = 'integer' "
    "AND name IN ('estimates', 'estimate_lines', 'catalog_items') GROUP BY name";

// Rows no command reaches (lines and footers of no estimate) stay behind; a link to a catalogue
// item the backup does not hold is cleared, as deleting an item clears it.
constexpr std::array<std::string_view, 3> unreachable_rows{
    "DELETE FROM estimate_lines WHERE estimate_id NOT IN (SELECT id FROM estimates)",
    "DELETE FROM estimate_footers WHERE estimate_id NOT IN (SELECT id FROM estimates)",
    "UPDATE estimate_lines SET catalog_item_id = NULL WHERE catalog_item_id IS NOT NULL AND "
    "catalog_item_id NOT IN (SELECT id FROM catalog_items)",
};

std::string column_list(const std::vector<std::string_view>& columns) {
    std::string list;
    for (std::string_view column : columns) {
        if (!list.empty()) list += ", ";
        list += column;
    }
    return list;
}

Status copy_counters(sqlite3* db) {
    auto has = query_integer(
        db, "SELECT count(*) FROM restored.sqlite_schema WHERE name = 'sqlite_sequence'");
    if (!has) return std::unexpected(has.error());
    if (*has == 0) return {};
    if (auto raised = exec_sql(
            db, fmt::format("UPDATE main.sqlite_sequence AS s SET seq = r.seq FROM ({}) AS r "
                            "WHERE r.name = s.name AND r.seq > s.seq",
                            restored_counters));
        !raised)
        return raised;
    return exec_sql(db, fmt::format("INSERT INTO main.sqlite_sequence (name, seq) SELECT name, "
                                    "seq FROM ({}) WHERE name NOT IN "
                                    "(SELECT name FROM main.sqlite_sequence)",
                                    restored_counters));
}

// No command reads the key-value table: one the copy lacks, or holds in another shape, is no
// reason to refuse it.
Status copy_key_values(sqlite3* db) {
    auto shape = query_integer(db,
                               "SELECT count(*) FROM pragma_table_info('app_kv', 'restored') "
                               "WHERE name IN ('k', 'v')");
    if (!shape) return std::unexpected(shape.error());
    if (*shape != 2) return {};
    return exec_sql(db,
                    "INSERT OR IGNORE INTO main.app_kv (k, v) SELECT k, v FROM restored.app_kv "
                    "WHERE k IS NOT NULL AND v IS NOT NULL");
}

// A number SQLite holds and JSON cannot: an infinity would reach the interface as no number,
// and the next save would store it so.
std::expected<std::optional<std::string>, std::string> infinite_number(sqlite3* db) {
    auto real_columns =
        Statement::prepare(db, "SELECT name FROM pragma_table_info(?1) WHERE type = 'REAL'");
    if (!real_columns) return std::unexpected(real_columns.error());
    for (const StoreTable& table : store_tables()) {
        if (table.full_text) continue;
        real_columns->reset();
        real_columns->bind(1, table.name);
        auto columns = collect_rows(*real_columns, [](Statement& row) {
            return std::expected<std::string, std::string>(row.text(0));
        });
        if (!columns) return std::unexpected(columns.error());
        if (columns->empty()) continue;
        // One pass over the table, naming the first column found.
        std::string which, any;
        for (const std::string& column : *columns) {
            const std::string infinite = fmt::format("abs({}) = 9e999", column);
            which += fmt::format(" WHEN {} THEN '{}'", infinite, column);
            any += (any.empty() ? "" : " OR ") + infinite;
        }
        auto found = Statement::prepare(
            db, fmt::format("SELECT CASE{} END FROM {} WHERE {} LIMIT 1", which, table.name, any));
        if (!found) return std::unexpected(found.error());
        auto row = found->step();
        if (!row) return std::unexpected(row.error());
        if (*row) return fmt::format("{}.{}", table.name, found->text(0));
    }
    return std::nullopt;
}

// The rows of every table the stores use, copied from the checked copy (attached as "restored")
// into the program's own tables of a new database: none of the copy's declarations (column
// defaults, CHECK constraints, types, collations, references) nor its full-text index comes
// along, only what its rows hold.
Status copy_rows(sqlite3* db) {
    return in_transaction(db, [&]() -> Status {
        // References are checked once every table is in, at the commit.
        if (auto deferred = exec_sql(db, "PRAGMA defer_foreign_keys = ON"); !deferred)
            return deferred;
        auto index = DeferredCatalogIndex::begin(db);
        if (!index) return std::unexpected(index.error());
        for (const StoreTable& table : store_tables()) {
            if (table.full_text) continue;
            const std::string columns = column_list(table.columns);
            if (auto copied = exec_sql(db, fmt::format("INSERT INTO main.{0} ({1}) SELECT {1} "
                                                       "FROM restored.{0}",
                                                       table.name, columns));
                !copied)
                return copied;
        }
        if (auto kv = copy_key_values(db); !kv) return kv;
        for (std::string_view statement : unreachable_rows)
            if (auto done = exec_sql(db, statement); !done) return done;
        if (auto counters = copy_counters(db); !counters) return counters;
        return index->finish(db);
    });
}

// What no command could work with, in the copied rows: ids the interface cannot hold exactly,
// numbers JSON cannot carry.
Status check_copied_rows(sqlite3* db) {
    auto beyond = Statement::prepare(db, ids_out_of_range);
    if (!beyond) return std::unexpected(open_error(beyond.error()));
    auto row = beyond->step();
    if (!row) return std::unexpected(open_error(row.error()));
    if (*row)
        return std::unexpected(fmt::format(fmt::runtime(backup_id_range_error), beyond->text(0)));
    auto infinite = infinite_number(db);
    if (!infinite) return std::unexpected(open_error(infinite.error()));
    if (*infinite)
        return std::unexpected(fmt::format(fmt::runtime(backup_infinite_number_error), **infinite));
    return {};
}

// The rows of the checked copy at `copy` into the new database at `path`.
Status fill_rebuilt(const fs::path& path, const fs::path& copy) {
    auto db = open_scratch_database(path);
    if (!db) return std::unexpected(open_error(db.error()));
    auto attach = Statement::prepare(db->get(), "ATTACH DATABASE ?1 AS restored");
    if (!attach) return std::unexpected(open_error(attach.error()));
    if (auto attached = attach->bind(1, copy.string()).run(); !attached)
        return std::unexpected(open_error(attached.error()));
    // The copy is read and the new file written in one pass each: room for their pages saves
    // reading them again for each index and each reference checked.
    (void)exec_sql(db->get(),
                   "PRAGMA main.cache_size = -32768; PRAGMA restored.cache_size = -32768");
    if (auto copied = copy_rows(db->get()); !copied)
        return std::unexpected(open_error(copied.error()));
    if (auto detached = exec_sql(db->get(), "DETACH DATABASE restored"); !detached)
        return std::unexpected(open_error(detached.error()));
    if (auto rows = check_copied_rows(db->get()); !rows) return std::unexpected(rows.error());
    return probe_store_queries(db->get());
}

// A file's bytes flushed to the disk; an errno on failure.
int sync_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = ::fsync(fd) != 0 ? errno : 0;
    ::close(fd);
    return error;
}

// A new database beside the live one, of the program's own schema, holding the rows of the
// checked copy at `copy`. It is built without a sync of the disk for each step of its schema and
// flushed whole once its connection is closed.
std::expected<RestoreCopy, std::string> rebuilt_from(const fs::path& copy, const fs::path& live) {
    auto name = free_copy_name(live);
    if (!name) return std::unexpected(copy_error(name.error()));
    RestoreCopy rebuilt{fs::path(*name)};
    if (auto filled = fill_rebuilt(rebuilt.path(), copy); !filled)
        return std::unexpected(filled.error());
    if (int error = sync_file(rebuilt.path()); error != 0)
        return std::unexpected(copy_error(error));
    return rebuilt;
}

// The copy must open as a database that has an estimates table, no damage and a schema this
// program knows; it leaves WAL mode with its last commits in the file, and is migrated there.
// After that every table and column the stores use must be there. Its rows then go into a new
// database of the program's own making, whose store queries must answer: that one is what a
// swap moves in.
std::expected<RestoreCopy, std::string> check_copy(const fs::path& copy, const fs::path& live) {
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
        // The copy's own CHECK constraints are no test of its pages, and would run its code.
        if (auto ignored = exec_sql(db.get(), "PRAGMA ignore_check_constraints = ON"); !ignored)
            return std::unexpected(open_error(ignored.error()));
        // The program makes no computed columns; the check would compute every one of them for
        // every row, at whatever cost its expression has.
        auto computed = query_integer(db.get(), computed_columns);
        if (!computed) return std::unexpected(open_error(computed.error()));
        if (*computed != 0) return std::unexpected(std::string(not_a_backup_error));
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
    migrated->reset();
    return rebuilt_from(copy, live);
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
        auto checked = check_copy(copy, live);
        if (checked && ::rename(checked->path().c_str(), live.c_str()) == 0) {
            checked->release();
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
    auto checked = check_copy(copy->path(), live);
    if (!checked) return std::unexpected(checked.error());
    return std::optional<RestoreCopy>(std::move(*checked));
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
