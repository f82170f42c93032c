#include "store/import_store.h"

#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "files/xlsx_import.h"
#include "model/unicode_text.h"
#include "store/catalog_index.h"
#include "store/database.h"

namespace vornex {

namespace {

constexpr std::string_view estimate_insert =
    "INSERT INTO estimates (object_name, created_at, updated_at) VALUES (?1, ?2, ?2)";
constexpr std::string_view line_insert =
    "INSERT INTO estimate_lines (estimate_id, sort_order, line_type, name, unit, quantity, "
    "unit_price, fixed_total, category)\n"
    "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr std::string_view footer_insert =
    "INSERT INTO estimate_footers (estimate_id, materials, delivery, advance, show_materials, "
    "show_delivery, show_advance, markup_formula, extras_json)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr std::string_view sku_lookup = "SELECT id FROM catalog_items WHERE sku = ?1 AND sku != ''";
constexpr std::string_view all_names = "SELECT id, name FROM catalog_items";
constexpr std::string_view stored_values =
    "SELECT unit, default_price, line_type, category, sku, cost_price, name FROM catalog_items "
    "WHERE id = ?1";
constexpr std::string_view item_update =
    "UPDATE catalog_items SET name = ?1, unit = ?2, default_price = ?3, line_type = ?4, category = "
    "?5,\n"
    "             sku = ?6, cost_price = ?7, updated_at = ?8 WHERE id = ?9";
constexpr std::string_view item_insert =
    "INSERT INTO catalog_items (name, unit, default_price, line_type, category, sku, cost_price, "
    "created_at, updated_at)\n"
    "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)";

Statement& bind_item(Statement& statement, const SeedItem& item) {
    return statement.bind(1, item.name)
        .bind(2, item.unit)
        .bind(3, item.price)
        .bind(4, item.line_type)
        .bind(5, item.category)
        .bind(6, item.sku)
        .bind(7, item.cost_price);
}

// The catalogue's names folded as SQL's lower() folds them, read once per import. Asking the
// table "lower(name) = lower(?1)" for each item scans every row each time (an index cannot serve
// the function): sixteen seconds for a 10,000-item file. The answers are the same: the lowest id
// of that name, as the table scan finds it first. Names are compared trimmed: the files' names
// always are, while a name typed into the catalogue may keep a blank at its end, and its own
// exported file must find it rather than add it again.
class NameIndex {
  public:
    std::expected<void, std::string> load(sqlite3* db) {
        auto rows = Statement::prepare(db, all_names);
        if (!rows) return std::unexpected(rows.error());
        for (;;) {
            auto row = rows->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) return {};
            add(rows->int64(0), rows->text(1));
        }
    }
    std::optional<std::int64_t> first(std::string_view name) const {
        auto found = ids_.find(key_of(name));
        if (found == ids_.end() || found->second.empty()) return std::nullopt;
        return *found->second.begin();
    }
    void add(std::int64_t id, std::string_view name) {
        std::string key = key_of(name);
        ids_[key].insert(id);
        names_[id] = std::move(key);
    }
    void rename(std::int64_t id, std::string_view name) {
        if (auto old = names_.find(id); old != names_.end()) ids_[old->second].erase(id);
        add(id, name);
    }

  private:
    static std::string key_of(std::string_view name) { return unicode_lower(unicode_trim(name)); }

    std::unordered_map<std::string, std::set<std::int64_t>> ids_;
    std::unordered_map<std::int64_t, std::string> names_;
};

std::optional<std::int64_t> find_by_sku(Statement& lookup, std::string_view sku) {
    lookup.reset();
    lookup.bind(1, sku);
    auto row = lookup.step();
    if (!row || !*row) return std::nullopt;
    return lookup.int64(0);
}

// The file's values where the file gives them, the stored ones where its cell is empty or
// unreadable (a price "по запросу" keeps the stored price), and for a type or category only
// when the file's own column gave one. The index hears of the row's stored name.
std::expected<SeedItem, std::string> merged_with_stored(Statement& stored, std::int64_t id,
                                                        const SeedItem& item,
                                                        DeferredCatalogIndex& index) {
    stored.reset();
    stored.bind(1, id);
    auto row = stored.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(std::string(no_rows_error));
    SeedItem merged = item;
    if (!merged.unit) merged.unit = stored.opt_text(0);
    if (!merged.price) merged.price = stored.opt_real(1);
    if (!item.line_type_given) merged.line_type = stored.text(2);
    if (!item.category_given) merged.category = stored.text(3);
    if (!merged.sku) merged.sku = stored.opt_text(4);
    if (!merged.cost_price) merged.cost_price = stored.opt_real(5);
    index.updating(id, stored.text(6), merged.name);
    return merged;
}

// What a header layout does with an item the catalogue already holds: finds the row by sku or
// else by name, and updates it with the file's values.
class StoredUpdate {
  public:
    static std::expected<StoredUpdate, std::string> prepare(sqlite3* db) {
        // A sku lookup that cannot be prepared finds nothing.
        auto by_sku = Statement::prepare(db, sku_lookup);
        auto stored = Statement::prepare(db, stored_values);
        if (!stored) return std::unexpected(stored.error());
        auto update = Statement::prepare(db, item_update);
        if (!update) return std::unexpected(update.error());
        std::optional<Statement> sku;
        if (by_sku) sku = std::move(*by_sku);
        return StoredUpdate(std::move(sku), std::move(*stored), std::move(*update));
    }

    std::optional<std::int64_t> find(const SeedItem& item, const NameIndex& names) {
        const std::string_view sku = unicode_trim(item.sku.value_or(""));
        if (!sku.empty() && by_sku_) {
            if (auto found = find_by_sku(*by_sku_, sku)) return found;
        }
        return names.first(item.name);
    }

    std::expected<void, std::string> write(std::int64_t id, const SeedItem& item,
                                           const std::string& stamp, DeferredCatalogIndex& index) {
        auto merged = merged_with_stored(stored_, id, item, index);
        if (!merged) return std::unexpected(merged.error());
        update_.reset();
        return bind_item(update_, *merged).bind(8, stamp).bind(9, id).run();
    }

  private:
    StoredUpdate(std::optional<Statement> by_sku, Statement stored, Statement update)
        : by_sku_(std::move(by_sku)), stored_(std::move(stored)), update_(std::move(update)) {}

    std::optional<Statement> by_sku_;
    Statement stored_;
    Statement update_;
};

// The items to write, in order. A header layout writes the last item of each key at the place
// its key first appeared; other layouts write every item.
std::vector<const SeedItem*> items_to_write(const CatalogFileData& data) {
    std::vector<const SeedItem*> entries;
    std::unordered_map<std::string, std::size_t> by_key;
    for (const SeedItem& item : data.items) {
        if (!data.header_layout) {
            entries.push_back(&item);
            continue;
        }
        auto [at, added] = by_key.try_emplace(catalog_dedupe_key(item), entries.size());
        if (added)
            entries.push_back(&item);
        else
            entries[at->second] = &item;
    }
    return entries;
}

// Every item is added, or in a header layout updates the row it names; in other layouts an item
// whose name the catalogue holds is passed over. The number of items written.
std::expected<std::size_t, std::string> import_items(sqlite3* db, const CatalogFileData& data,
                                                     const std::string& stamp,
                                                     DeferredCatalogIndex& index) {
    NameIndex names;
    if (auto loaded = names.load(db); !loaded) return std::unexpected(loaded.error());
    std::optional<StoredUpdate> updates;
    if (data.header_layout) {
        auto prepared = StoredUpdate::prepare(db);
        if (!prepared) return std::unexpected(prepared.error());
        updates = std::move(*prepared);
    }
    auto insert = Statement::prepare(db, item_insert);
    if (!insert) return std::unexpected(insert.error());
    std::size_t written = 0;
    for (const SeedItem* item : items_to_write(data)) {
        const std::optional<std::int64_t> found =
            updates ? updates->find(*item, names) : names.first(item->name);
        if (found && !updates) continue;
        if (found) {
            if (auto done = updates->write(*found, *item, stamp, index); !done)
                return std::unexpected(done.error());
            names.rename(*found, item->name);
        } else {
            insert->reset();
            if (auto done = bind_item(*insert, *item).bind(8, stamp).run(); !done)
                return std::unexpected(done.error());
            names.add(sqlite3_last_insert_rowid(db), item->name);
        }
        ++written;
    }
    return written;
}

}  // namespace

std::expected<std::int64_t, std::string> insert_imported_estimate(sqlite3* db,
                                                                  const ImportedEstimate& estimate,
                                                                  const std::string& stamp) {
    return in_transaction(db, [&]() -> std::expected<std::int64_t, std::string> {
        auto header = Statement::prepare(db, estimate_insert);
        if (!header) return std::unexpected(header.error());
        if (auto done = header->bind(1, estimate.object_name).bind(2, stamp).run(); !done)
            return std::unexpected(done.error());
        const std::int64_t id = sqlite3_last_insert_rowid(db);

        auto insert = Statement::prepare(db, line_insert);
        if (!insert) return std::unexpected(insert.error());
        for (const EstimateLine& line : estimate.lines) {
            insert->reset();
            insert->bind(1, id)
                .bind(2, line.sort_order)
                .bind(3, line.line_type)
                .bind(4, line.name)
                .bind(5, line.unit)
                .bind(6, line.quantity)
                .bind(7, line.unit_price)
                .bind(8, line.fixed_total)
                .bind(9, line.category);
            if (auto done = insert->run(); !done) return std::unexpected(done.error());
        }

        const EstimateFooter& f = estimate.footer;
        auto footer = Statement::prepare(db, footer_insert);
        if (!footer) return std::unexpected(footer.error());
        footer->bind(1, id)
            .bind(2, f.materials)
            .bind(3, f.delivery)
            .bind(4, f.advance)
            .bind(5, f.show_materials)
            .bind(6, f.show_delivery)
            .bind(7, f.show_advance)
            .bind(8, f.markup_formula)
            .bind(9, f.extras_json);
        if (auto done = footer->run(); !done) return std::unexpected(done.error());
        return id;
    });
}

std::expected<CatalogImportCounts, std::string> import_catalog_data(sqlite3* db,
                                                                    const CatalogFileData& data,
                                                                    const std::string& stamp) {
    auto written = in_transaction(db, [&]() -> std::expected<std::size_t, std::string> {
        auto index = DeferredCatalogIndex::begin(db);
        if (!index) return std::unexpected(index.error());
        auto written = import_items(db, data, stamp, *index);
        if (!written) return written;
        if (auto done = index->finish(db); !done) return std::unexpected(done.error());
        return written;
    });
    if (!written) return std::unexpected(written.error());
    return CatalogImportCounts{*written, data.skipped};
}

}  // namespace vornex
