/*
 * Checks that the host keeps one state object per type: state<T>() is null until manage stores
 * one, and manage refuses a second object for that type.
 */
#include <gtest/gtest.h>

#include "support/test_host.h"

namespace vornex {
namespace {

struct Counter {
    int value;
};

TEST(StateRegistry, FirstRegistrationOfATypeStays) {
    TestHost host;
    EXPECT_EQ(host.state<Counter>(), nullptr);
    EXPECT_TRUE(host.manage(std::make_shared<Counter>(Counter{1})));
    EXPECT_FALSE(host.manage(std::make_shared<Counter>(Counter{2})));
    ASSERT_NE(host.state<Counter>(), nullptr);
    EXPECT_EQ(host.state<Counter>()->value, 1);
}

}  // namespace
}  // namespace vornex
