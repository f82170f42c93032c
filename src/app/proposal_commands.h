// The proposal service commands: publish a snapshot as a public link, poll the customer's
// decision, withdraw the link. Each waits on the network, so the table runs them off the main
// thread.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/command_table.h"

namespace vornex {

std::expected<JsonText, std::string> proposal_publish(AppState& state,
                                                      const nlohmann::json& snapshot,
                                                      const std::optional<std::string>& token);
std::expected<JsonText, std::string> proposal_poll(const std::string& token);
std::expected<void, std::string> proposal_revoke(AppState& state, const std::string& token);

}  // namespace vornex
