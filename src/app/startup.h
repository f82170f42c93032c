// The start-up hook: run once by the host, on the main thread, after the window exists.
#pragma once

#include <expected>
#include <string>

#include "app/host.h"

namespace vornex {

// Registers the application bundle, the two global shortcuts, opens and migrates the database,
// seeds an empty catalogue and registers AppState. Fails only when the application-data folder
// or the database cannot be had; every other problem is printed and start-up goes on.
std::expected<void, std::string> app_setup(Host& host);

}  // namespace vornex
