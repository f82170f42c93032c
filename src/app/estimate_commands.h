// The estimate commands: each holds the connection's lock for its store call and replies with
// the records written by the record writers.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "app/command_table.h"
#include "model/records.h"

namespace vornex {

std::expected<JsonText, std::string> list_estimates_reply(AppState& state);
std::expected<JsonText, std::string> get_estimate_reply(AppState& state, std::int64_t id);
std::expected<JsonText, std::string> create_estimate_reply(AppState& state,
                                                           const std::string& object_name);
std::expected<JsonText, std::string> save_estimate_reply(AppState& state,
                                                         const SaveEstimatePayload& payload);
std::expected<void, std::string> delete_estimate_reply(AppState& state, std::int64_t id);
std::expected<JsonText, std::string> duplicate_estimate_reply(AppState& state, std::int64_t id);

}  // namespace vornex
