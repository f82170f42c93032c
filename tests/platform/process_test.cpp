/*
 * Tests run_and_wait. It returns the exit code, or the OS error text when the program cannot
 * start, and passes arguments and environment changes to the child.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vornex {
namespace {

TEST(RunAndWait, GivesTheExitCodeOrWhyTheProgramDidNotStart) {
    EXPECT_EQ(run_and_wait("true", {}), 0);
    EXPECT_EQ(run_and_wait("sh", {"-c", "exit 3"}), 3);
    // A child killed by a signal reports 128 plus the signal number, here 15 for TERM.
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

TEST(RunAndWait, WithholdsNamedVariables) {
    setenv("VORNEX_WITHHELD", "1", 1);
    // A variable whose name only begins with the withheld name is still passed on.
    setenv("VORNEX_WITHHELD_NOT", "2", 1);
    EXPECT_EQ(
        run_and_wait("sh",
                     {"-c", R"([ -z "${VORNEX_WITHHELD+x}" ] && [ "$VORNEX_WITHHELD_NOT" = 2 ])"},
                     {}, {"VORNEX_WITHHELD"}),
        0);
    unsetenv("VORNEX_WITHHELD");
    unsetenv("VORNEX_WITHHELD_NOT");
}

}  // namespace
}  // namespace vornex
