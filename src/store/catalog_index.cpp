#include "store/catalog_index.h"

#include <fmt/format.h>

#include "store/database.h"
#include "store/schema.h"

namespace vornex {

namespace {

constexpr std::string_view stored_triggers =
    "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'catalog_items' "
    "AND name IN ('catalog_ai', 'catalog_au') ORDER BY name";

}  // namespace

std::expected<DeferredCatalogIndex, std::string> DeferredCatalogIndex::begin(sqlite3* db) {
    DeferredCatalogIndex index;
    auto triggers = Statement::prepare(db, stored_triggers);
    if (!triggers) return std::unexpected(triggers.error());
    std::vector<std::string> found;
    for (;;) {
        auto row = triggers->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        found.push_back(triggers->text(1));
    }
    // Triggers of another shape (a later version's file) are left to do their own work.
    if (found != std::vector<std::string>{std::string(catalog_insert_trigger),
                                          std::string(catalog_update_trigger)})
        return index;

    auto last = query_integer(db, "SELECT COALESCE(MAX(id), 0) FROM catalog_items");
    if (!last) return std::unexpected(last.error());
    if (auto dropped = exec_sql(db, "DROP TRIGGER catalog_ai; DROP TRIGGER catalog_au;"); !dropped)
        return std::unexpected(dropped.error());
    index.deferred_ = true;
    index.last_id_before_ = *last;
    index.triggers_ = std::move(found);
    return index;
}

void DeferredCatalogIndex::updating(std::int64_t id, std::string_view stored_name,
                                    std::string_view new_name) {
    // A row the batch added is indexed with its last name at the end; an older row keeps the
    // name it was first indexed under, whatever the batch renamed it to in between.
    if (!deferred_ || id > last_id_before_) return;
    auto [entry, added] = updated_.try_emplace(id, Renamed{std::string(stored_name), {}});
    entry->second.current = new_name;
}

std::expected<void, std::string> DeferredCatalogIndex::finish(sqlite3* db) {
    if (!deferred_) return {};
    std::size_t renamed = 0;
    for (const auto& [id, names] : updated_) renamed += names.indexed != names.current;
    bool rebuild = false;
    if (renamed > 0) {
        auto rows = query_integer(db, "SELECT COUNT(*) FROM catalog_items");
        if (!rows) return std::unexpected(rows.error());
        rebuild = renamed * rename_cost_in_rows > static_cast<std::size_t>(*rows);
    }
    if (rebuild) {
        // Many renamed rows: one pass over the whole table costs less than a pair of index
        // writes for each of them.
        if (auto done = exec_sql(db, "INSERT INTO catalog_fts(catalog_fts) VALUES('rebuild')");
            !done)
            return done;
    } else {
        if (auto done = index_renamed_rows(db); !done) return done;
        // What the insert trigger would have done, for every row the batch added, in id order.
        auto added = Statement::prepare(db,
                                        "INSERT INTO catalog_fts(rowid, name) SELECT id, name FROM "
                                        "catalog_items WHERE id > ?1 ORDER BY id");
        if (!added) return std::unexpected(added.error());
        if (auto done = added->bind(1, last_id_before_).run(); !done)
            return std::unexpected(done.error());
    }
    for (const std::string& trigger : triggers_)
        if (auto created = exec_sql(db, trigger); !created) return created;
    deferred_ = false;
    return {};
}

std::expected<void, std::string> DeferredCatalogIndex::index_renamed_rows(sqlite3* db) {
    // What the update trigger would have done: the old entry out, the row's current name in.
    auto remove = Statement::prepare(
        db, "INSERT INTO catalog_fts(catalog_fts, rowid, name) VALUES('delete', ?1, ?2)");
    if (!remove) return std::unexpected(remove.error());
    auto add = Statement::prepare(db,
                                  "INSERT INTO catalog_fts(rowid, name) SELECT id, name FROM "
                                  "catalog_items WHERE id = ?1");
    if (!add) return std::unexpected(add.error());
    for (const auto& [id, names] : updated_) {
        if (names.indexed == names.current) continue;
        remove->reset();
        if (auto done = remove->bind(1, id).bind(2, names.indexed).run(); !done)
            return std::unexpected(done.error());
        add->reset();
        if (auto done = add->bind(1, id).run(); !done) return std::unexpected(done.error());
    }
    return {};
}

}  // namespace vornex
