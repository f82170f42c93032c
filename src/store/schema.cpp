#include "store/schema.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <functional>
#include <system_error>

#include "model/record_fields.h"
#include "model/unicode_text.h"
#include "store/memory_rank.h"

namespace vornex {

namespace {

using Step = std::expected<void, std::string>;

// IF NOT EXISTS makes this create nothing on an existing database. It lacks catalog_item_id,
// name_bold, markup_formula, extras_json and app_kv, so a new database also runs every later step,
// and add_column skips the columns already written here.
constexpr std::string_view base_script = R"sql(
CREATE TABLE IF NOT EXISTS estimates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    object_name TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    mode TEXT NOT NULL DEFAULT 'simple',
    mode_mask_json TEXT,
    calc_params_json TEXT,
    kp_json TEXT
);
CREATE TABLE IF NOT EXISTS estimate_lines (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    estimate_id INTEGER NOT NULL REFERENCES estimates(id) ON DELETE CASCADE,
    sort_order INTEGER NOT NULL DEFAULT 0,
    line_type TEXT NOT NULL DEFAULT 'full',
    name TEXT NOT NULL DEFAULT '',
    unit TEXT,
    quantity REAL,
    unit_price REAL,
    fixed_total REAL,
    category TEXT NOT NULL DEFAULT 'work',
    format_json TEXT,
    sku TEXT,
    cost_price REAL,
    formula TEXT
);
CREATE INDEX IF NOT EXISTS idx_estimate_lines_estimate ON estimate_lines(estimate_id, sort_order);
CREATE TABLE IF NOT EXISTS estimate_footers (
    estimate_id INTEGER PRIMARY KEY REFERENCES estimates(id) ON DELETE CASCADE,
    materials REAL NOT NULL DEFAULT 0,
    delivery REAL NOT NULL DEFAULT 0,
    advance REAL NOT NULL DEFAULT 0,
    show_materials INTEGER NOT NULL DEFAULT 0,
    show_delivery INTEGER NOT NULL DEFAULT 0,
    show_advance INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS catalog_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    unit TEXT,
    default_price REAL,
    line_type TEXT NOT NULL DEFAULT 'full',
    category TEXT NOT NULL DEFAULT 'work',
    usage_count INTEGER NOT NULL DEFAULT 0,
    last_used TEXT,
    sku TEXT,
    cost_price REAL,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_catalog_name ON catalog_items(name);
CREATE UNIQUE INDEX IF NOT EXISTS idx_catalog_sku ON catalog_items(sku) WHERE sku IS NOT NULL AND sku != '';
)sql";

// The fill uses the index's own 'rebuild' command: it adds every stored item under its id, and
// unlike a plain INSERT … SELECT it cannot double the entries when a cut-short step runs again.
constexpr std::string_view full_text_index = R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS catalog_fts USING fts5(name, content='catalog_items', content_rowid='id', tokenize='unicode61');
INSERT INTO catalog_fts(catalog_fts) VALUES('rebuild');
)sql";
// The 'delete' command removes the entry under old.id using the old name, which an
// external-content FTS5 table needs before the row's text is gone.
constexpr std::string_view catalog_delete_trigger =
    "CREATE TRIGGER catalog_ad AFTER DELETE ON catalog_items BEGIN\n"
    "    INSERT INTO catalog_fts(catalog_fts, rowid, name) VALUES('delete', old.id, old.name);\n"
    "END";

// "CREATE TRIGGER name …" as "CREATE TRIGGER IF NOT EXISTS name …;".
std::string trigger_if_missing(std::string_view trigger) {
    // Cuts the 15-character head and reinserts it, so the trigger text must start with exactly
    // "CREATE TRIGGER ". For example, "CREATE TRIGGER catalog_ad AFTER …" becomes "CREATE TRIGGER
    // IF NOT EXISTS catalog_ad AFTER …;".
    constexpr std::string_view head = "CREATE TRIGGER ";
    return fmt::format("{}IF NOT EXISTS {};\n", head, trigger.substr(head.size()));
}

// The index is created and rebuilt first, then the three triggers keep it in step with later
// writes. Each part can run again without error.
std::string full_text_script() {
    return std::string(full_text_index) + trigger_if_missing(catalog_insert_trigger) +
           trigger_if_missing(catalog_delete_trigger) + trigger_if_missing(catalog_update_trigger);
}

// Rewrites every line's category, not only new ones. A line named "Cable" takes the category of a
// catalog item "cable", compared through the registered Unicode lower(). With no match it gets
// 'work'. If several items match, the scalar subquery uses the first row it returns.
constexpr std::string_view category_backfill =
    "UPDATE estimate_lines\n"
    "SET category = COALESCE(\n"
    "(SELECT c.category FROM catalog_items c WHERE lower(c.name) = lower(estimate_lines.name)),\n"
    "'work')";

// Does nothing when the column is already there. A step stopped between its ALTER and the
// user_version write can therefore run again. The table and column names go into the SQL unquoted.
Step add_column(sqlite3* db, std::string_view table, std::string_view column,
                std::string_view declaration) {
    auto exists = column_exists(db, table, column);
    if (!exists) return std::unexpected(exists.error());
    if (*exists) return {};
    return exec_sql(db, fmt::format("ALTER TABLE {} ADD COLUMN {} {}", table, column, declaration));
}

// Runs the parts in order and returns the first failure. Parts after a failure do not run.
Step run_all(std::initializer_list<std::function<Step()>> parts) {
    for (const auto& part : parts)
        if (auto done = part(); !done) return done;
    return {};
}

// target is the user_version written once run succeeds. run is a plain function pointer, which the
// captureless lambdas below convert to.
struct LadderStep {
    int target;
    Step (*run)(sqlite3*);
};

// The steps must stay in ascending target order, and the last target must equal
// current_schema_version. migrate skips each step whose target the stored version already reaches.
const std::array<LadderStep, 11> ladder{{
    {1, [](sqlite3* db) { return exec_sql(db, base_script); }},
    {2,
     [](sqlite3* db) {
         // On an older database the rebuild indexes the catalog items already stored. On a new
         // one, add_column finds both columns from the base script and skips them.
         return run_all({
             [&] {
                 return add_column(db, "catalog_items", "usage_count",
                                   "INTEGER NOT NULL DEFAULT 0");
             },
             [&] { return add_column(db, "catalog_items", "last_used", "TEXT"); },
             [&] { return exec_sql(db, full_text_script()); },
         });
     }},
    {3,
     [](sqlite3* db) {
         return run_all({
             [&] {
                 return add_column(db, "estimate_lines", "catalog_item_id",
                                   "INTEGER REFERENCES catalog_items(id)");
             },
             [&] {
                 return add_column(db, "estimate_lines", "name_bold", "INTEGER NOT NULL DEFAULT 0");
             },
         });
     }},
    {4,
     [](sqlite3* db) {
         return add_column(db, "catalog_items", "line_type", "TEXT NOT NULL DEFAULT 'full'");
     }},
    {5,
     [](sqlite3* db) -> Step {
         // Drops title only where it exists, so a database that never had it, or that ran this
         // step before, passes.
         auto has_title = column_exists(db, "estimates", "title");
         if (!has_title) return std::unexpected(has_title.error());
         if (!*has_title) return {};
         return exec_sql(db, "ALTER TABLE estimates DROP COLUMN title");
     }},
    {6, [](sqlite3* db) { return add_column(db, "estimate_footers", "markup_formula", "TEXT"); }},
    {7,
     [](sqlite3* db) {
         return run_all({
             [&] {
                 // The column is added before the backfill writes it. run_all stops before the
                 // backfill if the ALTER fails.
                 return add_column(db, "estimate_lines", "category",
                                   "TEXT NOT NULL DEFAULT 'work'");
             },
             [&] { return exec_sql(db, category_backfill); },
         });
     }},
    {8, [](sqlite3* db) { return add_column(db, "estimate_lines", "format_json", "TEXT"); }},
    {9,
     [](sqlite3* db) {
         return exec_sql(db,
                         "CREATE TABLE IF NOT EXISTS app_kv (k TEXT PRIMARY KEY, v TEXT NOT NULL)");
     }},
    {10, [](sqlite3* db) { return add_column(db, "estimate_footers", "extras_json", "TEXT"); }},
    {11,
     [](sqlite3* db) {
         // When the sku column was just added, every existing sku is NULL, so the unique partial
         // index cannot fail on old rows.
         return run_all({
             [&] { return add_column(db, "estimates", "mode", "TEXT NOT NULL DEFAULT 'simple'"); },
             [&] { return add_column(db, "estimates", "mode_mask_json", "TEXT"); },
             [&] { return add_column(db, "estimates", "calc_params_json", "TEXT"); },
             [&] { return add_column(db, "estimates", "kp_json", "TEXT"); },
             [&] { return add_column(db, "estimate_lines", "sku", "TEXT"); },
             [&] { return add_column(db, "estimate_lines", "cost_price", "REAL"); },
             [&] { return add_column(db, "estimate_lines", "formula", "TEXT"); },
             [&] { return add_column(db, "catalog_items", "sku", "TEXT"); },
             [&] { return add_column(db, "catalog_items", "cost_price", "REAL"); },
             [&] {
                 return exec_sql(
                     db,
                     "CREATE UNIQUE INDEX IF NOT EXISTS idx_catalog_sku ON catalog_items(sku) "
                     "WHERE sku IS NOT NULL AND sku != ''");
             },
         });
     }},
}};

// SQLite's own lower() folds ASCII only; names are compared with Cyrillic folded as well.
void sql_unicode_lower(sqlite3_context* context, int, sqlite3_value** args) {
    // NULL in gives NULL out, as the built-in lower() does.
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // Numbers are converted to their text form here, so lower(12) gives "12". A null pointer at
    // this point is treated as out of memory.
    auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    if (!text) {
        sqlite3_result_error_nomem(context);
        return;
    }
    // The byte length is read after the text call, so it matches the UTF-8 text just obtained.
    std::string folded =
        unicode_lower(std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(args[0]))));
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since folded is destroyed when the function
    // returns.
    sqlite3_result_text64(context, folded.data(), folded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Foreign keys are switched on per connection before any step. Each finished step writes its
// target at once, outside any transaction here. A failure leaves the version at the last finished
// step, and the next open resumes from there. For example, version 4 runs steps 5 to 11 and ends
// at 11. A version above 11 runs nothing.
Step migrate(sqlite3* db) {
    if (auto on = exec_sql(db, "PRAGMA foreign_keys = ON;"); !on) return on;
    auto version = query_integer(db, "PRAGMA user_version");
    if (!version) return std::unexpected(version.error());
    for (const auto& step : ladder) {
        if (*version >= step.target) continue;
        if (auto done = step.run(db); !done) return done;
        if (auto written = exec_sql(db, fmt::format("PRAGMA user_version = {}", step.target));
            !written)
            return written;
        *version = step.target;
    }
    return {};
}

// The columns of a record table are its record's fields; `more` are those only statements name.
template <TabledRecord Record>
std::vector<std::string_view> record_columns(std::initializer_list<std::string_view> more = {}) {
    // The field names come in the order for_each_field visits them, followed by the extra names.
    std::vector<std::string_view> columns;
    for_each_field<Record>([&](const auto& field) { columns.push_back(field.name); });
    columns.insert(columns.end(), more);
    return columns;
}

// Equality compares type, name and statement, so an object with one of the program's names but a
// changed statement counts as foreign.
struct SchemaObject {
    std::string type;
    std::string name;
    std::string sql;
    friend bool operator==(const SchemaObject&, const SchemaObject&) = default;
};

// Triggers, views and indexes with a statement; the indexes SQLite makes for a table's own
// constraints have none and go with their table.
std::expected<std::vector<SchemaObject>, std::string> schema_objects(sqlite3* db) {
    // Requiring sql IS NOT NULL leaves out the indexes SQLite makes for constraints, which have no
    // stored statement.
    auto rows = Statement::prepare(db,
                                   "SELECT type, name, sql FROM sqlite_schema WHERE type IN "
                                   "('trigger', 'view', 'index') AND sql IS NOT NULL");
    if (!rows) return std::unexpected(rows.error());
    return collect_rows(*rows, [](Statement& row) -> std::expected<SchemaObject, std::string> {
        return SchemaObject{row.text(0), row.text(1), row.text(2)};
    });
}

// Those of a database the program made itself, read once.
const std::expected<std::vector<SchemaObject>, std::string>& own_schema_objects() {
    // The static is built once, under C++'s thread-safe initialization of local statics. A failure
    // is cached too, and later calls return it without retrying. open_database runs the full
    // migration, so the list holds the objects after every ladder step.
    static const auto objects = []() -> std::expected<std::vector<SchemaObject>, std::string> {
        auto fresh = open_database(":memory:");
        if (!fresh) return std::unexpected(fresh.error());
        return schema_objects(fresh->get());
    }();
    return objects;
}

// Doubles each double quote inside the name, so a"b becomes "a""b".
std::string quoted_name(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

}  // namespace

std::expected<void, std::string> drop_foreign_schema_objects(sqlite3* db) {
    const auto& own = own_schema_objects();
    if (!own) return std::unexpected(own.error());
    auto found = schema_objects(db);
    if (!found) return std::unexpected(found.error());
    // Triggers first: one on a view would otherwise go with the view and be looked for again.
    std::stable_partition(found->begin(), found->end(),
                          [](const SchemaObject& object) { return object.type == "trigger"; });
    for (const SchemaObject& object : *found) {
        // Only an exact match on type, name and statement is kept. Everything else is dropped.
        if (std::find(own->begin(), own->end(), object) != own->end()) continue;
        // The query returns only triggers, views and indexes, so anything not a trigger or a view
        // is an index.
        const std::string kind = object.type == "trigger" ? "TRIGGER"
                                 : object.type == "view"  ? "VIEW"
                                                          : "INDEX";
        // With IF EXISTS, an object that is already gone is not an error.
        if (auto dropped =
                exec_sql(db, fmt::format("DROP {} IF EXISTS {}", kind, quoted_name(object.name)));
            !dropped)
            return dropped;
    }
    return {};
}

// Built once. catalog_items adds the two time stamps that are not fields of CatalogItem.
// catalog_fts must be an FTS5 table with a name column.
const std::vector<StoreTable>& store_tables() {
    static const std::vector<StoreTable> tables{
        {"estimates", record_columns<Estimate>()},
        {"estimate_lines", record_columns<EstimateLine>()},
        {"estimate_footers", record_columns<EstimateFooter>()},
        {"catalog_items", record_columns<CatalogItem>({"created_at", "updated_at"})},
        {"catalog_fts", {"name"}, true},
    };
    return tables;
}

std::expected<std::optional<SchemaGap>, std::string> find_schema_gap(sqlite3* db) {
    // Names are matched as SQLite matches them in statements: ASCII letters in either case.
    auto table = Statement::prepare(
        db,
        "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE "
        "AND (?2 = 0 OR sql LIKE 'CREATE VIRTUAL TABLE % USING fts5%')");
    // The two statements are prepared once, then reset and rebound for each table and column
    // checked.
    if (!table) return std::unexpected(table.error());
    auto column = Statement::prepare(
        db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2 COLLATE NOCASE");
    if (!column) return std::unexpected(column.error());
    for (const StoreTable& wanted : store_tables()) {
        table->reset();
        // The second parameter is 0 for a plain table, so any table of that name passes. For an
        // FTS5 table, the stored statement must also match the virtual-table pattern.
        auto found = table->bind(1, wanted.name).bind(2, wanted.full_text).step();
        if (!found) return std::unexpected(found.error());
        // Tables are checked in store_tables order, each before its own columns, so the first gap
        // found is returned. For example, a database lacking estimate_lines.formula gives table
        // estimate_lines and column formula.
        if (!*found) return SchemaGap{std::string(wanted.name), {}};
        for (std::string_view name : wanted.columns) {
            column->reset();
            auto has = column->bind(1, wanted.name).bind(2, name).step();
            if (!has) return std::unexpected(has.error());
            if (!*has) return SchemaGap{std::string(wanted.name), std::string(name)};
        }
    }
    return std::nullopt;
}

std::expected<bool, std::string> column_exists(sqlite3* db, std::string_view table,
                                               std::string_view column) {
    // A table that does not exist yields no rows and so gives false. Unlike find_schema_gap, this
    // comparison is case-sensitive.
    auto pragma = Statement::prepare(db, fmt::format("PRAGMA table_info({})", table));
    if (!pragma) return std::unexpected(pragma.error());
    for (;;) {
        auto row = pragma->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return false;
        // Column 1 of table_info is the column name.
        if (pragma->text(1) == column) return true;
    }
}

namespace {

std::expected<Database, std::string> open_and_migrate(const std::filesystem::path& path,
                                                      std::string_view before_migration) {
    if (path.has_parent_path()) {
        // A folder that cannot be made is left for sqlite3_open_v2 to report.
        std::error_code ignored;  // a folder that cannot be made shows up as SQLite's open error
        std::filesystem::create_directories(path.parent_path(), ignored);
    }

    sqlite3* raw = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The handle is wrapped before rc is checked, so the open error can be read from it.
    Database db(raw);
    if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db.get()));
    sqlite3_busy_timeout(db.get(), busy_timeout_ms);

    // Replaces the built-in lower() for this connection. It must be registered before migrate,
    // whose category backfill calls lower(). The flags mark it as a pure function.
    if (sqlite3_create_function_v2(db.get(), "lower", 1,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                   sql_unicode_lower, nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::unexpected(sqlite_error(db.get()));
    if (auto ranked = register_memory_rank(db.get()); !ranked)
        return std::unexpected(ranked.error());

    if (!before_migration.empty())
        if (auto set = exec_sql(db.get(), before_migration); !set)
            return std::unexpected(set.error());
    if (auto migrated = migrate(db.get()); !migrated) return std::unexpected(migrated.error());
    return db;
}

}  // namespace

std::expected<Database, std::string> open_database(const std::filesystem::path& path) {
    return open_and_migrate(path, {});
}

std::expected<Database, std::string> open_scratch_database(const std::filesystem::path& path) {
    // The journal is kept in memory and writes are not synced to disk, so a crash mid-write can
    // leave the file damaged.
    return open_and_migrate(path, "PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF");
}

}  // namespace vornex
