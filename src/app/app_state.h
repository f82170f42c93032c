// The one application state: the database path as opened at start-up and the connection behind
// a mutex. A restore from backup swaps the connection inside the mutex.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "files/atomic_write.h"
#include "store/database.h"

namespace vornex {

struct AppState {
    AppState(std::filesystem::path path, Database connection)
        : db_path(std::move(path)), write_guard(db_path), db(std::move(connection)) {}

    std::filesystem::path db_path;
    // No export, backup or other write the user names lands on the database in use.
    LiveDatabaseGuard write_guard;
    std::mutex db_mutex;
    Database db;
    // Publications and withdrawals of proposal links run one at a time; they wait for each
    // other, never for the database.
    std::mutex proposal_mutex;
};

// Registered while the database opens at start-up: a command that needs AppState waits here and
// runs, in the order the commands came, once the state is registered. Main thread only.
class AwaitedState {
  public:
    bool waiting() const { return waiting_; }
    void defer(std::function<void()> work) { deferred_.push_back(std::move(work)); }
    void release() {
        waiting_ = false;
        auto deferred = std::move(deferred_);
        for (auto& work : deferred) work();
    }

  private:
    bool waiting_ = true;
    std::vector<std::function<void()>> deferred_;
};

}  // namespace vornex
