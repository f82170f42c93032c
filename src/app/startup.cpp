#include "app/startup.h"

#include <fmt/core.h>

#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>

#include "app/app_state.h"
#include "app/failure_report.h"
#include "app/shortcuts.h"
#include "app/startup_trace.h"
#include "platform/bundle.h"
#include "store/backup.h"
#include "store/standard_catalog.h"

namespace vornex {

namespace {

// The thread the database opens on at start-up, for the end of the program to wait for.
struct StartupThread {
    std::thread thread;
    ~StartupThread() {
        if (thread.joinable()) thread.join();
    }
};

// The steps before the database: the bundle, the two shortcuts and the data folder. Gives the
// database file's path.
std::expected<std::filesystem::path, std::string> prepare_start(Host& host) {
    register_app_bundle();

    if (auto registered = host.register_shortcut(save_shortcut); !registered)
        fmt::print(stderr, "global shortcut Ctrl+S skipped: {}\n", registered.error());
    if (auto registered = host.register_shortcut(open_shortcut); !registered)
        fmt::print(stderr, "global shortcut Ctrl+O skipped: {}\n", registered.error());
    startup_mark("shortcuts registered");

    auto data_dir = host.app_data_dir();
    if (!data_dir) return std::unexpected(data_dir.error());
    return *data_dir / "kalvora.db";
}

}  // namespace

std::expected<Database, std::string> open_app_database(
    const std::filesystem::path& db_path,
    const std::expected<std::filesystem::path, std::string>& resources) {
    auto db = open_live_database(db_path);
    if (!db) {
        // Still locked once the wait is over: another program (a second window of this one) is
        // writing, and the user is told so in words of theirs.
        if (db.error() == sqlite3_errstr(SQLITE_BUSY))
            return std::unexpected(std::string(database_busy_error));
        return std::unexpected(fmt::format("база данных: {}", db.error()));
    }
    startup_mark("database open");
    seed_catalog_if_empty(db->get(), resources);
    startup_mark("catalogue seeded");
    return db;
}

std::expected<void, std::string> app_setup(Host& host) {
    auto db_path = prepare_start(host);
    if (!db_path) return std::unexpected(db_path.error());
    auto db = open_app_database(*db_path, host.resource_dir());
    if (!db) return std::unexpected(db.error());
    host.manage(std::make_shared<AppState>(*db_path, std::move(*db)));
    return {};
}

std::expected<void, std::string> app_setup_in_background(Host& host) {
    auto db_path = prepare_start(host);
    if (!db_path) return std::unexpected(db_path.error());
    host.manage(std::make_shared<AwaitedState>());

    // The window's page loads meanwhile; its commands that need the state wait for it. Run on
    // the main loop, which finds the awaited state itself: the thread holds nothing of it.
    auto finish = [&host, path = *db_path](std::expected<Database, std::string> db) {
        if (!db) fail_setup_hook(db.error());
        host.manage(std::make_shared<AppState>(path, std::move(*db)));
        startup_mark("state registered");
        if (auto awaited = host.state<AwaitedState>()) awaited->release();
    };
    auto open = [&host, finish, path = *db_path, resources = host.resource_dir()] {
        auto opened = std::make_shared<std::expected<Database, std::string>>(
            open_app_database(path, resources));
        host.post_to_main_loop([finish, opened] { finish(std::move(*opened)); });
    };
    auto opener = std::make_shared<StartupThread>();
    try {
        opener->thread = std::thread(open);
        host.manage(std::move(opener));
    } catch (const std::system_error&) {
        // No thread to be had: the database opens here, before the hook returns.
        finish(open_app_database(*db_path, host.resource_dir()));
    }
    return {};
}

void wait_for_startup_thread(Host& host) {
    if (auto opener = host.state<StartupThread>(); opener && opener->thread.joinable())
        opener->thread.join();
}

}  // namespace vornex
