#include "app/estimate_commands.h"

#include <mutex>

#include "store/estimate_store.h"

namespace vornex {

namespace {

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

std::expected<void, std::string> delete_estimate_reply(AppState& state, std::int64_t id) {
    std::lock_guard lock(state.db_mutex);
    return delete_estimate(state.db.get(), id);
}

std::expected<JsonText, std::string> duplicate_estimate_reply(AppState& state, std::int64_t id) {
    std::lock_guard lock(state.db_mutex);
    return as_json(reply_estimate_data(duplicate_estimate(state.db.get(), id)));
}

}  // namespace vornex
