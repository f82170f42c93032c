#include "files/atomic_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

void age(const fs::path& path, std::chrono::minutes by) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - by);
}

// Temporary files of writes that never finished go at the next write to their folder; files of
// other names, fresh ones, ones a running write holds, links and folders stay.
TEST(AtomicWrite, NextWriteRemovesOnlyItsOwnStaleTemporaries) {
    TempFolder folder;
    const std::vector<std::string> stale = {".kalvora-0badf00d.tmp", ".kalvora-12345678.tmp"};
    for (const auto& name : stale) {
        ASSERT_TRUE(write_file(folder / name, "half", WriteMode::replace));
        age(folder / name, std::chrono::minutes(11));
    }
    // Other names, old; then one of ours, but fresh.
    const std::vector<std::string> kept_files = {".kalvora-ABCDEF01.tmp", ".kalvora-123.tmp",
                                                 "kalvora-12345678.tmp",  ".kalvora-87654321.tmp.x",
                                                 ".kalvora-fresh000.tmp", "kept.csv"};
    for (const auto& name : kept_files) {
        ASSERT_TRUE(write_file(folder / name, "x", WriteMode::replace));
        age(folder / name, std::chrono::minutes(60));
    }
    ASSERT_TRUE(write_file(folder / ".kalvora-0000000a.tmp", "x", WriteMode::replace));
    fs::create_directory(folder / ".kalvora-11111111.tmp");
    fs::create_symlink(folder / "kept.csv", folder / ".kalvora-22222222.tmp");
    // A write still running holds its file's lock.
    ASSERT_TRUE(write_file(folder / ".kalvora-33333333.tmp", "x", WriteMode::replace));
    age(folder / ".kalvora-33333333.tmp", std::chrono::minutes(60));
    int held = ::open((folder / ".kalvora-33333333.tmp").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ASSERT_TRUE(write_file_atomically(folder / "new.csv", "fresh"));
    ::close(held);
    std::vector<std::string> expected = kept_files;
    for (const char* name : {".kalvora-0000000a.tmp", ".kalvora-11111111.tmp",
                             ".kalvora-22222222.tmp", ".kalvora-33333333.tmp", "new.csv"})
        expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(folder.path()), expected);
}

// Links are followed, and what they end at decides: a link to a FIFO is refused, a link loop
// gives the system's error, and neither is replaced.
TEST(AtomicWrite, OnlyARegularFileIsReplaced) {
    TempFolder folder;
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    fs::create_symlink(folder / "pipe", folder / "to-pipe");
    fs::create_symlink(folder / "b", folder / "a");
    fs::create_symlink(folder / "a", folder / "b");
    const std::pair<const char*, const char*> cases[] = {
        {"pipe", "это не обычный файл"},
        {"to-pipe", "это не обычный файл"},
        {"a", "Too many levels of symbolic links (os error 40)"},
    };
    for (const auto& [name, error] : cases) {
        auto result = write_file_atomically(folder / name, "x");
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error(), error);
    }
    EXPECT_TRUE(fs::is_fifo(folder / "pipe"));
    EXPECT_TRUE(fs::is_symlink(folder / "to-pipe"));
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"a", "b", "pipe", "to-pipe"}));

    auto with_nul =
        write_file_atomically(std::string((folder / "x.csv").string() + '\0' + ".y"), "x");
    ASSERT_FALSE(with_nul);
    EXPECT_EQ(with_nul.error(), "в пути к файлу есть нулевой символ");
}

// The folder a write begins in is the one it ends in, even when the path to it is a link that is
// switched to another folder meanwhile: the file lands whole in the first folder, or a failed
// write leaves nothing, and no temporary file stays in either.
TEST(AtomicWrite, AFolderLinkSwitchedMidWriteLeavesNoTemporary) {
    TempFolder folder;
    fs::create_directory(folder / "a");
    fs::create_directory(folder / "b");
    for (bool fails : {true, false}) {
        SCOPED_TRACE(fails);
        fs::remove(folder / "current");
        fs::create_directory_symlink(folder / "a", folder / "current");
        auto result = write_file_atomically(
            folder / "current" / "out.csv",
            [&](const fs::path& temporary) -> std::expected<void, std::string> {
                fs::create_directory_symlink(folder / "b", folder / "next");
                fs::rename(folder / "next", folder / "current");
                if (fails) return std::unexpected("workbook failed");
                return write_file(temporary, "whole", WriteMode::replace);
            });
        EXPECT_EQ(result.has_value(), !fails);
        EXPECT_EQ(names_in(folder / "a"),
                  fails ? std::vector<std::string>{} : std::vector<std::string>{"out.csv"});
        EXPECT_EQ(names_in(folder / "b"), std::vector<std::string>{});
    }
    EXPECT_EQ(read_whole_file(folder / "a" / "out.csv"), "whole");
}

}  // namespace
}  // namespace vornex
