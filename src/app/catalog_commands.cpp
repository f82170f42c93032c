#include "app/catalog_commands.h"

#include <mutex>

#include "model/time_stamp.h"
#include "store/catalog_store.h"
#include "store/standard_catalog.h"

namespace vornex {

namespace {

JsonText item_json(const CatalogItem& item) {
    JsonText json;
    write_catalog_item_json(json.text, item);
    return json;
}

JsonText items_json(const std::vector<CatalogItem>& items) {
    JsonText json;
    json_write_array(json.text, items, write_catalog_item_json);
    return json;
}

template <class T, class Write>
std::expected<JsonText, std::string> reply_with(const std::expected<T, std::string>& result,
                                                Write write) {
    if (!result) return std::unexpected(result.error());
    return write(*result);
}

}  // namespace

std::expected<JsonText, std::string> list_catalog(AppState& state,
                                                  const std::optional<std::string>& query) {
    std::lock_guard lock(state.db_mutex);
    return reply_with(list_catalog_items(state.db.get(), query), items_json);
}

std::expected<JsonText, std::string> search_catalog(AppState& state, const std::string& query) {
    return list_catalog(state, query);
}

std::expected<JsonText, std::string> get_catalog_item(AppState& state, std::int64_t id) {
    std::lock_guard lock(state.db_mutex);
    return reply_with(catalog_item_by_id(state.db.get(), id), item_json);
}

std::expected<JsonText, std::string> save_catalog_item(AppState& state, const CatalogItem& item) {
    std::lock_guard lock(state.db_mutex);
    return reply_with(store_catalog_item(state.db.get(), item, utc_now_stamp()), item_json);
}

std::expected<void, std::string> delete_catalog_item(AppState& state, std::int64_t id) {
    std::lock_guard lock(state.db_mutex);
    return remove_catalog_item(state.db.get(), id);
}

std::expected<JsonText, std::string> save_to_global_memory(
    AppState& state, const std::string& name, const std::optional<std::string>& unit,
    const std::optional<double>& price, const std::optional<std::string>& line_type,
    const std::optional<std::string>& category, const std::optional<bool>& update_price) {
    std::lock_guard lock(state.db_mutex);
    const RememberedLine line{name, unit, price, line_type, category, update_price.value_or(false)};
    return reply_with(remember_catalog_item(state.db.get(), line, utc_now_stamp()), item_json);
}

std::expected<JsonText, std::string> search_memory(AppState& state, const std::string& query) {
    std::lock_guard lock(state.db_mutex);
    return reply_with(search_memory_items(state.db.get(), query), items_json);
}

std::expected<std::int64_t, std::string> merge_standard_catalog_cmd(AppState& state) {
    std::lock_guard lock(state.db_mutex);
    return merge_standard_catalog(state.db.get(), find_examples_dir());
}

}  // namespace vornex
