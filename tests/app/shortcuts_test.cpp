/*
 * Checks that `handle_global_shortcut` sends an event with a null payload only when Command+S or
 * Command+O is pressed. Releases, extra modifiers, other modifiers and other keys send nothing.
 */
#include "app/shortcuts.h"

#include <gtest/gtest.h>

#include "support/test_host.h"

namespace vornex {
namespace {

// Collects the names of the events the host received, and fails the test for any payload that is
// not null.
std::vector<std::string> event_names(const TestHost& host) {
    std::vector<std::string> names;
    for (const auto& [name, payload] : host.events) {
        EXPECT_TRUE(payload.is_null()) << name;
        names.push_back(name);
    }
    return names;
}

TEST(GlobalShortcut, PressesOfCommandSAndCommandOBecomeEvents) {
    TestHost host;
    handle_global_shortcut(host, {Shortcut::command, "S"}, ShortcutState::pressed);
    handle_global_shortcut(host, {Shortcut::command, "S"}, ShortcutState::released);
    handle_global_shortcut(host, {Shortcut::command, "O"}, ShortcutState::pressed);
    handle_global_shortcut(host, {Shortcut::command, "O"}, ShortcutState::released);
    // The releases added nothing; events follow the order of the presses.
    EXPECT_EQ(event_names(host), (std::vector<std::string>{"global-save", "global-open"}));
}

TEST(GlobalShortcut, OtherCombinationsDoNothing) {
    TestHost host;
    // Adding shift or alt, using control, using no modifier (0) or using another key is each a
    // different combination.
    const Shortcut others[] = {
        {Shortcut::command | Shortcut::shift, "S"},
        {Shortcut::control, "S"},
        {Shortcut::command | Shortcut::alt, "O"},
        {0, "S"},
        {Shortcut::command, "P"},
    };
    for (const auto& shortcut : others)
        handle_global_shortcut(host, shortcut, ShortcutState::pressed);
    EXPECT_TRUE(host.events.empty());
}

}  // namespace
}  // namespace vornex
