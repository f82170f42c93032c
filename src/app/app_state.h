// The one application state: the database path as opened at start-up and the connection behind
// a mutex. A restore from backup swaps the connection inside the mutex.
#pragma once

#include <filesystem>
#include <mutex>

#include "store/database.h"

namespace vornex {

struct AppState {
    AppState(std::filesystem::path path, Database connection)
        : db_path(std::move(path)), db(std::move(connection)) {}

    std::filesystem::path db_path;
    std::mutex db_mutex;
    Database db;
    // Publications and withdrawals of proposal links run one at a time; they wait for each
    // other, never for the database.
    std::mutex proposal_mutex;
};

}  // namespace vornex
