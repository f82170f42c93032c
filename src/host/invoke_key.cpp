/*
 * Makes the per-launch invoke key from getrandom output encoded as Z85, and compares a key that is
 * presented against it.
 */
#include "host/invoke_key.h"

#include <fmt/format.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "host/z85.h"
#include "platform/os_error.h"

namespace vornex {

std::expected<std::string, std::string> generate_invoke_key() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    // getrandom may fill fewer bytes than asked, so the loop keeps going until all 16 are set;
    // EINTR retries, and any other failure returns the OS error text.
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(fmt::format("random source failed: {}", os_error_text(errno)));
        }
        filled += static_cast<std::size_t>(got);
    }
    // 16 is a multiple of 4, so z85_encode always returns a value here and the dereference holds.
    return *z85_encode(bytes);
}

// Every byte pair is XORed into diff, so the loop always runs the full length; only a length
// mismatch returns early.
bool invoke_key_matches(std::string_view expected, std::string_view given) {
    if (expected.size() != given.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(expected[i] ^ given[i]);
    return diff == 0;
}

}  // namespace vornex
