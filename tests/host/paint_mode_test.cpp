#include "host/paint_mode.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_folder.h"

namespace vornex {
namespace {

// A render node is what lets the web process draw with a GPU; cards and other nodes alone do not.
TEST(PaintMode, PaintsWithTheCpuOnlyWithoutARenderNodeAndWithoutASettingOfItsOwn) {
    TempFolder folder;
    const auto dri = folder.path() / "dri";
    EXPECT_TRUE(paints_with_cpu(dri, nullptr));  // no folder at all, as in a container
    std::filesystem::create_directory(dri);
    std::ofstream(dri / "card0").put('x');
    EXPECT_TRUE(paints_with_cpu(dri, nullptr));
    std::ofstream(dri / "renderD128").put('x');
    EXPECT_FALSE(paints_with_cpu(dri, nullptr));
    // Whatever the environment says stands, also "0" and the empty text.
    EXPECT_FALSE(paints_with_cpu(folder.path() / "none", "0"));
    EXPECT_FALSE(paints_with_cpu(folder.path() / "none", ""));
}

}  // namespace
}  // namespace vornex
