/*
 * Sends fatal errors and start-up failures to standard error, the start-up log and a critical
 * alert. Every fatal error passes through panic_hook: fatal and fail_setup_hook give it a source
 * location and message, and report_uncaught, installed as the terminate handler, gives it an
 * uncaught exception's text. An atomic flag lets only the first report of the process run, and a
 * thread-local flag catches a second report raised on the reporting thread itself.
 */
#include "app/failure_report.h"

#include <fmt/core.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/startup_log.h"
#include "platform/alert.h"

namespace vornex {
namespace {

std::atomic<bool> reporting{false};
thread_local bool reporting_here = false;

// Standard error and the start-up log get `line`; the alert gets its own title and text.
void report(std::string_view line, std::string_view alert_title, std::string_view alert_text) {
    fmt::print(stderr, "{}\n", line);
    // Flushed first, so the line is out even if the log or the alert then hangs.
    std::fflush(stderr);
    if (auto path = startup_log_path()) (void)append_startup_log(*path, line);
    show_critical_alert(alert_title, alert_text);
}

[[noreturn]] void report_uncaught() {
    PanicInfo info;
    // The throw site is not known once an exception has escaped; say so instead of a location.
    info.file = "<uncaught exception>";
    if (auto current = std::current_exception()) {
        try {
            // Rethrowing is how the exception's text is read; a payload of another kind leaves
            // message empty, so only the location prints.
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            info.message = error.what();
        } catch (...) {
        }
    } else {
        info.message = "terminate called without an active exception";
    }
    panic_hook(info);
    // panic_hook returns after reporting, so this abort is what ends the process.
    std::abort();
}

}  // namespace

std::string panic_text(const PanicInfo& info) {
    std::string text = fmt::format("panicked at {}:{}:{}", info.file, info.line, info.column);
    if (info.message) {
        text += ":\n";
        text += *info.message;
    }
    return text;
}

void panic_hook(const PanicInfo& info) {
    if (reporting_here) std::abort();
    if (reporting.exchange(true)) {
        // Another thread is reporting and will end the process.
        for (;;) pause();
    }
    reporting_here = true;

    std::string text = panic_text(info);
    report(fmt::format("panic: {}", text), "Vornex: критическая ошибка", text);
}

void fatal(std::string_view message, std::source_location location) {
    panic_hook({location.file_name(), location.line(), location.column(), std::string(message)});
    std::abort();
}

void fail_setup_hook(std::string_view error, std::source_location location) {
    fatal(fmt::format("Failed to setup app: error encountered during setup hook: {}", error),
          location);
}

void install_panic_reporter() {
    std::set_terminate(report_uncaught);
    allow_self_alert();
}

void report_startup_failure(std::string_view error) {
    std::string message = fmt::format("Не удалось запустить Vornex: {}", error);
    report(message, "Vornex: ошибка запуска", message);
}

}  // namespace vornex
