// The critical alert that failure reports end with. It blocks until the user dismisses it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vornex {

// Shows an alert and returns once it has been dismissed (or could not be shown).
using AlertRunner = std::function<void(std::string_view title, std::string_view message)>;

// Replaces the runner used by show_critical_alert (tests install a recorder); gives the old one.
AlertRunner set_alert_runner(AlertRunner runner);

// Failures to show the alert are ignored: the report has already reached standard error and
// the log by the time the alert is asked for.
void show_critical_alert(std::string_view title, std::string_view message);

// The platform's own alert. On Linux: this executable started again as
// `EXE --alert TITLE MESSAGE` (the window's entry shows a GTK message dialog and exits), skipped
// when there is no display or alert mode was not allowed. On macOS: osascript.
void run_platform_alert(std::string_view title, std::string_view message);

// Declares that this executable understands alert mode; until then the Linux alert shows
// nothing, so test programs and tools that fail are never started again as "alerts".
// install_panic_reporter() calls it.
void allow_self_alert();

// The argument that puts the executable into alert mode, and the environment variable set for
// that child so an alert that itself fails cannot start another one.
inline constexpr std::string_view alert_mode_flag = "--alert";
inline constexpr const char* alert_child_variable = "VORNEX_ALERT_CHILD";

// Backslashes doubled first, then double quotes escaped, for an AppleScript string literal.
std::string escape_applescript_text(std::string_view text);

// The osascript script of a critical alert with one "OK" button.
std::string applescript_alert_script(std::string_view title, std::string_view message);

}  // namespace vornex
