#include "files/atomic_write.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/os_error.h"

namespace vornex {
namespace {

namespace fs = std::filesystem;

using Result = std::expected<void, std::string>;

// A link named by the user stays a link: the file it points to is the one replaced.
fs::path resolved_target(const fs::path& target) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(target, error))) return target;
    fs::path resolved = fs::weakly_canonical(target, error);
    return error ? target : resolved;
}

// Created with 0666 before the umask, so a new file gets the same mode as any other new file.
Result create_temporary(const fs::path& target, fs::path& temporary) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = target;
        // A fixed short name: the target's own may already be as long as a name can be.
        candidate.replace_filename(fmt::format(".kalvora-{:08x}.tmp", random()));
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            temporary = std::move(candidate);
            return {};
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

Result write_file_atomically(const fs::path& given_target, const FileFiller& fill) {
    const fs::path target = resolved_target(given_target);
    fs::path temporary;
    if (auto created = create_temporary(target, temporary); !created) return created;
    Result result = fill(temporary);
    if (result) result = settle(temporary, target);
    if (result && ::rename(temporary.c_str(), target.c_str()) != 0)
        result = std::unexpected(os_error_text(errno));
    if (!result) {
        ::unlink(temporary.c_str());
        return result;
    }
    sync_folder(target);
    return {};
}

Result write_file_atomically(const fs::path& target, std::string_view data) {
    return write_file_atomically(
        target, [data](const fs::path& temporary) { return write_all(temporary, data); });
}

}  // namespace vornex
