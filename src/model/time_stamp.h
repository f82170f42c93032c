// The one form of every time stamp the program writes (created_at, updated_at, last_used):
// UTC, whole seconds, so the text order of the columns is their time order.
#pragma once

#include <ctime>
#include <string>

namespace vornex {

// "%Y-%m-%dT%H:%M:%SZ" of the given moment.
std::string utc_stamp(std::time_t moment);
// utc_stamp of the current wall-clock time.
std::string utc_now_stamp();

}  // namespace vornex
