/*
 * Formats a moment, or the current time, as a UTC stamp in whole seconds.
 */
#include "model/time_stamp.h"

#include <fmt/chrono.h>

namespace vornex {

std::string utc_stamp(std::time_t moment) {
    return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", fmt::gmtime(moment));
}

std::string utc_now_stamp() { return utc_stamp(std::time(nullptr)); }

}  // namespace vornex
