/*
 * Walks up from the executable's path to the nearest .app folder and runs lsregister and then
 * mdimport on it through a replaceable runner; the default runner discards each result.
 */
#include "platform/bundle.h"

#include "platform/executable.h"
#include "platform/process.h"

namespace vornex {

BundleTools default_bundle_tools() {
    BundleTools tools;
    tools.run = [](const std::filesystem::path& program, const std::vector<std::string>& args) {
        (void)run_and_wait(program.string(), args);
    };
    return tools;
}

std::optional<std::filesystem::path> find_app_bundle(const std::filesystem::path& executable) {
    // Example: /Applications/X.app/Contents/MacOS/x tests x, MacOS and Contents, then returns
    // /Applications/X.app.
    for (auto path = executable; !path.empty(); path = path.parent_path()) {
        // extension() of ".app" (a dot that leads the name), "." and ".." is empty.
        if (path.extension() == ".app") return path;
        // The root is its own parent, so an absolute path ends here; a relative one ends when
        // parent_path gives empty.
        if (path == path.parent_path()) break;
    }
    return std::nullopt;
}

void register_app_bundle(const std::optional<std::filesystem::path>& executable,
                         const BundleTools& tools) {
    if (!executable) return;
    auto bundle = find_app_bundle(*executable);
    if (!bundle) return;
    tools.run(tools.lsregister, {"-f", bundle->string()});
    tools.run(tools.mdimport, {bundle->string()});
}

void register_app_bundle() {
    register_app_bundle(current_executable_path(), default_bundle_tools());
}

}  // namespace vornex
