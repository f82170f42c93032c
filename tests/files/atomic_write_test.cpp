#include "files/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>

#include "platform/file_write.h"
#include "support/temp_folder.h"

namespace vornex {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

  private:
    mode_t old_;
};

// A new file gets the mode any new file gets; a replaced file keeps its own mode.
TEST(AtomicWrite, NewFileTakesDefaultModeAndReplacedFileKeepsItsMode) {
    TempFolder folder;
    ScopedUmask mask(022);
    ASSERT_TRUE(write_file_atomically(folder / "new.csv", "first"));
    EXPECT_EQ(read_whole_file(folder / "new.csv"), "first");
    EXPECT_EQ(mode_of(folder / "new.csv"), 0644u);

    fs::permissions(folder / "new.csv", fs::perms(0600));
    ASSERT_TRUE(write_file_atomically(folder / "new.csv", "second, longer"));
    EXPECT_EQ(read_whole_file(folder / "new.csv"), "second, longer");
    EXPECT_EQ(mode_of(folder / "new.csv"), 0600u);
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"new.csv"});
}

// A writer that fails half-way: the older file stays whole and no temporary file is left.
TEST(AtomicWrite, FailureMidWriteLeavesOlderFileIntact) {
    TempFolder folder;
    ASSERT_TRUE(write_file(folder / "estimate.xlsx", "older good file", WriteMode::replace));
    auto result = write_file_atomically(folder / "estimate.xlsx", [](const fs::path& temporary) {
        EXPECT_TRUE(write_file(temporary, "half a fi", WriteMode::replace));
        return std::expected<void, std::string>(std::unexpected("workbook failed"));
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "workbook failed");
    EXPECT_EQ(read_whole_file(folder / "estimate.xlsx"), "older good file");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"estimate.xlsx"});

    // The same failure to a new name leaves nothing at all.
    auto fresh = write_file_atomically(folder / "fresh.xlsx", [](const fs::path&) {
        return std::expected<void, std::string>(std::unexpected("workbook failed"));
    });
    EXPECT_FALSE(fresh);
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"estimate.xlsx"});
}

// The operating system refusing a write part-way (a file size limit) is reported in its own words.
TEST(AtomicWrite, OperatingSystemFailureMidWriteIsReportedAndCleanedUp) {
    TempFolder folder;
    ASSERT_TRUE(write_file(folder / "big.csv", "older", WriteMode::replace));
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit limit = old_limit;
    limit.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto result = write_file_atomically(folder / "big.csv", std::string(100000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "File too large (os error 27)");
    EXPECT_EQ(read_whole_file(folder / "big.csv"), "older");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"big.csv"});
}

TEST(AtomicWrite, UnwritableTargetsGiveTheSystemsError) {
    TempFolder folder;
    auto missing = write_file_atomically(folder / "no-such-folder" / "a.csv", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    // A folder in the way: the rename fails and the temporary file goes.
    fs::create_directory(folder / "taken");
    fs::create_directory(folder / "taken" / "inside");
    auto folder_target = write_file_atomically(folder / "taken", "x");
    ASSERT_FALSE(folder_target);
    EXPECT_EQ(folder_target.error(), "Is a directory (os error 21)");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"taken"});
}

// Writing through a link replaces the file it points to and keeps the link.
TEST(AtomicWrite, LinkIsFollowed) {
    TempFolder folder;
    fs::create_directory(folder / "real");
    ASSERT_TRUE(write_file(folder / "real" / "a.pdf", "old", WriteMode::replace));
    fs::create_symlink(folder / "real" / "a.pdf", folder / "link.pdf");
    ASSERT_TRUE(write_file_atomically(folder / "link.pdf", "new"));
    EXPECT_TRUE(fs::is_symlink(folder / "link.pdf"));
    EXPECT_EQ(read_whole_file(folder / "real" / "a.pdf"), "new");
}

}  // namespace
}  // namespace vornex
