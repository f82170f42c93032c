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
    EXPECT_EQ(unicode_split_whitespace(" \u3000 "), Pieces{});
    EXPECT_EQ(unicode_split_whitespace("один"), Pieces{"один"});
}

TEST(UnicodeText, ValidUtf8) {
    EXPECT_TRUE(is_valid_utf8("Смета"));
    EXPECT_FALSE(is_valid_utf8("\xff\xfe"));
    EXPECT_FALSE(is_valid_utf8("\xd0"));
}

}  // namespace
}  // namespace vornex
