// The per-launch key that every command call from the page must carry.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vornex {

// 16 bytes from the system's random source as four big-endian words in Z85: 20 characters.
std::expected<std::string, std::string> generate_invoke_key();

// Compares in time independent of where the texts differ.
bool invoke_key_matches(std::string_view expected, std::string_view given);

}  // namespace vornex
