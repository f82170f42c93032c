// The catalogue table: listing and searching, reading, saving and deleting items, remembering
// estimate lines, and the full-text memory search. Every operation takes the connection its
// caller has locked.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "store/database.h"

namespace vornex {

inline constexpr std::string_view catalog_row_query =
    "SELECT id, name, unit, default_price, line_type, category, usage_count, last_used, sku, "
    "cost_price FROM catalog_items";

// The ten columns of catalog_row_query, by position.
std::expected<CatalogItem, std::string> catalog_item_from_row(const Statement& row);

// Every item by name when the trimmed query is empty; otherwise at most 50 whose lower-cased
// name contains it (LIKE wildcards keep their meaning).
std::expected<std::vector<CatalogItem>, std::string> list_catalog_items(
    sqlite3* db, std::optional<std::string_view> query);

// Every item by name with the five fields its workbook lists (name, unit, price, line type,
// category); the other fields keep their defaults.
std::expected<std::vector<CatalogItem>, std::string> catalog_items_for_export(sqlite3* db);

// "Query returned no rows" when no row has the id.
std::expected<CatalogItem, std::string> catalog_item_by_id(sqlite3* db, std::int64_t id);

// Updates the item with its id, or inserts it and sets the id; usage is never touched.
std::expected<CatalogItem, std::string> store_catalog_item(sqlite3* db, CatalogItem item,
                                                           std::string_view stamp);

// Unlinks the item from estimate lines, then deletes it.
std::expected<void, std::string> remove_catalog_item(sqlite3* db, std::int64_t id);

struct RememberedLine {
    std::string name;
    std::optional<std::string> unit;
    std::optional<double> price;
    std::optional<std::string> line_type;
    std::optional<std::string> category;
    bool update_price = false;
};

// Finds the item of that name (ignoring case) or creates it, and counts one use.
std::expected<CatalogItem, std::string> remember_catalog_item(sqlite3* db,
                                                              const RememberedLine& line,
                                                              std::string_view stamp);

// The same rule for many lines in one transaction, one item per line in order: as if each line
// were remembered by itself, one after the other. A blank name fails the whole batch and
// nothing is written.
std::expected<std::vector<CatalogItem>, std::string> remember_catalog_items(
    sqlite3* db, const std::vector<RememberedLine>& lines, std::string_view stamp);

// FTS5 prefix terms of the white-space separated pieces, joined with " AND ": each distinct piece
// once.
std::string fts_prefix_terms(std::string_view query);
// The same terms in batches of at most 32: an item matches the query when it matches every batch.
std::vector<std::string> fts_prefix_term_batches(std::string_view query);

// At most five items whose names match every piece of the query as a word prefix, best rank
// first; nothing for a query under 2 bytes.
std::expected<std::vector<CatalogItem>, std::string> search_memory_items(sqlite3* db,
                                                                         std::string_view query);

}  // namespace vornex
