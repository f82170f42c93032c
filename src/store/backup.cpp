#include "store/backup.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "files/atomic_write.h"
#include "platform/os_error.h"

namespace vornex {

namespace {

namespace fs = std::filesystem;

using Status = std::expected<void, std::string>;

std::string open_error(std::string_view reason) {
    return fmt::format(fmt::runtime(backup_open_error), reason);
}
std::string copy_error(std::string_view reason) {
    return fmt::format(fmt::runtime(backup_copy_error), reason);
}

void sync_folder(const fs::path& file) {
    int fd = ::open(file.parent_path().empty() ? "." : file.parent_path().c_str(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The chosen file's bytes into a new file beside the live one, flushed to the disk.
std::expected<RestoreCopy, std::string> copy_beside(const fs::path& live, const fs::path& chosen) {
    int source = ::open(chosen.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (source < 0) return std::unexpected(copy_error(os_error_text(errno)));
    if (auto regular = check_regular_file(source); !regular) {
        ::close(source);
        return std::unexpected(copy_error(regular.error()));
    }
    std::string pattern =
        (live.parent_path() / (live.filename().string() + ".restore-XXXXXX")).string();
    int target = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (target < 0) {
        int error = errno;
        ::close(source);
        return std::unexpected(copy_error(os_error_text(error)));
    }
    RestoreCopy copy{fs::path(pattern)};
    auto fail = [&](int error) -> std::expected<RestoreCopy, std::string> {
        ::close(source);
        ::close(target);
        return std::unexpected(copy_error(os_error_text(error)));
    };
    static thread_local char buffer[1 << 20];
    for (;;) {
        ssize_t n = ::read(source, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t written = ::write(target, buffer + done, static_cast<std::size_t>(n - done));
            if (written < 0) {
                if (errno == EINTR) continue;
                return fail(errno);
            }
            done += written;
        }
    }
    if (::fsync(target) != 0) return fail(errno);
    ::close(source);
    if (::close(target) != 0) return std::unexpected(copy_error(os_error_text(errno)));
    return copy;
}

// The copy must open as a database that has an estimates table and no damage; then it is
// migrated there, so that the swap cannot fail on an old schema.
Status check_copy(const fs::path& copy) {
    {
        sqlite3* raw = nullptr;
        int rc = sqlite3_open_v2(copy.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        Database db(raw);
        if (rc != SQLITE_OK) return std::unexpected(open_error(sqlite_error(db.get())));
        if (auto probe = query_integer(db.get(), "SELECT COUNT(*) FROM estimates"); !probe) {
            // A damaged database is told apart from one that is not ours.
            if ((sqlite3_extended_errcode(db.get()) & 0xFF) == SQLITE_CORRUPT)
                return std::unexpected(open_error(probe.error()));
            return std::unexpected(std::string(not_a_backup_error));
        }
        auto check = Statement::prepare(db.get(), "PRAGMA quick_check");
        if (!check) return std::unexpected(open_error(check.error()));
        auto row = check->step();
        if (!row) return std::unexpected(open_error(row.error()));
        // The check lists what it found; SQLite's own word for all of it is enough for the user.
        if (!*row || check->text(0) != "ok")
            return std::unexpected(open_error(sqlite3_errstr(SQLITE_CORRUPT)));
    }
    auto migrated = open_database(copy);
    if (!migrated) return std::unexpected(migrated.error());
    return {};
}

std::string rename_error() { return copy_error(os_error_text(errno)); }

}  // namespace

RestoreCopy::~RestoreCopy() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove(path_, ignored);
    fs::remove(fs::path(path_.string() + "-journal"), ignored);
}

std::expected<void, std::string> backup_database(sqlite3* db, const fs::path& target) {
    if (auto refused = check_path_text(target.native()); !refused) return refused;
    // The backup is written beside the target and moved in whole; like SQLite itself, it never
    // replaces a file that has content.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) return std::unexpected(os_error_text(EISDIR));
        if (!S_ISREG(existing.st_mode) || existing.st_size > 0)
            return std::unexpected(std::string("output file already exists"));
    }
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
                                                 RestoreCopy copy, const DatabaseOpener& open) {
    const fs::path kept = live.string() + std::string(pre_restore_suffix);
    // Whatever happens below, the connection ends up on the old file or on the restored one.
    auto reopen_old = [&](std::string error) -> std::expected<void, std::string> {
        auto old = open(live);
        if (!old) old = open_database(live);
        if (old) connection = std::move(*old);
        return std::unexpected(std::move(error));
    };

    connection.reset();
    if (::rename(live.c_str(), kept.c_str()) != 0) return reopen_old(rename_error());
    if (::rename(copy.path().c_str(), live.c_str()) != 0) {
        std::string error = rename_error();
        ::rename(kept.c_str(), live.c_str());
        return reopen_old(std::move(error));
    }
    const fs::path moved_in = copy.release();  // the copy is the live file now
    auto restored = open(live);
    if (!restored) {
        // The restored file goes back where it came from, to be removed with the copy.
        ::rename(live.c_str(), moved_in.c_str());
        ::rename(kept.c_str(), live.c_str());
        RestoreCopy discard{moved_in};
        return reopen_old(restored.error());
    }
    connection = std::move(*restored);
    sync_folder(live);
    return {};
}

}  // namespace vornex
