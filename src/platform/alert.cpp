/*
 * Holds the alert runner in a function-local static that starts as run_platform_alert;
 * set_alert_runner swaps it and show_critical_alert calls it. On Linux the platform runner starts
 * this executable again in alert mode, with the child variable set. It does nothing until
 * allow_self_alert is called, inside such a child, or with no display. On macOS it runs osascript
 * with a script whose texts are escaped.
 */
#include "platform/alert.h"

#include <fmt/core.h>

#include <atomic>
#include <cstdlib>

#include "platform/process.h"

namespace vornex {
namespace {

// Built on first use, so a runner can be swapped in before any alert is shown.
AlertRunner& current_runner() {
    static AlertRunner runner = run_platform_alert;
    return runner;
}

std::atomic<bool> self_alert_allowed{false};

bool has_value(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

}  // namespace

AlertRunner set_alert_runner(AlertRunner runner) {
    AlertRunner previous = std::move(current_runner());
    // An empty runner puts the platform one back, so show_critical_alert never calls an empty
    // function.
    current_runner() = runner ? std::move(runner) : AlertRunner(run_platform_alert);
    return previous;
}

void allow_self_alert() { self_alert_allowed = true; }

void show_critical_alert(std::string_view title, std::string_view message) {
    current_runner()(title, message);
}

void run_platform_alert(std::string_view title, std::string_view message) {
#ifdef __APPLE__
    (void)run_and_wait("osascript", {"-e", applescript_alert_script(title, message)});
#else
    // The child variable marks a process that is itself an alert, so a failing alert starts no
    // further one.
    if (!self_alert_allowed || has_value(alert_child_variable)) return;
    if (!has_value("DISPLAY") && !has_value("WAYLAND_DISPLAY")) return;
    (void)run_and_wait("/proc/self/exe",
                       {std::string(alert_mode_flag), std::string(title), std::string(message)},
                       {fmt::format("{}=1", alert_child_variable)});
#endif
}

std::string escape_applescript_text(std::string_view text) {
    // One pass gives the same as doubling backslashes first and then escaping quotes: the
    // backslashes put before quotes are never doubled.
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        // Example: a"b\c becomes a\"b\\c, one backslash added before each quote or backslash.
        if (c == '\\' || c == '"') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string applescript_alert_script(std::string_view title, std::string_view message) {
    return fmt::format(
        R"(display alert "{}" message "{}" as critical buttons {{"OK"}} default button "OK")",
        escape_applescript_text(title), escape_applescript_text(message));
}

}  // namespace vornex
