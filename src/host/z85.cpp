/*
 * Converts bytes to Z85 text and back, using one 85-character alphabet and a reverse table built
 * from it at compile time.
 */
#include "host/z85.h"

#include <array>

namespace vornex {
namespace {

constexpr std::string_view alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Every byte outside the alphabet maps to -1, and z85_decode rejects any group that contains one.
constexpr std::array<int, 256> decode_table() {
    std::array<int, 256> table{};
    table.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    return table;
}

}  // namespace

std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(bytes.size() / 4 * 5);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        // Each group of four bytes is read as a big-endian word and written as five digits, most
        // significant first; for example, word 85 gives digits 0,0,0,1,0, which is "00010".
        std::uint32_t word = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                             (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
        char group[5];
        for (int d = 4; d >= 0; --d) {
            group[d] = alphabet[word % 85];
            word /= 85;
        }
        out.append(group, 5);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
    static constexpr auto table = decode_table();
    if (text.size() % 5 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 5 * 4);
    for (std::size_t i = 0; i < text.size(); i += 5) {
        // A 64-bit accumulator is needed because five digits can reach 85^5-1 = 4,437,053,124,
        // which is above 2^32-1. Such groups are rejected below.
        std::uint64_t word = 0;
        for (std::size_t d = 0; d < 5; ++d) {
            int digit = table[static_cast<unsigned char>(text[i + d])];
            if (digit < 0) return std::nullopt;
            word = word * 85 + static_cast<std::uint64_t>(digit);
        }
        if (word > 0xFFFFFFFFu) return std::nullopt;
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(word >> shift));
    }
    return out;
}

}  // namespace vornex
