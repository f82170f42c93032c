/*
 * Tests the UTF-8 text helpers: case mapping for Cyrillic and Latin, Unicode whitespace trimming
 * and splitting, UTF-8 validation and repair, UTF-16 length, and the character-limited excerpt
 * used in errors.
 */
#include "model/unicode_text.h"

#include <gtest/gtest.h>

namespace vornex {
namespace {

TEST(UnicodeText, LowerFoldsCyrillicAndLatin) {
    EXPECT_EQ(unicode_lower("ШТУКАТУРКА Стен ЁЖ"), "штукатурка стен ёж");
    EXPECT_EQ(unicode_lower("ABC"), "abc");
    EXPECT_EQ(unicode_upper("ёж"), "ЁЖ");
}

TEST(UnicodeText, UpperFirstTouchesOnlyTheFirstCharacter) {
    EXPECT_EQ(unicode_upper_first("материалы"), "Материалы");
    // Only the first character is raised and the rest keeps its case, so "sQRT" becomes "SQRT".
    EXPECT_EQ(unicode_upper_first("sQRT"), "SQRT");
    EXPECT_EQ(unicode_upper_first(""), "");
}

TEST(UnicodeText, TrimRemovesUnicodeWhiteSpace) {
    EXPECT_EQ(unicode_trim("\u00a0 \tКирпич\u2003\n"), "Кирпич");
    EXPECT_EQ(unicode_trim("  "), "");
    EXPECT_EQ(unicode_trim("a b"), "a b");
}

TEST(UnicodeText, SplitAtWhiteSpaceRuns) {
    using Pieces = std::vector<std::string_view>;
    EXPECT_EQ(unicode_split_whitespace("  кир\u00a0\u2003 руч\tA "), (Pieces{"кир", "руч", "A"}));
    // U+3000 counts as whitespace, so a string of only separators splits into no pieces.
    EXPECT_EQ(unicode_split_whitespace(" \u3000 "), Pieces{});
    EXPECT_EQ(unicode_split_whitespace("один"), Pieces{"один"});
}

TEST(UnicodeText, ValidUtf8) {
    EXPECT_TRUE(is_valid_utf8("Смета"));
    EXPECT_FALSE(is_valid_utf8("\xff\xfe"));
    EXPECT_FALSE(is_valid_utf8("\xd0"));
    EXPECT_EQ(valid_utf8("Смета"), "Смета");
    // Each invalid byte, including a lead byte cut off at the end, becomes its own U+FFFD.
    EXPECT_EQ(valid_utf8("a\xff\xfe\xd0"), "a\uFFFD\uFFFD\uFFFD");
}

TEST(UnicodeText, Utf16Length) {
    EXPECT_EQ(utf16_length(""), 0u);
    EXPECT_EQ(utf16_length("abc"), 3u);
    EXPECT_EQ(utf16_length("Жё€"), 3u);
    // A character outside the BMP counts as two UTF-16 units, so "a" plus an emoji has length 3.
    EXPECT_EQ(utf16_length("a\U0001F600"), 3u);
}

// Errors quote at most 40 characters of a value, counted as characters, not bytes.
TEST(UnicodeText, ErrorExcerpt) {
    const std::string forty_ya = [] {
        std::string s;
        for (int k = 0; k < 40; ++k) s += "я";
        return s;
    }();
    // The 250 MiB value still yields 40 characters and an ellipsis. 39 letters plus an emoji make
    // exactly 40 characters and are kept whole, and invalid bytes are repaired in the excerpt.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"7.5.3", "7.5.3"},
        {std::string(40, 'x'), std::string(40, 'x')},
        {std::string(41, 'x'), std::string(40, 'x') + "\u2026"},
        {std::string(250u << 20, '7'), std::string(40, '7') + "\u2026"},
        {forty_ya, forty_ya},
        {forty_ya + "я", forty_ya + "\u2026"},
        {std::string(39, 'x') + "\U0001F600", std::string(39, 'x') + "\U0001F600"},
        {"ab\xff", "ab\uFFFD"},
    };
    for (const auto& [text, excerpt] : cases)
        EXPECT_EQ(error_excerpt(text), excerpt) << text.substr(0, 50);
    // The second argument replaces the 40-character limit.
    EXPECT_EQ(error_excerpt("abcdef", 3), "abc\u2026");
}

}  // namespace
}  // namespace vornex
