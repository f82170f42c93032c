// Unicode text helpers shared by the stores, the formula evaluator and the readers: the same
// rules on every path, so Cyrillic folds and trims like Latin.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vornex {

// Full Unicode lower-casing (root locale) of UTF-8 text; invalid bytes become U+FFFD.
std::string unicode_lower(std::string_view text);
// Full Unicode upper-casing (root locale) of UTF-8 text.
std::string unicode_upper(std::string_view text);
// Upper-cases the first character only; the rest is kept byte for byte.
std::string unicode_upper_first(std::string_view text);
// Removes Unicode white space (White_Space property) from both ends.
std::string_view unicode_trim(std::string_view text);
// Splits at runs of Unicode white space; no empty pieces.
std::vector<std::string_view> unicode_split_whitespace(std::string_view text);
// True when the text is valid UTF-8.
bool is_valid_utf8(std::string_view text);
// The text with every byte sequence that is not UTF-8 replaced by U+FFFD; valid text unchanged.
std::string valid_utf8(std::string_view text);
// The length of valid UTF-8 text in UTF-16 units, as spreadsheets count the characters of a cell.
std::size_t utf16_length(std::string_view text);
// How an error quotes a value it names: whole when it is at most `characters` long, else its
// first `characters` and "…", so a huge value never makes a huge message; bytes that are not
// UTF-8 become U+FFFD.
inline constexpr std::size_t error_excerpt_characters = 40;
std::string error_excerpt(std::string_view text, std::size_t characters = error_excerpt_characters);
// Replaces every occurrence of `from` (not empty), leftmost first; the text is left untouched
// when there is none.
void replace_all(std::string& text, std::string_view from, std::string_view to);

}  // namespace vornex
