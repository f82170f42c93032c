/*
 * Wraps the estimate store for the command table: each reply function holds state.db_mutex for its
 * whole body, so the store call and the writing of its reply record happen under one lock,
 * released only after the return value is built. Store results arrive as std::expected text, and
 * as_json relabels them JsonText so to_reply sends them verbatim instead of quoting them as a JSON
 * string. read_kept_lines is the argument reader that save_estimate_changes pairs with
 * read_save_payload through arg::record.
 */
#include "app/estimate_commands.h"

#include <fmt/format.h>

#include <mutex>

#include "model/json_reader.h"
#include "store/estimate_store.h"

namespace vornex {

namespace {

// An error passes through unchanged and becomes error_reply; only the success text is wrapped.
std::expected<JsonText, std::string> as_json(std::expected<std::string, std::string> reply) {
    if (!reply) return std::unexpected(std::move(reply.error()));
    return JsonText{std::move(*reply)};
}

}  // namespace

std::expected<JsonText, std::string> list_estimates_reply(AppState& state) {
    std::lock_guard lock(state.db_mutex);
    return as_json(reply_estimate_summaries(list_estimates(state.db.get())));
}

std::expected<JsonText, std::string> get_estimate_reply(AppState& state, std::int64_t id) {
    std::lock_guard lock(state.db_mutex);
    return as_json(reply_estimate_data(get_estimate(state.db.get(), id)));
}

std::expected<JsonText, std::string> get_estimate_rows_reply(AppState& state, std::int64_t id) {
    std::lock_guard lock(state.db_mutex);
    return as_json(reply_estimate_rows(get_estimate(state.db.get(), id)));
}

std::expected<JsonText, std::string> create_estimate_reply(AppState& state,
                                                           const std::string& object_name) {
    std::lock_guard lock(state.db_mutex);
    return as_json(reply_estimate_data(insert_new_estimate(state.db.get(), object_name)));
}

std::expected<JsonText, std::string> save_estimate_reply(AppState& state,
                                                         const SaveEstimatePayload& payload) {
    std::lock_guard lock(state.db_mutex);
    return as_json(reply_estimate_data(store_estimate(state.db.get(), payload)));
}

std::expected<std::vector<KeptLine>, std::string> read_kept_lines(const nlohmann::json& value) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "an array of kept lines"));
    std::vector<KeptLine> kept;
    kept.reserve(value.size());
    for (std::size_t at = 0; at < value.size(); ++at) {
        const nlohmann::json& pair = value[at];
        // [id, sort_order], or [id, sort_order, catalog_item_id or null] for a line relinked.
        const bool relinked = pair.is_array() && pair.size() == 3;
        if (!pair.is_array() || (pair.size() != 2 && !relinked) || !pair[0].is_number_integer() ||
            !pair[1].is_number_integer() ||
            (relinked && !pair[2].is_number_integer() && !pair[2].is_null()))
            return std::unexpected(
                fmt::format("kept line {}: {}", at,
                            invalid_type(pair,
                                         "an [id, sort_order] pair or an [id, sort_order, "
                                         "catalog_item_id] triple")));
        KeptLine line{pair[0].get<std::int64_t>(), pair[1].get<std::int64_t>()};
        if (relinked) {
            line.relinked = true;
            if (!pair[2].is_null()) line.catalog_item_id = pair[2].get<std::int64_t>();
        }
        kept.push_back(line);
    }
    return kept;
}

std::expected<JsonText, std::string> save_estimate_changes_reply(
    AppState& state, const SaveEstimatePayload& changes, const std::vector<KeptLine>& kept) {
    std::lock_guard lock(state.db_mutex);
    return as_json(reply_estimate_data(store_estimate_changes(state.db.get(), changes, kept)));
}

// to_reply answers a successful std::expected<void> with null.
std::expected<void, std::string> delete_estimate_reply(AppState& state, std::int64_t id) {
    std::lock_guard lock(state.db_mutex);
    return delete_estimate(state.db.get(), id);
}

std::expected<JsonText, std::string> duplicate_estimate_reply(AppState& state, std::int64_t id) {
    std::lock_guard lock(state.db_mutex);
    return as_json(reply_estimate_data(duplicate_estimate(state.db.get(), id)));
}

}  // namespace vornex
