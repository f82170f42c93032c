// `kalvora --alert TITLE MESSAGE`: a modal message dialog; returns when it is dismissed (0), or
// 1 at once when there is no display.
#pragma once

namespace vornex {

int run_alert_mode(const char* title, const char* message);

}  // namespace vornex
