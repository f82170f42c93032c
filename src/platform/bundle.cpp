#include "platform/bundle.h"

#include "platform/executable.h"
#include "platform/process.h"

namespace vornex {
namespace {

// A name without a dot, or whose only dot leads it (".app"), has no extension.
bool has_app_extension(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return false;
    auto dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "app") == 0;
}

}  // namespace

BundleTools default_bundle_tools() {
    BundleTools tools;
    tools.run = [](const std::filesystem::path& program, const std::vector<std::string>& args) {
        (void)run_and_wait(program.string(), args);
    };
    return tools;
}

std::optional<std::filesystem::path> find_app_bundle(const std::filesystem::path& executable) {
    for (auto path = executable; !path.empty(); path = path.parent_path()) {
        if (has_app_extension(path)) return path;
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
