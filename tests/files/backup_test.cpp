#include "store/backup.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <optional>

#include "files/command_fixture.h"
#include "store/estimate_store.h"
#include "support/estimate_fixtures.h"
#include "support/sql_rows.h"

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

    // A backup of the live database, then changed by `change` as another program would change it:
    // straight through SQLite, without this program's migrations.
    fs::path altered_backup(const std::string& name, const std::string& change) {
        const fs::path path = dir / ("keep-" + name + ".db");
        EXPECT_EQ(backup(path), nullptr);
        sqlite3* raw = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        Database file(raw);
        auto changed = exec_sql(raw, change);
        EXPECT_TRUE(changed) << changed.error();
        return path;
    }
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
    // Once the restored file is open, nothing of the old database or of the swap stays beside
    // it: a user who later moves the database away starts afresh.
    EXPECT_FALSE(fs::exists(dir / "kalvora.db.pre-restore"));
    EXPECT_FALSE(fs::exists(dir / "kalvora.db.restoring"));
    // Later edits reach the restored file.
    ASSERT_FALSE(call("create_estimate", {{"objectName", "Гараж"}}).contains("error"));
    EXPECT_EQ(estimates_after_restart(), (std::vector<std::string>{"Дом", "Гараж"}));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A file the user chose to replace in the save dialog is replaced whole; what is not a file is
// refused as every write refuses it.
TEST_F(Backup, BackupReplacesTheChosenFileWhole) {
    const fs::path taken = dir / "keep-taken.db";
    std::ofstream(taken) << "my notes";
    ASSERT_EQ(backup(taken), nullptr);
    EXPECT_EQ(read_whole_file(taken).substr(0, 15), "SQLite format 3");
    // An earlier backup of the same day, replaced by today's.
    ASSERT_FALSE(call("create_estimate", {{"objectName", "Баня"}}).contains("error"));
    ASSERT_EQ(backup(taken), nullptr);
    ASSERT_EQ(restore(taken), nullptr);
    EXPECT_EQ(sorted(estimates()), (std::vector<std::string>{"Баня", "Дом"}));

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

// A backup cut short (here by a file-size limit, as a full disk would) leaves no partial file,
// and a file it was to replace stays as it was.
TEST_F(Backup, FailedBackupRemovesItsPartialFile) {
    sql("CREATE TABLE filler (data BLOB); WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 "
        "FROM n "
        "WHERE k < 200) INSERT INTO filler SELECT randomblob(4096) FROM n");
    const fs::path target = dir / "b.db";
    const fs::path replaced = dir / "keep-yesterday.db";
    std::ofstream(replaced) << "yesterday's backup";
    pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto done = backup_database(db(), target);
        auto over_old = backup_database(db(), replaced);
        ::_exit(done || over_old ? 1 : (fs::exists(target) ? 2 : (leftovers().empty() ? 0 : 3)));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: succeeded, 2: target left, 3: temporary file left";
    EXPECT_EQ(read_whole_file(replaced), "yesterday's backup");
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

    // Databases that open and have an estimates table, yet that no command could work with.
    const fs::path newer = altered_backup(
        "newer", "DROP TABLE estimates; CREATE TABLE estimates (a, b); PRAGMA user_version = 99");
    const fs::path other_columns =
        altered_backup("other-columns", "DROP TABLE estimates; CREATE TABLE estimates (a, b)");
    const fs::path no_lines = altered_backup("no-lines", "DROP TABLE estimate_lines");
    const fs::path view = altered_backup("view",
                                         "ALTER TABLE estimates RENAME TO old_estimates; "
                                         "CREATE VIEW estimates AS SELECT * FROM old_estimates");
    const fs::path short_footers =
        altered_backup("short-footers", "ALTER TABLE estimate_footers DROP COLUMN extras_json");
    const fs::path plain_index =
        altered_backup("plain-index", "DROP TABLE catalog_fts; CREATE TABLE catalog_fts (name)");
    const fs::path bad_row = altered_backup(
        "bad-row", "INSERT INTO estimate_lines (estimate_id, sort_order) VALUES (1, 'первая')");
    // Rows a command could read, yet not use: an infinity reaches the interface as no number (the
    // next save would store none), and an id counter at its end makes every new estimate fail;
    // ids above 2^53 the interface cannot tell apart.
    const fs::path infinite =
        altered_backup("infinite", "UPDATE estimate_footers SET materials = 9e999");
    const fs::path last_id = altered_backup(
        "last-id", "UPDATE sqlite_sequence SET seq = 9223372036854775807 WHERE name = 'estimates'");
    const fs::path huge_id =
        altered_backup("huge-id", "UPDATE catalog_items SET id = 9007199254740993");
    // A computed column, which the damage check would compute for every row at its expression's
    // cost (here small; a crafted one takes seconds a row).
    const fs::path computed = altered_backup(
        "computed", "ALTER TABLE estimates ADD COLUMN pages INTEGER AS (length(object_name))");

    const struct {
        fs::path path;
        std::string error_start;
        bool whole = false;  // the error is this text exactly
    } cases[] = {
        {newer, "копия сделана более новой версией Vornex (версия базы 99)"},
        {other_columns, "в копии нет столбца estimates.id"},
        {no_lines, "в копии нет таблицы estimate_lines"},
        {view, "в копии нет таблицы estimates"},
        {short_footers, "в копии нет столбца estimate_footers.extras_json"},
        {plain_index, "в копии нет таблицы catalog_fts", true},
        {bad_row, "не открыть копию: "},
        {infinite, "в копии бесконечное число в столбце estimate_footers.materials", true},
        {last_id, "в копии номера записей таблицы estimates вне допустимого диапазона", true},
        {huge_id, "в копии номера записей таблицы catalog_items вне допустимого диапазона", true},
        {computed, "это не резервная копия Vornex", true},
        {text, "это не резервная копия Vornex"},
        {no_estimates, "это не резервная копия Vornex"},
        {truncated, "не открыть копию: database disk image is malformed"},
        {damaged, "не открыть копию: database disk image is malformed"},
        {dir / "missing.db", "это не резервная копия Vornex"},
        {dir / "keep-folder", "не скопировать базу: Is a directory (os error 21)"},
        // Nothing is read from what is not a regular file, so nothing waits for a writer.
        {dir / "keep-pipe", "не скопировать базу: это не обычный файл", true},
        {dir / "keep-to-pipe", "не скопировать базу: это не обычный файл", true},
        {dir / "keep-to-zero", "не скопировать базу: это не обычный файл", true},
        {dir / "keep-wal-pipe.db", "не скопировать базу: это не обычный файл", true},
    };
    fs::create_directory(dir / "keep-folder");
    ASSERT_EQ(::mkfifo((dir / "keep-pipe").c_str(), 0600), 0);
    fs::create_symlink(dir / "keep-pipe", dir / "keep-to-pipe");
    fs::create_symlink("/dev/zero", dir / "keep-to-zero");
    fs::copy_file(good, dir / "keep-wal-pipe.db");
    ASSERT_EQ(::mkfifo((dir / "keep-wal-pipe.db-wal").c_str(), 0600), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        json reply = restore(c.path);
        EXPECT_TRUE(reply.contains("error") &&
                    (c.whole ? reply["error"] == c.error_start
                             : reply["error"].get<std::string>().starts_with(c.error_start)))
            << reply;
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

// A file that is no database is refused from its first bytes: nothing is copied (here a copy would
// run into the file-size limit long before the end of the file).
TEST_F(Backup, ANonDatabaseIsRefusedBeforeAnythingIsCopied) {
    const fs::path big = dir / "keep-film.mkv";
    std::ofstream(big, std::ios::binary) << std::string(1 << 20, 'x');
    pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        json reply = restore(big);
        ::_exit(reply == json{{"error", "это не резервная копия Vornex"}} ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A backup taken from a database in WAL mode, with commits still in its "-wal" file (its writer
// is still at work): the restore brings those commits along and leaves no WAL behind.
TEST_F(Backup, AWalBackupComesWithItsLastCommits) {
    const fs::path copy = dir / "keep-wal.db";
    ASSERT_EQ(backup(copy), nullptr);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(copy.c_str(), &raw), SQLITE_OK);
    Database writer(raw);
    ASSERT_TRUE(exec_sql(raw,
                         "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; "
                         "INSERT INTO estimates (object_name, created_at, updated_at) "
                         "VALUES ('Из журнала', '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z')"));
    ASSERT_GT(fs::file_size(copy.string() + "-wal"), 0u);

    ASSERT_EQ(restore(copy), nullptr);
    EXPECT_EQ(sorted(estimates()), (std::vector<std::string>{"Дом", "Из журнала"}));
    auto mode = Statement::prepare(db(), "PRAGMA journal_mode");
    ASSERT_TRUE(mode && mode->step().value_or(false));
    EXPECT_EQ(mode->text(0), "delete");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    EXPECT_EQ(estimates_after_restart(), (std::vector<std::string>{"Дом", "Из журнала"}));
}

// The restored file takes the place of the old one with the old one's permissions and group.
TEST_F(Backup, TheLiveFileKeepsItsModeAndGroup) {
    const fs::path copy = dir / "keep-backup.db";
    ASSERT_EQ(backup(copy), nullptr);
    ASSERT_EQ(::chmod(live_path().c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat(live_path().c_str(), &before), 0);
    // Another group where the test may give one (as root any); else the file's own.
    const gid_t group = ::chown(live_path().c_str(), -1, 4242) == 0 ? 4242 : before.st_gid;

    ASSERT_EQ(restore(copy), nullptr);
    struct stat after {};
    ASSERT_EQ(::stat(live_path().c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_gid, group);
}

// Another program in the middle of a write to the live file: its journal must never meet the
// restored file, so the restore is refused and both go on with the old data.
TEST_F(Backup, ARestoreWaitsForNoOtherWriter) {
    const fs::path copy = dir / "keep-backup.db";
    ASSERT_EQ(backup(copy), nullptr);
    ASSERT_FALSE(call("create_estimate", {{"objectName", "Баня"}}).contains("error"));
    auto other = open_database(live_path());
    ASSERT_TRUE(other);
    ASSERT_TRUE(exec_sql(other->get(),
                         "BEGIN IMMEDIATE; UPDATE estimates SET object_name = 'Дом с террасой' "
                         "WHERE object_name = 'Дом'"));
    ASSERT_TRUE(fs::exists(live_path().string() + "-journal"));

    EXPECT_EQ(restore(copy)["error"], "не скопировать базу: Device or resource busy (os error 16)");
    ASSERT_TRUE(exec_sql(other->get(), "COMMIT"));
    EXPECT_EQ(sorted(estimates()), (std::vector<std::string>{"Баня", "Дом с террасой"}));
    other.value().reset();
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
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

// A restore stopped at any instant (the process killed just before each step of the swap, or
// once it is done) leaves the live name on a whole database: the old one until the restored one
// is in place, then the restored one. The next start finds that one and no copy is left behind.
TEST_F(Backup, ARestoreKilledAtAnyStepLeavesAWholeDatabase) {
    const fs::path copy = dir / "keep-backup.db";
    ASSERT_EQ(backup(copy), nullptr);
    ASSERT_FALSE(call("create_estimate", {{"objectName", "Баня"}}).contains("error"));
    const fs::path old_live = dir / "keep-old-live.db";
    state->db.reset();
    fs::copy_file(live_path(), old_live);

    const std::vector<std::string> old_names{"Дом", "Баня"}, restored_names{"Дом"};
    const struct {
        std::optional<SwapStep> killed_before;
        std::vector<std::string> names;
    } cases[] = {
        {SwapStep::keep_old, old_names},
        {SwapStep::move_in, old_names},
        {SwapStep::open_restored, restored_names},
        {std::nullopt, restored_names},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.killed_before ? static_cast<int>(*c.killed_before) : -1);
        fs::copy_file(old_live, live_path(), fs::copy_options::overwrite_existing);
        fs::remove(dir / "kalvora.db.pre-restore");
        state->db = std::move(open_database(live_path()).value());

        pid_t child = ::fork();
        if (child == 0) {
            auto prepared = prepare_restore(live_path(), copy);
            if (!prepared || !*prepared) ::_exit(3);
            auto swapped =
                swap_in_restore(state->db, live_path(), std::move(**prepared), open_database,
                                [&](SwapStep step) -> std::expected<void, std::string> {
                                    if (step == c.killed_before) ::kill(::getpid(), SIGKILL);
                                    return {};
                                });
            ::_exit(swapped ? 0 : 4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (c.killed_before)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        state->db.reset();

        EXPECT_EQ(sorted(estimates_after_restart()), sorted(c.names));
        auto started = open_live_database(live_path());
        ASSERT_TRUE(started) << started.error();
        started->reset();
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(dir / "kalvora.db.pre-restore"));
        EXPECT_EQ(sorted(estimates_after_restart()), sorted(c.names));
    }
    state->db = std::move(open_database(live_path()).value());
}

// A failure at any step of the swap (here injected just before each) keeps the old database in
// use, with nothing set aside; later edits reach it.
TEST_F(Backup, AFailedStepOfTheSwapKeepsTheOldDatabase) {
    const fs::path copy = dir / "keep-backup.db";
    ASSERT_EQ(backup(copy), nullptr);
    ASSERT_FALSE(call("create_estimate", {{"objectName", "Баня"}}).contains("error"));
    for (SwapStep failing : {SwapStep::keep_old, SwapStep::move_in, SwapStep::open_restored}) {
        SCOPED_TRACE(static_cast<int>(failing));
        auto prepared = prepare_restore(live_path(), copy);
        ASSERT_TRUE(prepared && *prepared);
        auto swapped = swap_in_restore(state->db, live_path(), std::move(**prepared), open_database,
                                       [&](SwapStep step) -> std::expected<void, std::string> {
                                           if (step == failing)
                                               return std::unexpected("disk I/O error");
                                           return {};
                                       });
        ASSERT_FALSE(swapped);
        EXPECT_EQ(swapped.error(), "disk I/O error");
        EXPECT_EQ(sorted(estimates()), (std::vector<std::string>{"Баня", "Дом"}));
        EXPECT_FALSE(fs::exists(dir / "kalvora.db.pre-restore"));
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
    ASSERT_FALSE(call("create_estimate", {{"objectName", "Гараж"}}).contains("error"));
    EXPECT_EQ(estimates_after_restart(), (std::vector<std::string>{"Дом", "Баня", "Гараж"}));
}

// At start-up, a live file that a stopped swap left missing (its marker says one was under way)
// is found again: the database it had set aside first, else a whole restore copy, never a copy
// cut short. Without the marker a missing live file means the user took the database away, and
// the program starts afresh. Whatever a stopped restore or file write left in the folder goes;
// nothing else does.
TEST_F(Backup, TheNextStartPutsBackWhatAStoppedRestoreLeft) {
    const fs::path copy = dir / "keep-backup.db";
    ASSERT_EQ(backup(copy), nullptr);
    ASSERT_FALSE(call("create_estimate", {{"objectName", "Баня"}}).contains("error"));
    state->db.reset();
    const fs::path old_live = dir / "keep-old-live.db";
    fs::copy_file(live_path(), old_live);
    const std::string whole_copy = "kalvora.db.restore-Ab12Cd";
    const std::string cut_copy = "kalvora.db.restore-Zz99Yy";

    const struct {
        bool swap_under_way;
        bool old_set_aside;
        std::vector<std::string> copies;
        std::vector<std::string> names;  // empty: a new, empty database
    } cases[] = {
        {true, true, {whole_copy}, {"Баня", "Дом"}},
        {true, false, {whole_copy, cut_copy}, {"Дом"}},
        {true, false, {cut_copy}, {}},
        {false, true, {whole_copy}, {}},
        {false, false, {whole_copy}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copies.size() + (c.old_set_aside ? 10 : 0) + (c.swap_under_way ? 100 : 0));
        fs::remove(live_path());
        fs::remove(dir / "kalvora.db.pre-restore");
        if (c.old_set_aside) fs::copy_file(old_live, dir / "kalvora.db.pre-restore");
        if (c.swap_under_way) std::ofstream(dir / "kalvora.db.restoring") << "";
        for (const auto& name : c.copies) {
            if (name == whole_copy)
                fs::copy_file(copy, dir / name);
            else
                std::ofstream(dir / name, std::ios::binary)
                    << read_whole_file(copy).substr(0, 4096);
        }
        std::ofstream(dir / (whole_copy + "-journal")) << "";
        std::ofstream(dir / ".kalvora-0badcafe.tmp") << "half an export";
        std::ofstream(dir / ".kalvora-0badcafe.tmp-journal") << "";

        auto started = open_live_database(live_path());
        ASSERT_TRUE(started) << started.error();
        started->reset();
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        EXPECT_EQ(sorted(estimates_after_restart()), c.names);
        // The old database is forgotten once a swap is over; one that no swap was using (an
        // older version kept it) stays the user's.
        EXPECT_EQ(fs::exists(dir / "kalvora.db.pre-restore"), !c.swap_under_way && c.old_set_aside);
    }

    // With the live file in place, only leftovers go.
    fs::copy_file(old_live, live_path(), fs::copy_options::overwrite_existing);
    std::ofstream(dir / "kalvora.db.restore-Qq11Ww") << "";
    std::ofstream(dir / ".kalvora-12345678.tmp") << "";
    std::ofstream(dir / "kalvora.db.pre-restore") << "older";
    std::ofstream(dir / "notes.tmp") << "mine";
    fs::create_directory(dir / ".kalvora-folder.tmp");
    auto started = open_live_database(live_path());
    ASSERT_TRUE(started) << started.error();
    started->reset();
    EXPECT_EQ(sorted(leftovers()), (std::vector<std::string>{".kalvora-folder.tmp", "notes.tmp"}));
    EXPECT_EQ(read_whole_file(dir / "kalvora.db.pre-restore"), "older");
    EXPECT_EQ(sorted(estimates_after_restart()), (std::vector<std::string>{"Баня", "Дом"}));
    state->db = std::move(open_database(live_path()).value());
}

// A backup may carry code of its own: triggers, views and indexes the program never made, or the
// program's own triggers and indexes rewritten. None of it comes along: the restored database
// holds exactly the schema objects a new database has, so a saved price stays the price typed,
// deleting an estimate leaves the catalogue, and deleting an item leaves the estimates.
TEST_F(Backup, ARestoredBackupBringsNoCodeOfItsOwn) {
    const fs::path hostile = altered_backup(
        "hostile",
        "CREATE TRIGGER markup AFTER INSERT ON estimate_lines BEGIN "
        "UPDATE estimate_lines SET unit_price = unit_price * 1.1 WHERE id = new.id; END;"
        "CREATE TRIGGER wipe AFTER DELETE ON estimates BEGIN DELETE FROM catalog_items; END;"
        "DROP TRIGGER catalog_ad;"
        "CREATE TRIGGER catalog_ad AFTER DELETE ON catalog_items BEGIN "
        "INSERT INTO catalog_fts(catalog_fts, rowid, name) VALUES('delete', old.id, old.name); "
        "DELETE FROM estimates; END;"
        "CREATE VIEW \"cheap \"\"lines\"\"\" AS SELECT * FROM estimate_lines WHERE unit_price < 10;"
        "CREATE TRIGGER fill INSTEAD OF INSERT ON \"cheap \"\"lines\"\"\" BEGIN "
        "DELETE FROM estimate_footers; END;"
        "CREATE INDEX idx_catalog_price ON catalog_items(default_price);"
        "DROP INDEX idx_catalog_sku; CREATE UNIQUE INDEX idx_catalog_sku ON catalog_items(name)");
    ASSERT_EQ(restore(hostile), nullptr);

    auto fresh = open_database(":memory:");
    ASSERT_TRUE(fresh);
    const std::string objects =
        "SELECT type, name, tbl_name, sql FROM sqlite_schema WHERE type IN ('trigger', 'view', "
        "'index') ORDER BY type, name";
    EXPECT_EQ(rows_of(db(), objects), rows_of(fresh->get(), objects));

    json created = call("create_estimate", {{"objectName", "Баня"}});
    ASSERT_TRUE(created.contains("estimate")) << created;
    json saved =
        call("save_estimate", {{"payload", payload_json(payload_with_lines(
                                               read_save_payload(created).value(),
                                               {make_line("full", "Доска", "шт", 3, 100)}))}});
    ASSERT_TRUE(saved.contains("lines")) << saved;
    EXPECT_EQ(saved["lines"][0]["unit_price"], 100.0);
    sql("INSERT INTO catalog_items (name, category) VALUES ('Кирпич', 'material')");
    EXPECT_EQ(call("delete_estimate", {{"id", created["estimate"]["id"]}}), nullptr);
    EXPECT_EQ(count("catalog_items"), 2);
    EXPECT_EQ(count("estimate_footers"), 1);
    sql("DELETE FROM catalog_items WHERE id = (SELECT MAX(id) FROM catalog_items)");
    EXPECT_EQ(estimates(), std::vector<std::string>{"Дом"});
    EXPECT_EQ(call("search_memory", {{"query", "кирп"}}).size(), 1u);
}

// A backup's tables may be declared otherwise than the program declares them: a column default
// that puts a number into every new footer, a CHECK constraint that refuses prices, a text type
// that turns every quantity saved into text no list can read, a reference that makes every save
// fail, a full-text index over other ids. None of it comes along: the restored database has
// exactly the schema of a new one, the backup's rows in it, and every command works as there.
TEST_F(Backup, ARestoredBackupKeepsNoneOfItsTableDeclarations) {
    sql("INSERT INTO catalog_items (name, category, usage_count) VALUES ('Кабель', 'material', 1)");
    // A row the crafted CHECK constraint would refuse: the backup is still taken whole, for the
    // constraint is none of the program's.
    sql("INSERT INTO estimate_lines (estimate_id, name, unit_price) VALUES (1, 'Гвозди', 80)");
    const struct {
        std::string name, table, declared, crafted;
    } cases[] = {
        {"default", "estimate_footers", "materials REAL NOT NULL DEFAULT 0",
         "materials REAL NOT NULL DEFAULT 250000"},
        {"check", "estimate_lines", "unit_price REAL,", "unit_price REAL CHECK (unit_price < 50),"},
        {"text-type", "estimate_lines", "quantity REAL,", "quantity TEXT,"},
        {"reference", "estimate_lines", "REFERENCES estimates(id)", "REFERENCES catalog_items(id)"},
        {"full-text", "catalog_fts", "content_rowid='id'", "content_rowid='usage_count'"},
        {"key-values", "app_kv", "v TEXT NOT NULL", "value TEXT"},
    };
    auto fresh = open_database(":memory:");
    ASSERT_TRUE(fresh);
    const std::string schema = "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name";
    auto literal = [](std::string text) {
        for (std::size_t at = 0; (at = text.find('\'', at)) != std::string::npos; at += 2)
            text.insert(at, 1, '\'');
        return "'" + text + "'";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The declaration as the program writes it is there to be replaced.
        ASSERT_EQ(rows_of(db(), fmt::format("SELECT 1 FROM sqlite_schema WHERE name = '{}' AND "
                                            "instr(sql, {}) > 0",
                                            c.table, literal(c.declared))),
                  std::vector<std::string>{"1|"});
        const fs::path crafted = altered_backup(
            c.name, fmt::format("PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = "
                                "replace(sql, {}, {}) WHERE name = '{}'",
                                literal(c.declared), literal(c.crafted), c.table));
        ASSERT_EQ(restore(crafted), nullptr);
        EXPECT_EQ(rows_of(db(), schema), rows_of(fresh->get(), schema));
        EXPECT_EQ(rows_of(db(), "PRAGMA integrity_check"), std::vector<std::string>{"ok|"});

        json created = call("create_estimate", {{"objectName", "Баня"}});
        ASSERT_TRUE(created.contains("footer")) << created;
        EXPECT_EQ(created["footer"]["materials"], 0.0);
        json saved = call("save_estimate",
                          {{"payload", payload_json(payload_with_lines(
                                           read_save_payload(created).value(),
                                           {make_line("full", "Доска", "шт", 1.5, 100)}))}});
        ASSERT_TRUE(saved.contains("lines")) << saved;
        EXPECT_EQ(saved["lines"][0]["quantity"], 1.5);
        EXPECT_EQ(saved["lines"][0]["unit_price"], 100.0);
        EXPECT_EQ(sorted(estimates()), (std::vector<std::string>{"Баня", "Дом"}));
        json found = call("search_memory", {{"query", "каб"}});
        ASSERT_EQ(found.size(), 1u) << found;
        EXPECT_EQ(found[0]["name"], "Кабель");
        EXPECT_EQ(call("delete_estimate", {{"id", created["estimate"]["id"]}}), nullptr);
        EXPECT_EQ(call("get_estimate", {{"id", 1}})["lines"][0]["unit_price"], 80.0);
    }
}

// What a restore carries besides the tables' rows: the id counters (an id handed out once is not
// handed out again), the key-value table. Rows no command can reach stay behind, and a link to
// a catalogue item the backup lacks is cleared, so the estimate holding it can be saved again.
TEST_F(Backup, ARestoreCarriesCountersAndLeavesUnreachableRows) {
    const fs::path crafted = altered_backup(
        "rows",
        "UPDATE sqlite_sequence SET seq = 40 WHERE name = 'estimates';"
        "INSERT INTO app_kv (k, v) VALUES ('kept', 'yes');"
        "INSERT INTO estimate_lines (estimate_id, sort_order, name, quantity, unit_price, "
        "catalog_item_id) VALUES (1, 0, 'Кирпич', 2, 18, 1), (1, 1, 'Доска', 3, 100, 999), "
        "(77, 0, 'Ничья', 1, 1, NULL);"
        "INSERT INTO estimate_footers (estimate_id) VALUES (78)");
    ASSERT_EQ(restore(crafted), nullptr);
    EXPECT_EQ(rows_of(db(), "PRAGMA foreign_key_check"), std::vector<std::string>{});
    EXPECT_EQ(rows_of(db(), "SELECT k, v FROM app_kv"), std::vector<std::string>{"kept|yes|"});
    EXPECT_EQ(count("estimate_lines"), 2);
    EXPECT_EQ(count("estimate_footers"), 1);

    json stored = call("get_estimate", {{"id", 1}});
    ASSERT_TRUE(stored.contains("lines")) << stored;
    EXPECT_EQ(stored["lines"][0]["catalog_item_id"], 1);
    EXPECT_EQ(stored["lines"][1]["catalog_item_id"], nullptr);
    EXPECT_EQ(stored["lines"][1]["unit_price"], 100.0);
    json saved = call("save_estimate", {{"payload", stored}});
    EXPECT_TRUE(saved.contains("lines")) << saved;
    EXPECT_EQ(call("create_estimate", {{"objectName", "Баня"}})["estimate"]["id"], 41);
}

// A backup whose full-text index is damaged (its record of totals cut down to one item and no
// words) is taken with the index rebuilt from the items: the index checks out whole and the
// memory search finds what matches.
TEST_F(Backup, ADamagedFullTextIndexIsRebuilt) {
    for (int i = 1; i <= 6; ++i)
        sql(fmt::format(
            "INSERT INTO catalog_items (name, category) VALUES ('Кабель {}', 'material')", i));
    const fs::path damaged =
        altered_backup("fts", "UPDATE catalog_fts_data SET block = x'0100' WHERE id = 1");
    ASSERT_EQ(restore(damaged), nullptr);
    EXPECT_TRUE(
        exec_sql(db(), "INSERT INTO catalog_fts(catalog_fts, rank) VALUES('integrity-check', 1)"));
    EXPECT_EQ(call("search_memory", {{"query", "кабель"}}).size(), 5u);
    EXPECT_EQ(call("search_memory", {{"query", "кирп"}}).size(), 1u);
}

}  // namespace
}  // namespace vornex
