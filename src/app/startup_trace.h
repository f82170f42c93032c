// Timing start-up: with VORNEX_STARTUP_PROBE set to the start time (nanoseconds since the epoch,
// realtime clock) and VORNEX_STARTUP_STEPS set, each step of the start writes
// "startup: <step> after N ms" to standard error, so the time to the first paint can be read step
// by step (bench/startup.sh prints the medians).
#pragma once

#include <optional>
#include <string_view>

namespace vornex {

// The start time given, if any.
std::optional<long long> startup_probe_start();
// Milliseconds since the start time, or nothing without one.
std::optional<double> startup_elapsed_ms();
void startup_mark(std::string_view step);

}  // namespace vornex
