/*
 * Tests the Z85 codec on a reference value and on boundary values, and checks that it refuses bad
 * input. Also checks that generate_invoke_key yields distinct Z85 texts of 16 bytes each, and that
 * invoke_key_matches accepts only identical text.
 */
#include "host/z85.h"

#include <gtest/gtest.h>

#include <set>

#include "host/invoke_key.h"

namespace vornex {
namespace {

TEST(Z85, EncodesTheReferenceVectorAndDecodesItBack) {
    const std::vector<std::uint8_t> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    // Z85 turns each 4 bytes into 5 characters, so 8 bytes give 10.
    EXPECT_EQ(z85_encode(bytes), "HelloWorld");
    EXPECT_EQ(z85_decode("HelloWorld"), bytes);
    const std::vector<std::uint8_t> extremes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(z85_encode(extremes), "00000%nSc0");
    EXPECT_EQ(z85_decode("00000%nSc0"), extremes);
}

TEST(Z85, RefusesLengthsAndCharactersOutsideTheEncoding) {
    const std::vector<std::uint8_t> three{1, 2, 3};
    // Encoding refuses lengths that are not a multiple of 4, and decoding refuses lengths that are
    // not a multiple of 5; a double quote is outside the alphabet.
    EXPECT_EQ(z85_encode(three), std::nullopt);
    EXPECT_EQ(z85_decode("Hello!"), std::nullopt);
    EXPECT_EQ(z85_decode("Hell\""), std::nullopt);
    EXPECT_EQ(z85_decode("%%%%%"), std::nullopt);  // above 2^32
}

TEST(InvokeKey, IsTwentyZ85CharactersOfSixteenFreshBytes) {
    std::set<std::string> keys;
    for (int i = 0; i < 4; ++i) {
        auto key = generate_invoke_key();
        ASSERT_TRUE(key) << key.error();
        // 16 bytes make 20 characters.
        EXPECT_EQ(key->size(), 20u);
        auto bytes = z85_decode(*key);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->size(), 16u);
        keys.insert(*key);
    }
    EXPECT_EQ(keys.size(), 4u);
}

TEST(InvokeKey, MatchesOnlyTheSameText) {
    EXPECT_TRUE(invoke_key_matches("HelloWorld", "HelloWorld"));
    EXPECT_FALSE(invoke_key_matches("HelloWorld", "HelloWorlD"));
    EXPECT_FALSE(invoke_key_matches("HelloWorld", "HelloWorl"));
    EXPECT_FALSE(invoke_key_matches("HelloWorld", ""));
}

}  // namespace
}  // namespace vornex
