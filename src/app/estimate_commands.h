// The estimate commands: each holds the connection's lock for its store call and replies with
// the records written by the record writers.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "model/records.h"
#include "store/estimate_store.h"

namespace vornex {

std::expected<JsonText, std::string> list_estimates_reply(AppState& state);
std::expected<JsonText, std::string> get_estimate_reply(AppState& state, std::int64_t id);
// Internal: `get_estimate` with the lines as rows of values (write_estimate_rows_json), which the
// editor opens an estimate with.
std::expected<JsonText, std::string> get_estimate_rows_reply(AppState& state, std::int64_t id);
std::expected<JsonText, std::string> create_estimate_reply(AppState& state,
                                                           const std::string& object_name);
std::expected<JsonText, std::string> save_estimate_reply(AppState& state,
                                                         const SaveEstimatePayload& payload);
// The kept lines of a save of changed lines: an array of [id, sort_order] pairs of integers.
std::expected<std::vector<KeptLine>, std::string> read_kept_lines(const nlohmann::json& value);
std::expected<JsonText, std::string> save_estimate_changes_reply(AppState& state,
                                                                 const SaveEstimatePayload& changes,
                                                                 const std::vector<KeptLine>& kept);
std::expected<void, std::string> delete_estimate_reply(AppState& state, std::int64_t id);
std::expected<JsonText, std::string> duplicate_estimate_reply(AppState& state, std::int64_t id);

}  // namespace vornex
