#include "platform/browser.h"

#include "platform/process.h"

namespace vornex {

std::expected<int, std::string> launch_browser(const std::string& url) {
#ifdef __APPLE__
    return run_and_wait("/usr/bin/open", {url});
#else
    return run_and_wait("xdg-open", {url});
#endif
}

}  // namespace vornex
