// Whole estimates in the database: the bodies of the six estimate commands and the loaders the
// exports and the exchange-file import share. Every operation works on the connection it is
// given; the caller holds the connection's lock for the whole call.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "store/database.h"

namespace vornex {

// The footer that stands in when an estimate's footer row cannot be read.
EstimateFooter default_footer(std::int64_t estimate_id);

std::expected<std::vector<EstimateLine>, std::string> load_estimate_lines(sqlite3* db,
                                                                          std::int64_t estimate_id);
// Fails also when the estimate has no footer row.
std::expected<EstimateFooter, std::string> load_estimate_footer(sqlite3* db,
                                                                std::int64_t estimate_id);

std::expected<EstimateData, std::string> load_estimate(sqlite3* db, std::int64_t id);

// Newest `updated_at` first, each with its total.
std::expected<std::vector<EstimateSummary>, std::string> list_estimates(sqlite3* db);
std::expected<EstimateData, std::string> get_estimate(sqlite3* db, std::int64_t id);
// A new estimate without lines, with a footer of column defaults.
std::expected<EstimateData, std::string> insert_new_estimate(sqlite3* db,
                                                             const std::string& object_name);
// Replaces the header, lines and footer in one transaction and gives the estimate as stored.
// A line keeps the id it arrives with when that id is free and was handed out by this database;
// any other line gets a new id, and the payload's formulas follow the lines that were renumbered.
std::expected<EstimateData, std::string> store_estimate(sqlite3* db,
                                                        const SaveEstimatePayload& payload);

// A line that a save of changed lines leaves as it is stored, at its new place; `relinked`, with
// `catalog_item_id` in place of its stored link (the memory linked it, nothing else changed).
struct KeptLine {
    std::int64_t id = 0;
    std::int64_t sort_order = 0;
    bool relinked = false;
    std::optional<std::int64_t> catalog_item_id;
};
// The refusal of `store_estimate_changes` when the kept lines are not rows of the estimate.
inline constexpr std::string_view changes_mismatch = "строки сметы в базе не совпадают с правкой";
// The same rows and ids as `store_estimate` of the whole line list, for a list of which `kept`
// are stored already exactly as the list holds them (only their places may differ) and
// `changes.lines` are the others, in list order. The reply is that of the whole save but for
// its lines, which hold only the rows that differ from what the caller holds, ordered by their
// `sort_order`: the changed lines' and those of kept lines whose formulas had to follow a
// replaced id. Every other place of the whole reply is the kept line's row as the caller holds
// it, with its new `sort_order` (and a relinked line's new link). Refuses, storing nothing, when
// the estimate was written since the `updated_at` that `changes.estimate` carries, or when a kept
// id is no line of the estimate, is kept twice or is also a changed line's id.
std::expected<EstimateData, std::string> store_estimate_changes(sqlite3* db,
                                                                const SaveEstimatePayload& changes,
                                                                const std::vector<KeptLine>& kept);
std::expected<void, std::string> delete_estimate(sqlite3* db, std::int64_t id);
std::expected<EstimateData, std::string> duplicate_estimate(sqlite3* db, std::int64_t id);

}  // namespace vornex
