// The schema version the program writes, and the column probe the migration ladder uses.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.h"

namespace vornex {

inline constexpr int current_schema_version = 11;

// The full-text index's insert and update triggers as the schema holds them (sqlite_master.sql).
inline constexpr std::string_view catalog_insert_trigger =
    "CREATE TRIGGER catalog_ai AFTER INSERT ON catalog_items BEGIN\n"
    "    INSERT INTO catalog_fts(rowid, name) VALUES (new.id, new.name);\n"
    "END";
inline constexpr std::string_view catalog_update_trigger =
    "CREATE TRIGGER catalog_au AFTER UPDATE ON catalog_items BEGIN\n"
    "    INSERT INTO catalog_fts(catalog_fts, rowid, name) VALUES('delete', old.id, old.name);\n"
    "    INSERT INTO catalog_fts(rowid, name) VALUES (new.id, new.name);\n"
    "END";

// Whether `table` has a column named exactly `column` (byte for byte). Only the program's own
// table names are passed: the name is placed into the pragma text as it is.
std::expected<bool, std::string> column_exists(sqlite3* db, std::string_view table,
                                               std::string_view column);

// The first table or column that the stores read or write and that the database lacks: the table
// itself when there is none of that name or the name is not a table (a view, say), else the
// column.
// The program's own triggers, views and indexes are exactly those a new database has, by type,
// name and stored statement (sqlite_schema.sql); anything else in a database from outside (a
// backup) is code or constraints of someone else's. Drops those that are not the program's own;
// each is dropped before any statement writes to the database, so none of them ever runs.
std::expected<void, std::string> drop_foreign_schema_objects(sqlite3* db);
// A table the stores read and write, with the columns they name (a record's fields, and the
// time stamps only statements name).
struct StoreTable {
    std::string_view name;
    std::vector<std::string_view> columns;
    bool full_text = false;  // an FTS5 table, not a plain one of that name
};
const std::vector<StoreTable>& store_tables();

struct SchemaGap {
    std::string table;
    std::string column;  // empty when the table is what is missing
};
std::expected<std::optional<SchemaGap>, std::string> find_schema_gap(sqlite3* db);

}  // namespace vornex
