// The start-up hook: run once by the host, on the main thread, after the window exists.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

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

// Waits for the thread app_setup_in_background started, if it still runs (the window was closed
// while the database opened or migrated). The host's owner calls it once the loop has ended,
// before the host goes and the process exits, so nothing of the thread runs beside the exit.
void wait_for_startup_thread(Host& host);

// A start that still finds the database locked once the wait is over (busy_timeout_ms).
inline constexpr std::string_view database_busy_error =
    "база данных: файл занят другой программой (возможно, вторым окном Vornex); закройте её и "
    "запустите Vornex снова";

// Opens and migrates the database file, then seeds an empty catalogue (a failure there is a
// warning on standard error). The error reads "база данных: …".
std::expected<Database, std::string> open_app_database(
    const std::filesystem::path& db_path,
    const std::expected<std::filesystem::path, std::string>& resources);

}  // namespace vornex
