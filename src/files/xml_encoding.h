// The text of a streamed XML part in UTF-8: the part's encoding told from its first bytes,
// UTF-16 and ISO-8859-1 turned into UTF-8 as the part is read, and UTF-8 checked a piece at a
// time. Internal to the XML reader.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "files/xml_stream.h"

namespace vornex::xlsx {

// What a part's source gives for UTF-16 text that is not whole (a lone surrogate, an odd byte
// at the end).
inline constexpr char invalid_utf16_text[] = "invalid UTF-16 text";

// Length of the longest prefix of whole, valid UTF-8 sequences; `bad` is set when an invalid
// sequence follows it (an incomplete one at the end is left for the next chunk).
std::size_t utf8_prefix(std::string_view s, bool& bad);

// The bytes of `source` in UTF-8, after any byte-order mark. The first bytes tell the encoding:
// a byte-order mark, UTF-16 without one, or the XML declaration. Fails when they cannot be read
// or the declaration names an encoding other than UTF-8, US-ASCII or ISO-8859-1.
std::expected<std::unique_ptr<ByteSource>, std::string> utf8_source(ByteSource& source,
                                                                    const std::string& part);

}  // namespace vornex::xlsx
