// Unicode text helpers shared by the stores, the formula evaluator and the readers: the same
// rules on every path, so Cyrillic folds and trims like Latin.
#pragma once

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
// Replaces every occurrence of `from` (not empty), leftmost first; the text is left untouched
// when there is none.
void replace_all(std::string& text, std::string_view from, std::string_view to);

}  // namespace vornex
