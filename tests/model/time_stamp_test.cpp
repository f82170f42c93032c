/*
 * Checks that Unix seconds format as UTC ISO 8601 stamps ending in Z, and that the current stamp
 * has the same shape.
 */
#include "model/time_stamp.h"

#include <gtest/gtest.h>

#include <regex>

namespace vornex {
namespace {

TEST(TimeStamp, UtcWholeSecondsWithZone) {
    EXPECT_EQ(utc_stamp(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(utc_stamp(1'772'360'430), "2026-03-01T10:20:30Z");
    EXPECT_TRUE(
        std::regex_match(utc_now_stamp(), std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)")));
}

}  // namespace
}  // namespace vornex
