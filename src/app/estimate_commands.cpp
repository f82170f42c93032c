#include "app/estimate_commands.h"

#include "store/estimate_store.h"

namespace vornex {

namespace {

std::expected<JsonText, std::string> as_json(std::expected<std::string, std::string> reply) {
    if (!reply) return std::unexpected(std::move(reply.error()));
    return JsonText{std::move(*reply)};
}

}  // namespace

std::expected<JsonText, std::string> list_estimates_reply(AppState& state) {
    return as_json(reply_estimate_summaries(list_estimates(state)));
}

std::expected<JsonText, std::string> get_estimate_reply(AppState& state, std::int64_t id) {
    return as_json(reply_estimate_data(get_estimate(state, id)));
}

std::expected<JsonText, std::string> create_estimate_reply(AppState& state, const std::string& object_name) {
    return as_json(reply_estimate_data(insert_new_estimate(state, object_name)));
}

std::expected<JsonText, std::string> save_estimate_reply(AppState& state, const SaveEstimatePayload& payload) {
    return as_json(reply_estimate_data(store_estimate(state, payload)));
}

std::expected<JsonText, std::string> duplicate_estimate_reply(AppState& state, std::int64_t id) {
    return as_json(reply_estimate_data(duplicate_estimate(state, id)));
}

}  // namespace vornex
