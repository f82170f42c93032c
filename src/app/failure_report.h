// Reports of the two things that end the program: a host application that cannot be built, and
// a fatal internal error anywhere. Both go to standard error, the start-up log and an alert.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace vornex {

// Where a fatal error happened and what it said (no text: a payload of another kind).
struct PanicInfo {
    std::string file;
    std::uint_least32_t line = 0;
    std::uint_least32_t column = 0;
    std::optional<std::string> message;
};

// "panicked at FILE:LINE:COLUMN", then ":\n" and the message when there is one.
std::string panic_text(const PanicInfo& info);

// Reports a fatal error (standard error, start-up log, critical alert) and returns; the caller
// aborts. Only the first report of the process is made: a second one on another thread waits
// for the first to end the process, one on the reporting thread itself aborts at once.
void panic_hook(const PanicInfo& info);

// A broken invariant: reported by panic_hook with the caller's location, then the process aborts.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location location = std::source_location::current());

// "Failed to setup app: error encountered during setup hook: ERROR", as a fatal error.
[[noreturn]] void fail_setup_hook(std::string_view error,
                                  std::source_location location = std::source_location::current());

// Makes panic_hook the process's handler of uncaught exceptions and std::terminate, in place of
// the default one, and lets the Linux alert start this executable in alert mode
// (`EXE --alert TITLE MESSAGE`, which main must handle). Install it first thing in main.
void install_panic_reporter();

// "Не удалось запустить Vornex: ERROR" to standard error, the start-up log and an alert titled
// "Vornex: ошибка запуска"; returns once the alert is dismissed. The caller then exits with 1.
void report_startup_failure(std::string_view error);

}  // namespace vornex
