// A live database in a temporary folder, registered as the application state, and calls of
// commands by name as the interface makes them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/app_state.h"
#include "app/dispatch.h"
#include "support/command_harness.h"
#include "support/temp_folder.h"
#include "support/test_host.h"

namespace vornex {

class CommandFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        auto registered = register_app_state(host, live_path());
        ASSERT_TRUE(registered) << registered.error();
        state = std::move(*registered);
    }

    std::filesystem::path live_path() const { return dir / "kalvora.db"; }
    sqlite3* db() { return state->db.get(); }

    // The reply parsed; a failed call gives its error text as a JSON string under "error".
    nlohmann::json call(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
        auto reply = dispatch_command(name, InvokeArgs(std::move(args)), host);
        EXPECT_TRUE(reply.has_value()) << name;
        if (!reply) return nullptr;
        nlohmann::json value = nlohmann::json::parse(reply->json);
        return reply->ok ? value : nlohmann::json{{"error", value}};
    }

    void sql(const std::string& text) {
        auto done = exec_sql(db(), text);
        ASSERT_TRUE(done) << done.error();
    }

    std::int64_t count(const std::string& from_where) {
        auto n = query_integer(db(), "SELECT count(*) FROM " + from_where);
        EXPECT_TRUE(n) << n.error();
        return n.value_or(-1);
    }

    TempFolder dir;
    TestHost host;
    std::shared_ptr<AppState> state;
};

}  // namespace vornex
