#include "platform/file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace vornex {

std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view data,
                                            WriteMode mode) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == WriteMode::append ? O_APPEND : O_TRUNC);
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    while (!data.empty()) {
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            return std::unexpected(os_error_text(error));
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
    if (::close(fd) != 0) return std::unexpected(os_error_text(errno));
    return {};
}

}  // namespace vornex
