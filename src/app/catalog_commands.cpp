/*
 * Answers the interface's catalogue commands with JSON built from the catalogue store's results.
 * Each command takes the shared connection's mutex for as long as its store call runs. reply_with
 * then either passes the store's error string on unchanged or writes the value with item_json or
 * items_json. read_remembered_lines checks the batch argument line by line and key by key, using
 * the same Argument readers the single-item command uses, so every error names the line index and
 * the key. merge_standard_catalog_cmd reads the standard catalogue's files before it takes the
 * lock.
 */
#include "app/catalog_commands.h"

#include <fmt/format.h>

#include <mutex>

#include "model/json_reader.h"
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

// Generic over the store's result type: an error string is passed on as it is, and a value goes to
// `write` to become the reply.
template <class T, class Write>
std::expected<JsonText, std::string> reply_with(const std::expected<T, std::string>& result,
                                                Write write) {
    if (!result) return std::unexpected(result.error());
    return write(*result);
}

// One key of a line object, read as the single command reads its argument of that name.
template <class T>
std::expected<T, std::string> line_field(const nlohmann::json& line, std::size_t at,
                                         const Argument<T>& field) {
    auto it = line.find(field.key);
    if (it == line.end()) {
        if (field.required)
            return std::unexpected(fmt::format("line {}: missing key {}", at, field.key));
        return T{};
    }
    auto value = field.read(*it);
    if (!value)
        return std::unexpected(fmt::format("line {}, key {}: {}", at, field.key, value.error()));
    return value;
}

}  // namespace

std::expected<std::vector<RememberedLine>, std::string> read_remembered_lines(
    const nlohmann::json& value) {
    // Built once, on the first call. Only "name" is required; the other readers accept an absent
    // key or null.
    static const auto name = arg::text("name");
    static const auto unit = arg::optional_text("unit");
    static const auto price = arg::optional_number("price");
    static const auto line_type = arg::optional_text("lineType");
    static const auto category = arg::optional_text("category");
    static const auto update_price = arg::optional_flag("updatePrice");
    // A value that is not an array is rejected as a whole, before any line is read.
    if (!value.is_array()) return std::unexpected(invalid_type(value, "an array of lines"));
    std::vector<RememberedLine> lines;
    lines.reserve(value.size());
    // The first bad line or key ends the whole read with that error, so no partial list is ever
    // returned.
    for (std::size_t at = 0; at < value.size(); ++at) {
        const nlohmann::json& line = value[at];
        if (!line.is_object())
            return std::unexpected(
                fmt::format("line {}: {}", at, invalid_type(line, "a line object")));
        auto n = line_field(line, at, name);
        if (!n) return std::unexpected(n.error());
        auto u = line_field(line, at, unit);
        if (!u) return std::unexpected(u.error());
        auto p = line_field(line, at, price);
        if (!p) return std::unexpected(p.error());
        auto t = line_field(line, at, line_type);
        if (!t) return std::unexpected(t.error());
        auto c = line_field(line, at, category);
        if (!c) return std::unexpected(c.error());
        auto f = line_field(line, at, update_price);
        if (!f) return std::unexpected(f.error());
        // An "updatePrice" that is absent or null counts as false.
        lines.push_back(
            {std::move(*n), std::move(*u), *p, std::move(*t), std::move(*c), f->value_or(false)});
    }
    return lines;
}

std::expected<JsonText, std::string> list_catalog(AppState& state,
                                                  const std::optional<std::string>& query) {
    std::lock_guard lock(state.db_mutex);
    return reply_with(list_catalog_items(state.db.get(), query), items_json);
}

// Behaves like list_catalog, with the query always present.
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
    // The single-line form gets the same defaulting as the batch: an absent update_price becomes
    // false.
    const RememberedLine line{name, unit, price, line_type, category, update_price.value_or(false)};
    return reply_with(remember_catalog_item(state.db.get(), line, utc_now_stamp()), item_json);
}

std::expected<JsonText, std::string> save_lines_to_global_memory(
    AppState& state, const std::vector<RememberedLine>& lines) {
    std::lock_guard lock(state.db_mutex);
    // Every line in the batch is stamped with the same time, taken once before the store call.
    return reply_with(remember_catalog_items(state.db.get(), lines, utc_now_stamp()), items_json);
}

std::expected<JsonText, std::string> search_memory(AppState& state, const std::string& query) {
    std::lock_guard lock(state.db_mutex);
    return reply_with(search_memory_items(state.db.get(), query), items_json);
}

std::expected<std::int64_t, std::string> merge_standard_catalog_cmd(AppState& state) {
    // Reading the workbooks happens before the lock, so file reading never blocks other commands
    // waiting on the database.
    const std::vector<SeedItem> loaded = load_standard_catalog(find_examples_dir());
    std::lock_guard lock(state.db_mutex);
    return merge_standard_items(state.db.get(), loaded);
}

}  // namespace vornex
