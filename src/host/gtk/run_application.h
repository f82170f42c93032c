// The process entry: assembles the host from the command layer's pieces and runs its loop.
#pragma once

namespace vornex {

struct LaunchOptions {
    bool automation = false;  // let WebKitWebDriver drive the window
};

[[noreturn]] void run_application(const LaunchOptions& options);

}  // namespace vornex
