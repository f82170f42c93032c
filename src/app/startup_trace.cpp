/*
 * Reads two environment variables once and, when both are set, prints each start-up step's elapsed
 * time measured from the given start instant.
 */
#include "app/startup_trace.h"

#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace vornex {

std::optional<long long> startup_probe_start() {
    // Read once per process, so later changes to the variable are not seen; a value with no
    // leading digits parses as 0.
    static const std::optional<long long> start = []() -> std::optional<long long> {
        const char* t0 = std::getenv("VORNEX_STARTUP_PROBE");
        if (!t0 || !*t0) return std::nullopt;
        return std::strtoll(t0, nullptr, 10);
    }();
    return start;
}

std::optional<double> startup_elapsed_ms() {
    auto start = startup_probe_start();
    if (!start) return std::nullopt;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long ns = static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
    // Nanoseconds to milliseconds: a difference of 1,500,000 ns gives 1.5.
    return (ns - *start) / 1e6;
}

void startup_mark(std::string_view step) {
    static const bool wanted = [] {
        const char* steps = std::getenv("VORNEX_STARTUP_STEPS");
        return steps && *steps;
    }();
    if (!wanted) return;
    if (auto ms = startup_elapsed_ms())
        fmt::print(stderr, "startup: {} after {:.1f} ms\n", step, *ms);
}

}  // namespace vornex
