// One gzip member (RFC 1952) around a deflate stream, as the exchange file carries its text.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace vornex {

// The fixed ten header bytes (no name, no time, operating system "unknown"), the deflate stream
// at level 6 and the CRC-32 and length trailer.
std::string gzip_compress(std::string_view data);

// Validates the header, inflates and checks the CRC-32 and length. A text that would grow past
// `max_size` bytes is refused before it does, so a small hostile file cannot fill the memory.
std::expected<std::string, std::string> gzip_decompress(std::string_view bytes,
                                                        std::size_t max_size);
// The refusal of a text past `max_size`.
std::string inflated_too_large_error(std::size_t max_size);

}  // namespace vornex
