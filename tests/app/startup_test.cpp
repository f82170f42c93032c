#include "app/startup.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/app_state.h"
#include "app/dispatch.h"
#include "support/temp_folder.h"
#include "support/test_host.h"

namespace vornex {
namespace {

std::int64_t catalog_count(sqlite3* db) {
    auto statement = Statement::prepare(db, "SELECT COUNT(*) FROM catalog_items");
    EXPECT_TRUE(statement);
    EXPECT_EQ(statement->step(), true);
    return statement->int64(0);
}

// A data folder, and a resource folder whose examples folder holds no workbook, so seeding takes
// the built-in list.
struct Folders {
    Folders() { std::filesystem::create_directories(resources / "examples"); }
    TestHost host() const { return TestHost(data.path(), resources.path()); }
    TempFolder data;
    TempFolder resources;
};

const Shortcut command_s{Shortcut::command, "S"};
const Shortcut command_o{Shortcut::command, "O"};

TEST(AppSetup, OpensTheDatabaseAndRegistersShortcutsAndState) {
    TempFolder data;
    TestHost host(data / "com.kalvora.desktop");
    testing::internal::CaptureStderr();
    auto result = app_setup(host);
    std::string printed = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(host.shortcuts, (std::vector<Shortcut>{command_s, command_o}));
    auto state = host.state<AppState>();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->db_path, data / "com.kalvora.desktop" / "kalvora.db");
    EXPECT_TRUE(std::filesystem::exists(state->db_path));
    EXPECT_EQ(printed.find("global shortcut"), std::string::npos) << printed;
}

TEST(AppSetup, TakenShortcutIsReportedAndStartGoesOn) {
    TempFolder data;
    TestHost host(data.path());
    host.shortcut_errors["S"] = "HotKey already registered";
    testing::internal::CaptureStderr();
    auto result = app_setup(host);
    std::string printed = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(result) << result.error();
    EXPECT_NE(printed.find("global shortcut Ctrl+S skipped: HotKey already registered\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("Ctrl+O"), std::string::npos) << printed;
    EXPECT_EQ(host.shortcuts, std::vector<Shortcut>{command_o});
    EXPECT_NE(host.state<AppState>(), nullptr);

    TestHost both_taken(data.path());
    both_taken.shortcut_errors = {{"S", "taken"}, {"O", "no X11"}};
    testing::internal::CaptureStderr();
    ASSERT_TRUE(app_setup(both_taken));
    printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        printed.find(
            "global shortcut Ctrl+S skipped: taken\nglobal shortcut Ctrl+O skipped: no X11\n"),
        std::string::npos)
        << printed;
}

TEST(AppSetup, FailsWithoutDataFolderOrWithDamagedDatabase) {
    TestHost no_folder;
    auto result = app_setup(no_folder);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "no application-data folder");
    EXPECT_EQ(no_folder.state<AppState>(), nullptr);

    TempFolder data;
    std::ofstream(data / "kalvora.db", std::ios::binary) << std::string(4096, 'x');
    TestHost damaged(data.path());
    result = app_setup(damaged);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "база данных: file is not a database");
    EXPECT_EQ(damaged.state<AppState>(), nullptr);
}

// A missing live file with the database a restore kept aside beside it: when the swap's marker
// says a swap was under way, the start finds the old database again and forgets the swap once
// it is open; without the marker the user moved the database away to start afresh, and gets a
// new, empty one (the file an older version kept aside stays theirs).
TEST(AppSetup, AMissingDatabaseIsPutBackOnlyAfterAStoppedSwap) {
    for (bool swap_under_way : {true, false}) {
        SCOPED_TRACE(swap_under_way);
        TempFolder data;
        {
            auto db = open_database(data / "kalvora.db");
            ASSERT_TRUE(db);
            ASSERT_TRUE(
                exec_sql(db->get(),
                         "INSERT INTO estimates (object_name, created_at, updated_at) VALUES "
                         "('Дом', '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z')"));
        }
        std::filesystem::rename(data / "kalvora.db", data / "kalvora.db.pre-restore");
        std::ofstream(data / "kalvora.db.restore-a1B2c3") << "SQLite format 3";
        if (swap_under_way) std::ofstream(data / "kalvora.db.restoring") << "";

        TestHost host(data.path());
        ASSERT_TRUE(app_setup(host));
        auto state = host.state<AppState>();
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(query_integer(state->db.get(), "SELECT COUNT(*) FROM estimates").value_or(-1),
                  swap_under_way ? 1 : 0);
        EXPECT_EQ(std::filesystem::exists(data / "kalvora.db.pre-restore"), !swap_under_way);
        EXPECT_FALSE(std::filesystem::exists(data / "kalvora.db.restore-a1B2c3"));
        EXPECT_FALSE(std::filesystem::exists(data / "kalvora.db.restoring"));
    }
}

// Another program keeps the database locked for longer than a start waits (a second instance in
// the middle of a long import): the start fails and says why in the user's words.
TEST(AppSetup, ADatabaseHeldByAnotherProgramIsToldInRussian) {
    TempFolder data;
    auto other = open_database(data / "kalvora.db");
    ASSERT_TRUE(other) << other.error();
    ASSERT_TRUE(exec_sql(other->get(), "BEGIN EXCLUSIVE"));
    TestHost host(data.path());
    auto result = app_setup(host);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "база данных: файл занят другой программой (возможно, вторым окном Vornex); "
              "закройте её и запустите Vornex снова");
    EXPECT_EQ(host.state<AppState>(), nullptr);
}

TEST(AppSetup, SeedsAnEmptyCatalogueOnceAndKeepsTheFirstState) {
    Folders folders;
    TestHost host = folders.host();
    ASSERT_TRUE(app_setup(host));
    auto first = host.state<AppState>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(catalog_count(first->db.get()), 141);
    ASSERT_TRUE(
        exec_sql(first->db.get(),
                 "DELETE FROM catalog_items WHERE id <> (SELECT MIN(id) FROM catalog_items);"
                 "UPDATE catalog_items SET default_price = 1"));

    ASSERT_TRUE(app_setup(host));
    EXPECT_EQ(host.state<AppState>(), first);

    // The next start finds a catalogue with items and leaves it alone.
    TestHost next_start = folders.host();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(app_setup(next_start));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    auto state = next_start.state<AppState>();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(catalog_count(state->db.get()), 1);
    auto price = Statement::prepare(state->db.get(), "SELECT default_price FROM catalog_items");
    ASSERT_TRUE(price);
    ASSERT_EQ(price->step(), true);
    EXPECT_EQ(price->real(0), 1.0);
}

TEST(AppSetup, FailedSeedingIsAWarningAndStartGoesOn) {
    Folders folders;
    {
        auto db = open_database(folders.data / "kalvora.db");
        ASSERT_TRUE(db) << db.error();
        ASSERT_TRUE(exec_sql(db->get(),
                             "CREATE TRIGGER no_items BEFORE INSERT ON catalog_items "
                             "BEGIN SELECT RAISE(ABORT, 'catalogue is read-only'); END"));
    }
    TestHost host = folders.host();
    testing::internal::CaptureStderr();
    auto result = app_setup(host);
    std::string printed = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(printed, "catalog seed warning: catalogue is read-only\n");
    auto state = host.state<AppState>();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(catalog_count(state->db.get()), 0);
}

// The window's start: the database opens on its own thread. A command that needs the state and
// comes before it is registered waits and is answered in turn, never refused; one that needs no
// state answers at once.
TEST(AppSetup, InTheBackgroundCommandsWaitForTheState) {
    Folders folders;
    TestHost host = folders.host();
    ASSERT_TRUE(app_setup_in_background(host));
    EXPECT_EQ(host.shortcuts, (std::vector<Shortcut>{command_s, command_o}));

    std::vector<std::string> replies;
    auto sink = [&](std::string label) {
        return [&replies, label](CommandReply reply) {
            replies.push_back(label + (reply.ok ? " ok " : " error ") + reply.json);
        };
    };
    using nlohmann::json;
    ASSERT_TRUE(dispatch_command_async(
        "save_catalog_item",
        json{{"item", {{"name", "Песок карьерный"}, {"category", "material"}}}}, host,
        sink("save")));
    ASSERT_TRUE(dispatch_command_async("evaluate_formula_cmd",
                                       json{{"expr", "2*3"}, {"vars", json::object()}}, host,
                                       sink("formula")));
    ASSERT_TRUE(
        dispatch_command_async("list_catalog", json{{"query", "карьерн"}}, host, sink("list")));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], "formula ok 6.0");
    EXPECT_EQ(host.state<AppState>(), nullptr);

    ASSERT_TRUE(host.run_posted(std::chrono::seconds(30)));
    auto state = host.state<AppState>();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->db_path, folders.data / "kalvora.db");
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_TRUE(replies[1].starts_with("save ok {\"id\":142,\"name\":\"Песок карьерный\""))
        << replies[1];
    EXPECT_TRUE(replies[2].starts_with("list ok [{\"id\":142,")) << replies[2];
    // Seeded before any command saw the state.
    EXPECT_EQ(catalog_count(state->db.get()), 142);

    // Later commands run at once.
    ASSERT_TRUE(dispatch_command_async("get_catalog_item", json{{"id", 142}}, host, sink("get")));
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_TRUE(replies[3].starts_with("get ok {\"id\":142,")) << replies[3];
}

// The window closed while the database still opens on its own thread (a long migration, a lock
// another program holds for a moment): the end of the program waits for that thread, so that
// nothing of it still runs while the process exits.
TEST(AppSetup, TheEndWaitsForTheStartUpThread) {
    Folders folders;
    auto other = open_database(folders.data / "kalvora.db");
    ASSERT_TRUE(other) << other.error();
    ASSERT_TRUE(exec_sql(other->get(), "BEGIN EXCLUSIVE"));
    TestHost host = folders.host();
    ASSERT_TRUE(app_setup_in_background(host));
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(exec_sql(other->get(), "COMMIT"));
    });
    wait_for_startup_thread(host);
    // The thread is over: what it hands the main loop is there already.
    EXPECT_TRUE(host.run_posted(std::chrono::milliseconds(0)));
    release.join();
    EXPECT_NE(host.state<AppState>(), nullptr);
    wait_for_startup_thread(host);  // a second call finds nothing to wait for
}

TEST(AppSetup, InTheBackgroundWithoutDataFolderFailsAtOnce) {
    TestHost no_folder;
    auto result = app_setup_in_background(no_folder);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "no application-data folder");
    EXPECT_EQ(no_folder.state<AppState>(), nullptr);
}

}  // namespace
}  // namespace vornex
