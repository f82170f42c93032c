// Opening a link in the user's default browser.
#pragma once

#include <expected>
#include <string>

namespace vornex {

// Runs the system's opener with the URL as its only argument and waits for it: xdg-open on
// Linux, /usr/bin/open on macOS. Gives its exit code or why it could not be started.
std::expected<int, std::string> launch_browser(const std::string& url);

}  // namespace vornex
