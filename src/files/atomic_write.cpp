#include "files/atomic_write.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>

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
void remove_if_stale(const fs::path& path, fs::file_time_type now) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    const bool ours = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                      info.st_uid == ::geteuid() && info.st_nlink == 1;
    std::error_code error;
    const fs::file_time_type modified = fs::last_write_time(path, error);
    if (ours && !error && now - modified >= stale_after && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Still the same file under that name: nobody replaced it meanwhile.
        struct stat named {};
        if (::lstat(path.c_str(), &named) == 0 && named.st_ino == info.st_ino &&
            named.st_dev == info.st_dev)
            ::unlink(path.c_str());
    }
    ::close(fd);
}

// Created with 0666 before the umask, so a new file gets the same mode as any other new file.
// The returned descriptor holds the file's lock until the write is over, so that a write still
// running is never taken for a stale one.
std::expected<int, std::string> create_temporary(const fs::path& target, fs::path& temporary) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = target;
        // A fixed short name: the target's own may already be as long as a name can be.
        candidate.replace_filename(
            fmt::format("{}{:08x}{}", temporary_prefix, random(), temporary_suffix));
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
Result settle(const fs::path& temporary, const fs::path& target) {
    int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    struct stat old_file;
    if (::stat(target.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode) &&
        ::fchmod(fd, old_file.st_mode & 07777) != 0)
        return close_checked(fd, std::unexpected(os_error_text(errno)));
    if (::fsync(fd) != 0) return close_checked(fd, std::unexpected(os_error_text(errno)));
    return close_checked(fd, {});
}

// Without this the rename itself may not survive a power loss.
void sync_folder(const fs::path& file) {
    fs::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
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

void remove_stale_temporaries(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder.empty() ? fs::path(".") : folder, error);
    if (error) return;
    const auto now = fs::file_time_type::clock::now();
    for (const auto& entry : entries) {
        if (is_temporary_name(entry.path().filename().native())) remove_if_stale(entry.path(), now);
    }
}

Result write_file_atomically(const fs::path& given_target, const FileFiller& fill) {
    if (auto refused = check_path_text(given_target.native()); !refused) return refused;
    auto target = resolved_target(given_target);
    if (!target) return std::unexpected(target.error());
    remove_stale_temporaries(target->parent_path());
    fs::path temporary;
    auto lock = create_temporary(*target, temporary);
    if (!lock) return std::unexpected(lock.error());
    Result result = fill(temporary);
    if (result) result = settle(temporary, *target);
    if (result && ::rename(temporary.c_str(), target->c_str()) != 0)
        result = std::unexpected(os_error_text(errno));
    if (!result) ::unlink(temporary.c_str());
    ::close(*lock);
    if (!result) return result;
    sync_folder(*target);
    return {};
}

Result write_file_atomically(const fs::path& target, std::string_view data) {
    return write_file_atomically(
        target, [data](const fs::path& temporary) { return write_all(temporary, data); });
}

}  // namespace vornex
