// What a command test dispatches through: a TestHost holding the application state over a
// database opened and migrated as at start-up.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/app_state.h"
#include "app/dispatch.h"
#include "store/database.h"
#include "support/test_host.h"

namespace vornex {

// Opens the database at `path` and registers the application state with `host`.
inline std::expected<std::shared_ptr<AppState>, std::string> register_app_state(
    Host& host, const std::filesystem::path& path) {
    auto db = open_database(path);
    if (!db) return std::unexpected(db.error());
    auto state = std::make_shared<AppState>(path, std::move(*db));
    host.manage(state);
    return state;
}

class CommandHarness {
  public:
    // ":memory:" keeps the database in memory; a file path keeps it where a test can look.
    explicit CommandHarness(std::filesystem::path db_path = ":memory:") {
        auto registered = register_app_state(host, db_path);
        if (registered)
            state = std::move(*registered);
        else
            error = registered.error();
    }

    // A program command; none when no command has that name.
    std::optional<CommandReply> dispatch(std::string_view name,
                                         InvokeArgs args = nlohmann::json::object()) {
        return dispatch_command(name, args, host);
    }

    TestHost host;
    std::shared_ptr<AppState> state;  // null when the database could not be opened
    std::string error;                // then why
};

}  // namespace vornex
