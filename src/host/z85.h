// Z85 (base 85, most significant digit first, ZeroMQ alphabet) for the per-launch invoke key.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vornex {

// Encodes groups of four bytes into five characters; the length must be a multiple of 4.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);
// The reverse; nothing when the length is not a multiple of 5 or a character is not Z85.
std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace vornex
