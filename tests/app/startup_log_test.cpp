/*
 * Tests that the startup log path comes from HOME, that each entry is a local-time timestamp, one
 * space, the text and one line break, and that appending creates missing folders, keeps earlier
 * entries in order and reports a folder it cannot make with the system's error.
 */
#include "app/startup_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_folder.h"

namespace vornex {
namespace {

using std::chrono::sys_days;
using namespace std::chrono_literals;

TEST(StartupLogPath, FollowsHome) {
    {
        ScopedEnv home("HOME", "/home/builder");
        EXPECT_EQ(startup_log_path(), "/home/builder/Library/Logs/com.kalvora.desktop/startup.log");
    }
    {
        // An empty HOME still gives a path, a relative one; only an unset HOME gives no path at
        // all.
        ScopedEnv home("HOME", "");
        EXPECT_EQ(startup_log_path(), "Library/Logs/com.kalvora.desktop/startup.log");
    }
    {
        ScopedEnv home("HOME", std::nullopt);
        EXPECT_EQ(startup_log_path(), std::nullopt);
    }
}

TEST(StartupLog, EntryIsLocalTimeBlankTextAndLineBreak) {
    // 21:05:07 UTC on 9 March reads as 00:05:07 on 10 March three hours east, so the date rolls
    // over with the zone.
    auto when = sys_days{std::chrono::year{2026} / 3 / 9} + 21h + 5min + 7s;
    {
        ScopedEnv tz("TZ", "UTC0");
        EXPECT_EQ(startup_log_entry("text", when), "2026-03-09 21:05:07 text\n");
    }
    {
        ScopedEnv tz("TZ", "MSK-3");  // three hours east of UTC: the next day
        // A line break inside the text is kept as it is; exactly one more is added at the end.
        EXPECT_EQ(startup_log_entry("panic: a\nb", when), "2026-03-10 00:05:07 panic: a\nb\n");
    }
}

TEST(StartupLog, CreatesFoldersAndAppendsInOrder) {
    TempFolder home;
    ScopedEnv tz("TZ", "UTC0");
    auto path = home / "Library/Logs/com.kalvora.desktop/startup.log";
    // One second before midnight, so day2 falls on 1 February and shows that each entry takes its
    // own timestamp.
    auto day1 = sys_days{std::chrono::year{2026} / 1 / 31} + 23h + 59min + 59s;
    auto day2 = day1 + 1s;

    ASSERT_TRUE(append_startup_log(path, "first", day1));
    ASSERT_TRUE(append_startup_log(path, "second\nline", day2));
    EXPECT_EQ(read_whole_file(path),
              "2026-01-31 23:59:59 first\n"
              "2026-02-01 00:00:00 second\nline\n");

    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The expected mode is 0666 less the umask, e.g. umask 022 gives 0644; the lambda reads the
    // umask by setting 0 and putting the old one back.
    EXPECT_EQ(
        info.st_mode & 0777, 0666 & ~[] {
            mode_t mask = umask(0);
            umask(mask);
            return mask;
        }());
}

TEST(StartupLog, FolderThatCannotBeMadeIsAnError) {
    TempFolder home;
    // A plain file named Library blocks the folder chain, so the error carries errno 20, ENOTDIR.
    std::ofstream(home / "Library") << "a file where a folder belongs";
    auto result = append_startup_log(home / "Library/Logs/com.kalvora.desktop/startup.log", "x");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("(os error 20)"), std::string::npos) << result.error();
}

}  // namespace
}  // namespace vornex
