#include "store/backup.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "files/command_fixture.h"
#include "store/estimate_store.h"

namespace vornex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class Backup : public CommandFixture {
  protected:
    void SetUp() override {
        CommandFixture::SetUp();
        sql("INSERT INTO catalog_items (name, category) VALUES ('Кирпич', 'material')");
        ASSERT_FALSE(call("create_estimate", {{"objectName", "Дом"}}).contains("error"));
    }

    std::vector<std::string> estimates() {
        std::vector<std::string> names;
        for (const json& summary : call("list_estimates")) names.push_back(summary["object_name"]);
        return names;
    }

    // The names in the live file as a fresh start of the program would find them.
    std::vector<std::string> estimates_after_restart() {
        auto db = open_database(live_path());
        EXPECT_TRUE(db) << db.error();
        std::vector<std::string> names;
        if (!db) return names;
        auto rows = Statement::prepare(db->get(), "SELECT object_name FROM estimates ORDER BY id");
        while (rows && rows->step().value_or(false)) names.push_back(rows->text(0));
        return names;
    }

    // Files beside the live one other than the live file itself: no copy is ever left behind.
    std::vector<std::string> leftovers() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            std::string name = entry.path().filename().string();
            if (name != "kalvora.db" && !name.ends_with(".pre-restore") &&
                !name.starts_with("keep-"))
                names.push_back(name);
        }
        return names;
    }

    static std::vector<std::string> sorted(std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    }

    json backup(const fs::path& path) { return call("export_all_data", {{"path", path.string()}}); }
    json restore(const fs::path& path) {
        return call("import_all_data", {{"path", path.string()}});
    }
};

TEST_F(Backup, BackupAndRestoreAWholeDatabase) {
    const fs::path copy = dir / "keep-backup.db";
    ASSERT_EQ(backup(copy), nullptr);
    ASSERT_FALSE(call("create_estimate", {{"objectName", "Баня"}}).contains("error"));
    sql("DELETE FROM catalog_items");

    ASSERT_EQ(restore(copy), nullptr);
    EXPECT_EQ(estimates(), std::vector<std::string>{"Дом"});
    EXPECT_EQ(count("catalog_items"), 1);
    EXPECT_EQ(call("search_memory", {{"query", "кирп"}}).size(),
              1u);  // the full-text index came along
    // The database replaced is kept beside the live one.
    {
        auto kept = open_database(dir / "kalvora.db.pre-restore");
        ASSERT_TRUE(kept);
        EXPECT_EQ(query_integer(kept->get(), "SELECT count(*) FROM estimates").value_or(-1), 2);
    }
    // Later edits reach the restored file.
    ASSERT_FALSE(call("create_estimate", {{"objectName", "Гараж"}}).contains("error"));
    EXPECT_EQ(estimates_after_restart(), (std::vector<std::string>{"Дом", "Гараж"}));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(Backup, BackupNeverReplacesAFileWithContent) {
    const fs::path taken = dir / "keep-taken.db";
    std::ofstream(taken) << "my notes";
    EXPECT_EQ(backup(taken)["error"], "output file already exists");
    EXPECT_EQ(read_whole_file(taken), "my notes");

    const fs::path empty = dir / "keep-empty.db";
    std::ofstream{empty};
    EXPECT_EQ(backup(empty), nullptr);
    EXPECT_GT(fs::file_size(empty), 0u);

    EXPECT_EQ(backup(dir / "no/such/folder/b.db")["error"],
              "No such file or directory (os error 2)");
    EXPECT_EQ(backup(dir.path())["error"], "Is a directory (os error 21)");
    EXPECT_EQ(backup(dir.path().string() + "/b.db" + std::string(1, '\0') + "x")["error"],
              "в пути к файлу есть нулевой символ");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A backup cut short (here by a file-size limit, as a full disk would) leaves no partial file.
TEST_F(Backup, FailedBackupRemovesItsPartialFile) {
    sql("CREATE TABLE filler (data BLOB); WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 "
        "FROM n "
        "WHERE k < 200) INSERT INTO filler SELECT randomblob(4096) FROM n");
    const fs::path target = dir / "b.db";
    pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto done = backup_database(db(), target);
        ::_exit(done ? 1 : (fs::exists(target) ? 2 : (leftovers().empty() ? 0 : 3)));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: succeeded, 2: target left, 3: temporary file left";
}

// Whatever is refused leaves the live database as it was, nothing set aside and no copy behind.
TEST_F(Backup, RefusedRestoresLeaveTheLiveDataAlone) {
    const fs::path text = dir / "keep-notes.txt";
    std::ofstream(text) << std::string(5000, 'x');
    const fs::path no_estimates = dir / "keep-other.db";
    {
        auto other = open_database(":memory:");
        sql("VACUUM INTO '" + no_estimates.string() + "'");
        auto db = open_database(no_estimates);
        ASSERT_TRUE(db);
        ASSERT_TRUE(exec_sql(
            db->get(),
            "DROP TABLE estimate_lines; DROP TABLE estimate_footers; DROP TABLE estimates"));
    }
    // Enough pages that a backup cut at nine tenths still shows its estimates table.
    sql("CREATE TABLE filler (data BLOB); WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 "
        "FROM n "
        "WHERE k < 100) INSERT INTO filler SELECT randomblob(3000) FROM n");
    const fs::path good = dir / "keep-good.db";
    ASSERT_EQ(backup(good), nullptr);
    const fs::path truncated = dir / "keep-truncated.db";
    const fs::path damaged = dir / "keep-damaged.db";
    {
        std::string bytes = read_whole_file(good);
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 10 * 9);
        std::fill_n(bytes.begin() + static_cast<long>(bytes.size() / 2), 8192, '\x55');
        std::ofstream(damaged, std::ios::binary) << bytes;
    }

    const struct {
        fs::path path;
        std::string error_start;
    } cases[] = {
        {text, "это не резервная копия Vornex"},
        {no_estimates, "это не резервная копия Vornex"},
        {truncated, "не открыть копию: database disk image is malformed"},
        {damaged, "не открыть копию: database disk image is malformed"},
        {dir / "missing.db", "это не резервная копия Vornex"},
        {dir / "keep-folder", "не скопировать базу: Is a directory (os error 21)"},
    };
    fs::create_directory(dir / "keep-folder");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        json reply = restore(c.path);
        ASSERT_TRUE(reply.contains("error")) << reply;
        EXPECT_TRUE(reply["error"].get<std::string>().starts_with(c.error_start)) << reply["error"];
        EXPECT_EQ(estimates(), std::vector<std::string>{"Дом"});
        EXPECT_FALSE(fs::exists(dir / "kalvora.db.pre-restore"));
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
    EXPECT_FALSE(fs::exists(dir / "missing.db"));
}

// Every spelling of the live file, links included, is the live file: nothing is done.
TEST_F(Backup, TheLiveFileUnderAnyNameIsLeftAsItIs) {
    fs::create_directory(dir / "keep-sub");
    fs::create_symlink(live_path(), dir / "keep-link.db");
    fs::create_hard_link(live_path(), dir / "keep-hard.db");
    for (const fs::path& path :
         {fs::path(dir.path().string() + "//kalvora.db"), dir / "keep-sub/../kalvora.db",
          dir / "keep-link.db", dir / "keep-hard.db", dir / "./kalvora.db"}) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(restore(path), nullptr);
        EXPECT_FALSE(fs::exists(dir / "kalvora.db.pre-restore"));
        ASSERT_FALSE(call("create_estimate", {{"objectName", "Ещё"}}).contains("error"));
    }
    EXPECT_EQ(estimates_after_restart().size(), 6u);
}

TEST_F(Backup, AnOlderSchemaIsMigratedOnTheCopy) {
    const fs::path old = dir / "keep-old.db";
    ASSERT_EQ(backup(old), nullptr);
    {
        auto db = open_database(":memory:");
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(old.c_str(), &raw), SQLITE_OK);
        Database downgraded(raw);
        ASSERT_TRUE(exec_sql(
            raw,
            "ALTER TABLE estimate_footers DROP COLUMN markup_formula; PRAGMA user_version = 5"));
    }
    ASSERT_EQ(restore(old), nullptr);
    EXPECT_EQ(query_integer(db(), "PRAGMA user_version").value_or(0), 11);
    auto data = call("get_estimate", {{"id", 1}});
    EXPECT_EQ(data["footer"]["markup_formula"], nullptr);
    EXPECT_EQ(data["estimate"]["object_name"], "Дом");
    // The chosen file itself is only read.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(old.c_str(), &raw), SQLITE_OK);
    Database chosen(raw);
    EXPECT_EQ(query_integer(raw, "PRAGMA user_version").value_or(0), 5);
}

// A failure in the middle of the swap puts the old file back, open: later edits are kept.
TEST_F(Backup, FailedSwapKeepsTheOldDatabaseInUse) {
    const fs::path copy = dir / "keep-backup.db";
    ASSERT_EQ(backup(copy), nullptr);
    ASSERT_FALSE(call("create_estimate", {{"objectName", "Баня"}}).contains("error"));

    // The old file cannot be set aside: a folder with content holds its place.
    fs::create_directories(dir / "kalvora.db.pre-restore/x");
    json reply = restore(copy);
    EXPECT_EQ(reply["error"], "не скопировать базу: Is a directory (os error 21)");
    EXPECT_EQ(sorted(estimates()), (std::vector<std::string>{"Баня", "Дом"}));
    fs::remove_all(dir / "kalvora.db.pre-restore");

    // The restored file cannot be opened: the old one comes back.
    int opened = 0;
    auto prepared = prepare_restore(live_path(), copy);
    ASSERT_TRUE(prepared && *prepared);
    auto swapped =
        swap_in_restore(state->db, live_path(), std::move(**prepared),
                        [&](const fs::path& path) -> std::expected<Database, std::string> {
                            if (++opened == 1) return std::unexpected("disk I/O error");
                            return open_database(path);
                        });
    ASSERT_FALSE(swapped);
    EXPECT_EQ(swapped.error(), "disk I/O error");
    EXPECT_EQ(sorted(estimates()), (std::vector<std::string>{"Баня", "Дом"}));

    ASSERT_FALSE(call("create_estimate", {{"objectName", "Гараж"}}).contains("error"));
    EXPECT_EQ(estimates_after_restart(), (std::vector<std::string>{"Дом", "Баня", "Гараж"}));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vornex
