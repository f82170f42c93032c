/*
 * Picks the platform opener when compiled and hands the URL to run_and_wait, which leaves the
 * withheld variables out.
 */
#include "platform/browser.h"

#include "platform/process.h"

namespace vornex {

std::expected<int, std::string> launch_browser(
    const std::string& url, const std::vector<std::string>& withheld_environment) {
#ifdef __APPLE__
    return run_and_wait("/usr/bin/open", {url}, {}, withheld_environment);
#else
    return run_and_wait("xdg-open", {url}, {}, withheld_environment);
#endif
}

}  // namespace vornex
