#include "platform/file_write.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace vornex {

std::expected<void, std::string> write_file(const std::filesystem::path& path,
                                            std::string_view data, WriteMode mode) {
    if (auto refused = check_path_text(path.native()); !refused) return refused;
    // Without O_NONBLOCK, opening a FIFO waits for a reader for ever; O_TRUNC waits until the
    // file is known to be a regular one.
    int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (mode == WriteMode::append ? O_APPEND : 0);
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0)
        return std::unexpected(errno == ENXIO ? std::string(not_regular_file_error)
                                              : os_error_text(errno));
    auto fail = [fd](std::string error) -> std::expected<void, std::string> {
        ::close(fd);
        return std::unexpected(std::move(error));
    };
    if (auto regular = check_regular_file(fd); !regular) return fail(regular.error());
    if (mode == WriteMode::replace && ::ftruncate(fd, 0) != 0) return fail(os_error_text(errno));
    while (!data.empty()) {
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
    if (::close(fd) != 0) return std::unexpected(os_error_text(errno));
    return {};
}

std::filesystem::path path_in_open_folder(int folder, std::string_view name) {
    // The process's own descriptor table: the folder itself, not the path it was found by.
    return fmt::format("/proc/self/fd/{}/{}", folder, name);
}

}  // namespace vornex
