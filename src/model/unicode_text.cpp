/*
 * UTF-8 text helpers built on ICU: case mapping in the root locale, trimming and splitting on
 * Unicode white space, UTF-8 checking and repair, UTF-16 length, error excerpts and substring
 * replacement. Case mapping converts through an ICU UnicodeString. The other scans walk the bytes
 * with next_code_point, which gives a negative code point for a malformed sequence but still
 * advances past it, so every loop makes progress. Trim and split return views into the caller's
 * text, which must outlive them.
 */
#include "model/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace vornex {

namespace {

icu::UnicodeString from_utf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string to_utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Decodes the code point at `i`; returns its length in bytes (at least 1), or 0 at the end.
int32_t next_code_point(std::string_view text, int32_t i, UChar32& c) {
    if (i >= static_cast<int32_t>(text.size())) return 0;
    int32_t start = i;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    return i - start;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
    icu::UnicodeString s = from_utf8(text);
    // The root locale keeps case mapping independent of any user locale, so the results are the
    // same everywhere.
    s.toLower(icu::Locale::getRoot());
    return to_utf8(s);
}

std::string unicode_upper(std::string_view text) {
    icu::UnicodeString s = from_utf8(text);
    s.toUpper(icu::Locale::getRoot());
    return to_utf8(s);
}

std::string unicode_upper_first(std::string_view text) {
    UChar32 c = -1;
    // Only the first code point is uppercased, and the rest is copied byte for byte. The uppercase
    // form may take a different number of bytes.
    int32_t len = next_code_point(text, 0, c);
    if (len == 0) return {};
    return unicode_upper(text.substr(0, len)) + std::string(text.substr(len));
}

std::string_view unicode_trim(std::string_view text) {
    int32_t begin = 0;
    const auto size = static_cast<int32_t>(text.size());
    while (begin < size) {
        UChar32 c = -1;
        int32_t len = next_code_point(text, begin, c);
        // A malformed sequence counts as content, so trimming stops at it.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin += len;
    }
    // end stays at begin until a non-space is seen, so all-space text gives an empty view. For "
    // ab " begin is 2 and end is 4, giving "ab".
    int32_t end = begin;
    for (int32_t i = begin; i < size;) {
        UChar32 c = -1;
        int32_t len = next_code_point(text, i, c);
        i += len;
        if (c < 0 || !u_isUWhiteSpace(c)) end = i;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> unicode_split_whitespace(std::string_view text) {
    std::vector<std::string_view> pieces;
    const auto size = static_cast<int32_t>(text.size());
    int32_t start = -1;
    for (int32_t i = 0; i < size;) {
        UChar32 c = -1;
        int32_t len = next_code_point(text, i, c);
        // Malformed bytes count as non-space and join the current piece.
        const bool space = c >= 0 && u_isUWhiteSpace(c);
        if (space && start >= 0) {
            pieces.push_back(text.substr(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
        i += len;
    }
    // The last piece has no trailing space to close it.
    if (start >= 0) pieces.push_back(text.substr(start));
    return pieces;
}

bool is_valid_utf8(std::string_view text) {
    for (int32_t i = 0; i < static_cast<int32_t>(text.size());) {
        UChar32 c = -1;
        i += next_code_point(text, i, c);
        if (c < 0) return false;
    }
    return true;
}

namespace {

// Appends the text's first `characters` code points, U+FFFD for each sequence that is not UTF-8;
// gives the bytes they took.
std::size_t append_valid(std::string& out, std::string_view text, std::size_t characters) {
    std::size_t count = 0;
    int32_t i = 0;
    // Each malformed sequence counts as one character and becomes the three bytes of U+FFFD.
    for (; i < static_cast<int32_t>(text.size()) && count < characters; ++count) {
        UChar32 c = -1;
        const int32_t len = next_code_point(text, i, c);
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(text.substr(i, len));
        i += len;
    }
    return static_cast<std::size_t>(i);
}

}  // namespace

std::string valid_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    // The extra reserve covers some growth, since a one-byte malformed sequence becomes three
    // bytes.
    out.reserve(text.size() + 16);
    append_valid(out, text, SIZE_MAX);
    return out;
}

std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (unsigned char byte : text) {
        // Every character has one lead byte; those of four bytes take two units.
        if ((byte & 0xC0) != 0x80) ++units;
        if (byte >= 0xF0) ++units;
    }
    return units;
}

std::string error_excerpt(std::string_view text, std::size_t characters) {
    // No more bytes than `characters` can take.
    const std::string_view head = text.substr(0, characters * U8_MAX_LENGTH);
    std::string out;
    const std::size_t taken = append_valid(out, head, characters);
    // With ten ASCII characters and `characters` set to 4, four of the ten bytes are taken, so the
    // result is "abcd" followed by an ellipsis.
    return taken < text.size() ? out + "\u2026" : out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    std::size_t found = text.find(from);
    // With no match the text is left as it is, without building a copy. Matches are replaced left
    // to right and do not overlap.
    if (found == std::string::npos) return;
    out.reserve(text.size());
    while (found != std::string::npos) {
        out.append(text, start, found - start);
        out.append(to);
        start = found + from.size();
        found = text.find(from, start);
    }
    out.append(text, start);
    text = std::move(out);
}

}  // namespace vornex
