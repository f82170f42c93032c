/*
 * Reads the whole file through one descriptor, checking the path text first and the file's type
 * after opening, then reading in 64 KiB chunks until end of file.
 */
#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace vornex {

std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path) {
    if (auto refused = check_path_text(path.native()); !refused)
        return std::unexpected(refused.error());
    // O_NONBLOCK: a FIFO chosen by mistake must not hold the window until a writer comes.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    // Checked on the open descriptor, so the file checked is the one read even if the path changes
    // meanwhile.
    if (auto regular = check_regular_file(fd); !regular) {
        ::close(fd);
        return std::unexpected(regular.error());
    }
    std::string bytes;
    struct stat info {};
    // Only a hint for the reserve: the loop reads until end of file whatever the size turns out to
    // be.
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved before close, which may change errno.
            int error = errno;
            ::close(fd);
            return std::unexpected(os_error_text(error));
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

}  // namespace vornex
