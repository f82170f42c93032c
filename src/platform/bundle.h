// Making an installed application bundle known to LaunchServices and Spotlight. Outside a
// bundle (always on Linux) nothing runs.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vornex {

struct BundleTools {
    std::filesystem::path lsregister =
        "/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/"
        "Support/lsregister";
    std::filesystem::path mdimport = "/usr/bin/mdimport";
    // Runs a tool and waits for it; whatever happens is ignored.
    std::function<void(const std::filesystem::path& program, const std::vector<std::string>& args)>
        run;
};

// The tools above, run through run_and_wait.
BundleTools default_bundle_tools();

// The executable's own path or its nearest ancestor whose extension is exactly "app".
std::optional<std::filesystem::path> find_app_bundle(const std::filesystem::path& executable);

// Registers the bundle around `executable` ("lsregister -f BUNDLE", then "mdimport BUNDLE").
// No executable path, or no bundle: nothing runs.
void register_app_bundle(const std::optional<std::filesystem::path>& executable,
                         const BundleTools& tools);

// The same for the running program with the system's tools.
void register_app_bundle();

}  // namespace vornex
