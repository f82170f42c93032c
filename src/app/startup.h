// The start-up hook: run once by the host, on the main thread, after the window exists.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "app/host.h"
#include "store/database.h"

namespace vornex {

// Registers the application bundle, the two global shortcuts, opens and migrates the database,
// seeds an empty catalogue and registers AppState. Fails only when the application-data folder
// or the database cannot be had; every other problem is printed and start-up goes on.
std::expected<void, std::string> app_setup(Host& host);

// The same steps, with the database opened and seeded on a thread of its own while the window
// starts; AppState is registered from the main loop once that is done. Until then a command that
// needs the state waits (AwaitedState) and runs in turn; a database that cannot be opened ends
// the process from the main loop as a failed hook does.
std::expected<void, std::string> app_setup_in_background(Host& host);

// Opens and migrates the database file, then seeds an empty catalogue (a failure there is a
// warning on standard error). The error reads "база данных: …".
std::expected<Database, std::string> open_app_database(
    const std::filesystem::path& db_path,
    const std::expected<std::filesystem::path, std::string>& resources);

}  // namespace vornex
