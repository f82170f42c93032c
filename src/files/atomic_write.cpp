#include "files/atomic_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "platform/file_write.h"
#include "platform/os_error.h"

namespace vornex {
namespace {

namespace fs = std::filesystem;

using Result = std::expected<void, std::string>;

constexpr std::string_view temporary_prefix = ".kalvora-";
constexpr std::string_view temporary_suffix = ".tmp";
// A temporary file untouched this long, and locked by no writer, was left by a write that never
// finished (a crash, a kill, a power loss).
constexpr auto stale_after = std::chrono::minutes(10);
// The files SQLite reads beside a database when it opens it: what a write cut short must undo,
// and commits not yet in the file.
constexpr std::array<std::string_view, 3> database_files{"", "-journal", "-wal"};

// What the target names after following links. A link named by the user stays a link: the file
// it points to is the one replaced. Only a regular file is replaced: a FIFO, a device or a socket
// would become a file (a device node, for one, when run as root).
std::expected<fs::path, std::string> resolved_target(const fs::path& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) {
        if (errno == ELOOP) return std::unexpected(os_error_text(errno));
        // Nothing there yet (a new name, or a link to one): the link is still followed.
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(target, error))) return target;
        fs::path resolved = fs::weakly_canonical(target, error);
        if (error) return std::unexpected(os_error_text(error));
        return resolved;
    }
    if (S_ISDIR(info.st_mode)) return std::unexpected(os_error_text(EISDIR));
    if (!S_ISREG(info.st_mode)) return std::unexpected(std::string(not_regular_file_error));
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(target, error))) return target;
    fs::path resolved = fs::canonical(target, error);
    if (error) return std::unexpected(os_error_text(error));
    return resolved;
}

// The folder a write works in, open for as long as the write runs.
class OpenFolder {
  public:
    static std::expected<OpenFolder, std::string> open(const fs::path& folder) {
        int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return std::unexpected(os_error_text(errno));
        return OpenFolder(fd);
    }
    OpenFolder(OpenFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OpenFolder& operator=(OpenFolder&&) = delete;
    ~OpenFolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

  private:
    explicit OpenFolder(int fd) : fd_(fd) {}
    int fd_;
};

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::mutex& guarded_mutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<fs::path>& guarded_databases() {
    static std::vector<fs::path> databases;
    return databases;
}

// Whether `name` in the open folder is a live database or one of its files: the same file on
// disk (whatever it is called), or the name of one of them in the database's own folder, also
// while that file does not exist (a journal written there would be taken for the database's own).
bool is_live_database_file(int folder, const std::string& name) {
    struct stat here {};
    if (::fstat(folder, &here) != 0) return false;
    struct stat target {};
    const bool exists = ::fstatat(folder, name.c_str(), &target, 0) == 0;
    std::lock_guard lock(guarded_mutex());
    for (const fs::path& database : guarded_databases()) {
        struct stat database_folder {};
        const bool same_folder = ::stat(database.parent_path().c_str(), &database_folder) == 0 &&
                                 same_file(database_folder, here);
        for (std::string_view suffix : database_files) {
            const std::string file_name = database.filename().string() + std::string(suffix);
            if (same_folder && name == file_name) return true;
            struct stat file {};
            if (exists && ::stat((database.parent_path() / file_name).c_str(), &file) == 0 &&
                same_file(file, target))
                return true;
        }
    }
    return false;
}

bool is_temporary_name(std::string_view name) {
    if (name.size() != temporary_prefix.size() + 8 + temporary_suffix.size() ||
        !name.starts_with(temporary_prefix) || !name.ends_with(temporary_suffix))
        return false;
    for (char c : name.substr(temporary_prefix.size(), 8))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Opened without following a link and without waiting on a FIFO; removed only when it is our
// own regular file, old, and no writer holds its lock.
void remove_if_stale(int folder, const char* name, std::chrono::system_clock::time_point now) {
    int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    const bool ours = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                      info.st_uid == ::geteuid() && info.st_nlink == 1;
    const auto modified = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
    if (ours && now - modified >= stale_after && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Still the same file under that name: nobody replaced it meanwhile.
        struct stat named {};
        if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(named, info))
            ::unlinkat(folder, name, 0);
    }
    ::close(fd);
}

void remove_stale_temporaries_in(int folder) {
    int listing = ::dup(folder);
    if (listing < 0) return;
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return;
    }
    ::rewinddir(entries);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(entries))
        if (is_temporary_name(entry->d_name)) names.emplace_back(entry->d_name);
    ::closedir(entries);
    const auto now = std::chrono::system_clock::now();
    for (const std::string& name : names) remove_if_stale(folder, name.c_str(), now);
}

// Created with 0666 before the umask, so a new file gets the same mode as any other new file.
// The returned descriptor holds the file's lock until the write is over, so that a write still
// running is never taken for a stale one.
std::expected<int, std::string> create_temporary(int folder, std::string& temporary) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A fixed short name: the target's own may already be as long as a name can be.
        std::string candidate =
            fmt::format("{}{:08x}{}", temporary_prefix, random(), temporary_suffix);
        int fd = ::openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX | LOCK_NB);
            temporary = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST) return std::unexpected(os_error_text(errno));
    }
    return std::unexpected(os_error_text(EEXIST));
}

Result close_checked(int fd, Result result) {
    if (::close(fd) != 0 && result) return std::unexpected(os_error_text(errno));
    return result;
}

// The filler may have replaced the file, so it is opened again by name to be synced.
Result settle(int folder, const std::string& temporary, const std::string& target) {
    int fd = ::openat(folder, temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    struct stat old_file {};
    if (::fstatat(folder, target.c_str(), &old_file, 0) == 0 && S_ISREG(old_file.st_mode) &&
        ::fchmod(fd, old_file.st_mode & 07777) != 0)
        return close_checked(fd, std::unexpected(os_error_text(errno)));
    if (::fsync(fd) != 0) return close_checked(fd, std::unexpected(os_error_text(errno)));
    return close_checked(fd, {});
}

Result write_all(const fs::path& path, std::string_view data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    while (!data.empty()) {
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return close_checked(fd, std::unexpected(os_error_text(errno)));
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
    return close_checked(fd, {});
}

}  // namespace

LiveDatabaseGuard::LiveDatabaseGuard(fs::path database) {
    if (database == ":memory:") return;  // no file to keep writes from
    std::error_code error;
    database_ = fs::absolute(database, error).lexically_normal();
    if (error) database_ = std::move(database);
    std::lock_guard lock(guarded_mutex());
    guarded_databases().push_back(database_);
}

LiveDatabaseGuard::~LiveDatabaseGuard() {
    if (database_.empty()) return;
    std::lock_guard lock(guarded_mutex());
    auto& databases = guarded_databases();
    if (auto it = std::find(databases.begin(), databases.end(), database_); it != databases.end())
        databases.erase(it);
}

void remove_stale_temporaries(const fs::path& folder) {
    auto open = OpenFolder::open(folder);
    if (open) remove_stale_temporaries_in(open->fd());
}

Result write_file_atomically(const fs::path& given_target, const FileFiller& fill) {
    if (auto refused = check_path_text(given_target.native()); !refused) return refused;
    auto target = resolved_target(given_target);
    if (!target) return std::unexpected(target.error());
    auto folder = OpenFolder::open(target->parent_path());
    if (!folder) return std::unexpected(folder.error());
    const std::string name = target->filename().string();
    if (is_live_database_file(folder->fd(), name))
        return std::unexpected(std::string(live_database_write_error));
    remove_stale_temporaries_in(folder->fd());
    std::string temporary;
    auto lock = create_temporary(folder->fd(), temporary);
    if (!lock) return std::unexpected(lock.error());
    Result result = fill(path_in_open_folder(folder->fd(), temporary));
    if (result) result = settle(folder->fd(), temporary, name);
    if (result && ::renameat(folder->fd(), temporary.c_str(), folder->fd(), name.c_str()) != 0)
        result = std::unexpected(os_error_text(errno));
    if (!result) ::unlinkat(folder->fd(), temporary.c_str(), 0);
    ::close(*lock);
    if (!result) return result;
    // Without this the rename itself may not survive a power loss.
    ::fsync(folder->fd());
    return {};
}

Result write_file_atomically(const fs::path& target, std::string_view data) {
    return write_file_atomically(
        target, [data](const fs::path& temporary) { return write_all(temporary, data); });
}

}  // namespace vornex
