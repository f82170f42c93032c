// Opening a link in the user's default browser.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace vornex {

// Runs the system's opener with the URL as its only argument and waits for it: xdg-open on
// Linux, /usr/bin/open on macOS. Gives its exit code or why it could not be started. The
// variables named in `withheld_environment` (secrets of this program) do not reach the browser.
std::expected<int, std::string> launch_browser(
    const std::string& url, const std::vector<std::string>& withheld_environment = {});

}  // namespace vornex
