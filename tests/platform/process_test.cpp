#include "platform/process.h"

#include <gtest/gtest.h>

namespace vornex {
namespace {

TEST(RunAndWait, GivesTheExitCodeOrWhyTheProgramDidNotStart) {
    EXPECT_EQ(run_and_wait("true", {}), 0);
    EXPECT_EQ(run_and_wait("sh", {"-c", "exit 3"}), 3);
    EXPECT_EQ(run_and_wait("sh", {"-c", "kill -TERM $$"}), 128 + 15);

    auto missing = run_and_wait("/nonexistent/opener", {"https://example.org"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(RunAndWait, PassesArgumentsUnchangedAndAddsEnvironment) {
    EXPECT_EQ(
        run_and_wait("sh", {"-c", R"([ "$1" = 'a b;$x' ] && [ "$EXTRA" = 1 ])", "sh", "a b;$x"},
                     {"EXTRA=1"}),
        0);
}

}  // namespace
}  // namespace vornex
