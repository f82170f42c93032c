/*
 * Tests finding the enclosing .app folder of an executable and registering it with two tools.
 * RecordingTools swaps in a runner that records each program and its argument list, so no real
 * tool runs.
 */
#include "platform/bundle.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace vornex {
namespace {

struct ToolCall {
    std::filesystem::path program;
    std::vector<std::string> args;
    friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

// tools.run captures this, so the recorder must stay where it was built while its tools are in
// use.
struct RecordingTools {
    RecordingTools() {
        tools.lsregister = "/tools/lsregister";
        tools.mdimport = "/tools/mdimport";
        tools.run = [this](const std::filesystem::path& program,
                           const std::vector<std::string>& args) {
            calls.push_back({program, args});
        };
    }
    BundleTools tools;
    std::vector<ToolCall> calls;
};

TEST(BundleRegistration, NearestAppFolderIsRegisteredOnceWithEachTool) {
    TempFolder root;
    // The executable sits inside two .app folders, and only the nearer one is registered.
    auto bundle = root / "Outer.app" / "Vornex.app";
    auto executable = bundle / "Contents" / "MacOS" / "kalvora";
    std::filesystem::create_directories(executable.parent_path());

    RecordingTools recorder;
    register_app_bundle(executable, recorder.tools);
    EXPECT_EQ(recorder.calls, (std::vector<ToolCall>{
                                  {"/tools/lsregister", {"-f", bundle.string()}},
                                  {"/tools/mdimport", {bundle.string()}},
                              }));
}

TEST(BundleRegistration, NothingRunsOutsideABundleOrWithoutAnExecutablePath) {
    RecordingTools recorder;
    register_app_bundle(std::filesystem::path("/opt/vornex/bin/kalvora"), recorder.tools);
    register_app_bundle(std::nullopt, recorder.tools);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST(BundleRegistration, ExtensionMustBeExactlyApp) {
    struct Case {
        const char* executable;
        std::optional<std::filesystem::path> bundle;
    };
    // The extension must be lower-case ".app" after a non-empty name. ".app" alone has no
    // extension, but "..app" does. A path that itself ends in .app is its own bundle, and relative
    // paths stay relative.
    const Case cases[] = {
        {"/Applications/Vornex.APP/Contents/MacOS/kalvora", std::nullopt},
        {"/Applications/.app/Contents/MacOS/kalvora", std::nullopt},
        {"/Applications/app/Contents/MacOS/kalvora", std::nullopt},
        {"/Applications/Vornex.app.zip/kalvora", std::nullopt},
        {"/Applications/Vornex.apps/kalvora", std::nullopt},
        {"/Applications/..app/kalvora", "/Applications/..app"},
        {"/Applications/Vornex.app/Contents/MacOS/kalvora", "/Applications/Vornex.app"},
        {"/Applications/Vornex.app/Contents/MacOS/tool.app",
         "/Applications/Vornex.app/Contents/MacOS/tool.app"},
        {"relative/Vornex.app/kalvora", "relative/Vornex.app"},
        {"kalvora", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(find_app_bundle(c.executable), c.bundle) << c.executable;
}

}  // namespace
}  // namespace vornex
