// The catalogue commands: each locks the connection for its store call and replies JSON.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/command_table.h"
#include "model/records.h"
#include "store/catalog_store.h"

namespace vornex {

std::expected<JsonText, std::string> list_catalog(AppState& state,
                                                  const std::optional<std::string>& query);
std::expected<JsonText, std::string> search_catalog(AppState& state, const std::string& query);
std::expected<JsonText, std::string> get_catalog_item(AppState& state, std::int64_t id);
std::expected<JsonText, std::string> save_catalog_item(AppState& state, const CatalogItem& item);
std::expected<void, std::string> delete_catalog_item(AppState& state, std::int64_t id);
std::expected<JsonText, std::string> save_to_global_memory(
    AppState& state, const std::string& name, const std::optional<std::string>& unit,
    const std::optional<double>& price, const std::optional<std::string>& line_type,
    const std::optional<std::string>& category, const std::optional<bool>& update_price);
// The argument of save_lines_to_global_memory: an array of objects with the keys and kinds of
// save_to_global_memory's arguments.
std::expected<std::vector<RememberedLine>, std::string> read_remembered_lines(
    const nlohmann::json& value);
// save_to_global_memory for every line, in one transaction; the items in line order.
std::expected<JsonText, std::string> save_lines_to_global_memory(
    AppState& state, const std::vector<RememberedLine>& lines);
std::expected<JsonText, std::string> search_memory(AppState& state, const std::string& query);
// Reads the standard catalogue's workbooks first; only the merge holds the lock.
std::expected<std::int64_t, std::string> merge_standard_catalog_cmd(AppState& state);

}  // namespace vornex
