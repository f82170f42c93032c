/*
 * Checks open_database, which opens or creates the program's SQLite file, brings an older schema
 * up to version 11 step by step and sets up each connection. legacy_script rebuilds the tables
 * exactly as each earlier version wrote them, from the legacy_columns table. write_file and
 * raw_open apply SQL without any migration, and schema_of reduces a database to a comparable map.
 * Most tests write a legacy file, call open_database and compare the result with fresh_schema, the
 * schema of a new in-memory database. Other tests cover resuming after a failed step, newer
 * versions, lock waiting, the Unicode lower() function and column_exists.
 */
#include "store/schema.h"

#include <fmt/core.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "store/database.h"
#include "support/sql_rows.h"
#include "support/temp_folder.h"

namespace vornex {
namespace {

// One column of a legacy table. It is present at version v when since <= v < until.
struct Column {
    const char* table;
    const char* definition;
    int since;       // first version that had the column
    // 99 lies above every version used here, so the default means the column is never removed.
    int until = 99;  // first version that no longer had it
};

// The tables as earlier versions of the program wrote them: columns appear at the version whose
// step adds them, `title` disappears at 5.
const std::vector<Column> legacy_columns = {
    {"estimates", "id INTEGER PRIMARY KEY AUTOINCREMENT", 1},
    {"estimates", "title TEXT", 1, 5},
    {"estimates", "object_name TEXT NOT NULL DEFAULT ''", 1},
    {"estimates", "created_at TEXT NOT NULL", 1},
    {"estimates", "updated_at TEXT NOT NULL", 1},
    {"estimates", "mode TEXT NOT NULL DEFAULT 'simple'", 11},
    {"estimates", "mode_mask_json TEXT", 11},
    {"estimates", "calc_params_json TEXT", 11},
    {"estimates", "kp_json TEXT", 11},
    {"estimate_lines", "id INTEGER PRIMARY KEY AUTOINCREMENT", 1},
    {"estimate_lines", "estimate_id INTEGER NOT NULL REFERENCES estimates(id) ON DELETE CASCADE",
     1},
    {"estimate_lines", "sort_order INTEGER NOT NULL DEFAULT 0", 1},
    {"estimate_lines", "line_type TEXT NOT NULL DEFAULT 'full'", 1},
    {"estimate_lines", "name TEXT NOT NULL DEFAULT ''", 1},
    {"estimate_lines", "unit TEXT", 1},
    {"estimate_lines", "quantity REAL", 1},
    {"estimate_lines", "unit_price REAL", 1},
    {"estimate_lines", "fixed_total REAL", 1},
    {"estimate_lines", "catalog_item_id INTEGER REFERENCES catalog_items(id)", 3},
    {"estimate_lines", "name_bold INTEGER NOT NULL DEFAULT 0", 3},
    {"estimate_lines", "category TEXT NOT NULL DEFAULT 'work'", 7},
    {"estimate_lines", "format_json TEXT", 8},
    {"estimate_lines", "sku TEXT", 11},
    {"estimate_lines", "cost_price REAL", 11},
    {"estimate_lines", "formula TEXT", 11},
    {"estimate_footers",
     "estimate_id INTEGER PRIMARY KEY REFERENCES estimates(id) ON DELETE CASCADE", 1},
    {"estimate_footers", "materials REAL NOT NULL DEFAULT 0", 1},
    {"estimate_footers", "delivery REAL NOT NULL DEFAULT 0", 1},
    {"estimate_footers", "advance REAL NOT NULL DEFAULT 0", 1},
    {"estimate_footers", "show_materials INTEGER NOT NULL DEFAULT 0", 1},
    {"estimate_footers", "show_delivery INTEGER NOT NULL DEFAULT 0", 1},
    {"estimate_footers", "show_advance INTEGER NOT NULL DEFAULT 0", 1},
    {"estimate_footers", "markup_formula TEXT", 6},
    {"estimate_footers", "extras_json TEXT", 10},
    {"catalog_items", "id INTEGER PRIMARY KEY AUTOINCREMENT", 1},
    {"catalog_items", "name TEXT NOT NULL", 1},
    {"catalog_items", "unit TEXT", 1},
    {"catalog_items", "default_price REAL", 1},
    {"catalog_items", "category TEXT NOT NULL DEFAULT 'work'", 1},
    {"catalog_items", "created_at TEXT NOT NULL DEFAULT (datetime('now'))", 1},
    {"catalog_items", "updated_at TEXT NOT NULL DEFAULT (datetime('now'))", 1},
    {"catalog_items", "usage_count INTEGER NOT NULL DEFAULT 0", 2},
    {"catalog_items", "last_used TEXT", 2},
    {"catalog_items", "line_type TEXT NOT NULL DEFAULT 'full'", 4},
    {"catalog_items", "sku TEXT", 11},
    {"catalog_items", "cost_price REAL", 11},
};

// Variants of a legacy file that the plain since/until table cannot express.
struct LegacyOptions {
    bool with_title = true;
    bool early_category = false;  // `category` on the lines before the step that adds it
};

// Emits the four tables in a fixed order, each with its present columns in legacy_columns order.
// Then come the indexes, the full-text objects from version 2, app_kv from version 9, and finally
// the user_version stamp.
std::string legacy_script(int version, LegacyOptions options = {}) {
    std::string script;
    for (const char* table : {"estimates", "estimate_lines", "estimate_footers", "catalog_items"}) {
        std::vector<std::string> columns;
        for (const auto& column : legacy_columns) {
            if (std::string_view(column.table) != table) continue;
            std::string_view definition = column.definition;
            // Example: title has since 1 and until 5, so version 4 includes it and version 5 does
            // not. mode has since 11, so versions 1 to 10 lack it.
            bool present = version >= column.since && version < column.until;
            // with_title = false drops title even at versions that would have it.
            if (definition.starts_with("title ") && !options.with_title) present = false;
            // early_category adds the lines' category column even at versions below 7, its usual
            // first version.
            if (definition.starts_with("category ") &&
                std::string_view(table) == "estimate_lines" && options.early_category)
                present = true;
            if (present) columns.emplace_back(definition);
        }
        script += fmt::format("CREATE TABLE {} ({});\n", table, fmt::join(columns, ", "));
    }
    // These two indexes exist at every legacy version.
    script +=
        "CREATE INDEX idx_estimate_lines_estimate ON estimate_lines(estimate_id, sort_order);\n"
        "CREATE INDEX idx_catalog_name ON catalog_items(name);\n";
    // From version 2 the catalog has an external-content fts5 table that three triggers keep in
    // step with catalog_items. The update trigger deletes the old name before inserting the new
    // one.
    if (version >= 2)
        script += R"sql(
CREATE VIRTUAL TABLE catalog_fts USING fts5(name, content='catalog_items', content_rowid='id', tokenize='unicode61');
CREATE TRIGGER catalog_ai AFTER INSERT ON catalog_items BEGIN
    INSERT INTO catalog_fts(rowid, name) VALUES (new.id, new.name);
END;
CREATE TRIGGER catalog_ad AFTER DELETE ON catalog_items BEGIN
    INSERT INTO catalog_fts(catalog_fts, rowid, name) VALUES('delete', old.id, old.name);
END;
CREATE TRIGGER catalog_au AFTER UPDATE ON catalog_items BEGIN
    INSERT INTO catalog_fts(catalog_fts, rowid, name) VALUES('delete', old.id, old.name);
    INSERT INTO catalog_fts(rowid, name) VALUES (new.id, new.name);
END;
)sql";
    // The key-value table exists from version 9 on.
    if (version >= 9) script += "CREATE TABLE app_kv (k TEXT PRIMARY KEY, v TEXT NOT NULL);\n";
    // open_database reads user_version to decide which steps still need to run.
    script += fmt::format("PRAGMA user_version = {};\n", version);
    return script;
}

// Opens the file with plain sqlite3_open, so none of open_database's steps or connection settings
// apply. The open result is not checked here.
Database raw_open(const std::filesystem::path& path) {
    sqlite3* raw = nullptr;
    sqlite3_open(path.c_str(), &raw);
    return Database(raw);
}

// Runs the script on its own connection, which closes when the function returns, so a later open
// sees the finished changes.
void write_file(const std::filesystem::path& path, const std::string& script) {
    auto db = raw_open(path);
    auto done = exec_sql(db.get(), script);
    ASSERT_TRUE(done) << done.error();
}

std::string scalar(sqlite3* db, const std::string& sql) {
    auto rows = rows_of(db, sql);
    return rows.empty() ? "<none>" : rows.front().substr(0, rows.front().size() - 1);
}

// Everything that makes up the schema but the physical column order and the CREATE TABLE texts
// (ALTER TABLE rewrites those): objects, index and trigger texts, columns and foreign keys.
std::map<std::string, std::vector<std::string>> schema_of(sqlite3* db) {
    std::map<std::string, std::vector<std::string>> schema;
    // The CREATE text of regular tables is blanked. Virtual tables, indexes and triggers keep
    // their text, so differences in it still count.
    schema["objects"] = rows_of(
        db,
        "SELECT type, name, tbl_name, CASE WHEN type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%' "
        "THEN '' ELSE sql END FROM sqlite_master ORDER BY type, name");
    // Columns are sorted by name, so a migrated table with columns appended at the end matches a
    // new one whose order follows the record fields.
    for (const auto& table : rows_of(db, "SELECT name FROM sqlite_master WHERE type = 'table'")) {
        std::string name = table.substr(0, table.size() - 1);
        schema["columns " + name] = rows_of(
            db, fmt::format(
                    "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('{}') "
                    "ORDER BY name",
                    name));
        // Foreign keys are compared by target table, source column, target column and ON DELETE
        // action, sorted by source column.
        schema["keys " + name] = rows_of(
            db,
            fmt::format(
                "SELECT \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list('{}') "
                "ORDER BY \"from\"",
                name));
    }
    return schema;
}

// The reference schema: whatever open_database builds in a new in-memory database.
std::map<std::string, std::vector<std::string>> fresh_schema() {
    auto db = open_database(":memory:");
    EXPECT_TRUE(db) << db.error();
    return schema_of(db->get());
}

// open_database creates the missing parent folders, stamps version 11 and turns on foreign key
// enforcement for the connection.
TEST(OpenDatabase, NewFileInMissingFoldersGetsTheWholeSchema) {
    TempFolder dir;
    auto path = dir / "a" / "b" / "kalvora.db";
    auto db = open_database(path);
    ASSERT_TRUE(db) << db.error();
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(scalar(db->get(), "PRAGMA user_version"), "11");
    EXPECT_EQ(scalar(db->get(), "PRAGMA foreign_keys"), "1");

    // Internal sqlite_ objects and the fts5 shadow tables catalog_fts_* are left out, so only the
    // program's own objects are listed.
    auto names = rows_of(db->get(),
                         "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                         "AND name NOT LIKE 'catalog_fts_%' ORDER BY type, name");
    EXPECT_EQ(names, (std::vector<std::string>{
                         "index|idx_catalog_name|", "index|idx_catalog_sku|",
                         "index|idx_estimate_lines_estimate|", "table|app_kv|",
                         "table|catalog_fts|", "table|catalog_items|", "table|estimate_footers|",
                         "table|estimate_lines|", "table|estimates|", "trigger|catalog_ad|",
                         "trigger|catalog_ai|", "trigger|catalog_au|"}));
    // A new file holds the columns in the order of the record fields.
    EXPECT_EQ(rows_of(db->get(), "SELECT name FROM pragma_table_info('estimate_lines')"),
              (std::vector<std::string>{"id|", "estimate_id|", "sort_order|", "line_type|", "name|",
                                        "unit|", "quantity|", "unit_price|", "fixed_total|",
                                        "category|", "format_json|", "sku|", "cost_price|",
                                        "formula|", "catalog_item_id|", "name_bold|"}));
    // A file and an in-memory database must end up with the same schema.
    EXPECT_EQ(schema_of(db->get()), fresh_schema());
}

TEST(OpenDatabase, MemoryDatabaseIsEmptyAtCurrentVersion) {
    auto db = open_database(":memory:");
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(scalar(db->get(), "PRAGMA user_version"), "11");
    EXPECT_EQ(scalar(db->get(), "SELECT count(*) FROM estimates"), "0");
    EXPECT_EQ(scalar(db->get(), "SELECT count(*) FROM catalog_items"), "0");
}

TEST(OpenDatabase, EveryOlderVersionReachesTheSameSchemaAndKeepsItsRows) {
    const auto expected = fresh_schema();
    struct Case {
        int version;
        LegacyOptions options;
    };
    std::vector<Case> cases;
    // Covers every version from 1 to 10, plus a version 4 file without title and a version 6 file
    // whose lines already have category.
    for (int v = 1; v <= 10; ++v) cases.push_back({v, {}});
    cases.push_back({4, {.with_title = false}});
    cases.push_back({6, {.early_category = true}});

    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("version {} title {} early category {}", c.version,
                                 c.options.with_title, c.options.early_category));
        TempFolder dir;
        auto path = dir / "kalvora.db";
        write_file(path, legacy_script(c.version, c.options));
        // The inserts name only columns present since version 1, so one script works on every
        // legacy file.
        write_file(path,
                   "INSERT INTO estimates (object_name, created_at, updated_at) VALUES "
                   "('Квартира', '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z');"
                   "INSERT INTO estimate_lines (estimate_id, sort_order, name, quantity) VALUES "
                   "(1, 0, 'Грунтовка', 2);"
                   "INSERT INTO estimate_footers (estimate_id, materials) VALUES (1, 150);"
                   "INSERT INTO catalog_items (name, category) VALUES ('Грунтовка глубокая', "
                   "'material');");

        auto db = open_database(path);
        ASSERT_TRUE(db) << db.error();
        EXPECT_EQ(scalar(db->get(), "PRAGMA user_version"), "11");
        EXPECT_EQ(schema_of(db->get()), expected);
        // mode is added by a later step, and the existing row takes its default 'simple'.
        EXPECT_EQ(scalar(db->get(), "SELECT object_name, mode FROM estimates"), "Квартира|simple");
        // quantity shows as 2.0 because the column is REAL. The later-added name_bold gets its
        // default 0 and catalog_item_id stays NULL.
        EXPECT_EQ(scalar(db->get(),
                         "SELECT name, quantity, name_bold, catalog_item_id FROM estimate_lines"),
                  "Грунтовка|2.0|0|NULL");
        EXPECT_EQ(scalar(db->get(), "SELECT materials, markup_formula FROM estimate_footers"),
                  "150.0|NULL");
        // Items stored before the full-text index existed are found through it as well.
        EXPECT_EQ(
            scalar(db->get(), "SELECT rowid FROM catalog_fts WHERE catalog_fts MATCH 'грунтовка'"),
            "1");
        // usage_count and line_type get their defaults on a catalog item written before those
        // columns existed.
        EXPECT_EQ(scalar(db->get(), "SELECT usage_count, line_type FROM catalog_items"), "0|full");
    }
}

// Version 6 files come before the step that gives lines a category. A line whose name matches a
// catalog item's name, ignoring case even in Cyrillic, takes that item's category: 'Штукатурка'
// matches 'штукатурка' and 'КРАН' matches 'Кран'.
TEST(OpenDatabase, CategoryBackFillFoldsCyrillicCase) {
    for (bool early_category : {false, true}) {
        SCOPED_TRACE(early_category ? "column present" : "column added");
        TempFolder dir;
        auto path = dir / "kalvora.db";
        write_file(path, legacy_script(6, {.early_category = early_category}));
        write_file(
            path,
            "INSERT INTO estimates (object_name, created_at, updated_at) VALUES ('Дом', 'x', 'x');"
            "INSERT INTO catalog_items (name, category) VALUES ('штукатурка', 'material'), "
            "('Кран', 'equipment');"
            "INSERT INTO estimate_lines (estimate_id, sort_order, name) VALUES (1, 0, "
            "'Штукатурка'), "
            "(1, 1, 'КРАН'), (1, 2, 'Кирпич');");
        // An unmatched line is given 'material' beforehand, yet the expected result shows 'work'
        // for it, the same as when the step adds the column.
        if (early_category)
            write_file(path,
                       "UPDATE estimate_lines SET category = 'material' WHERE name = 'Кирпич'");

        auto db = open_database(path);
        ASSERT_TRUE(db) << db.error();
        EXPECT_EQ(
            rows_of(db->get(), "SELECT name, category FROM estimate_lines ORDER BY sort_order"),
            (std::vector<std::string>{"Штукатурка|material|", "КРАН|equipment|", "Кирпич|work|"}));
    }
}

// A user_version above 11 runs no steps, so the file's objects and version stay as written.
// Foreign keys are still switched on for the connection.
TEST(OpenDatabase, LaterVersionOpensUnchanged) {
    TempFolder dir;
    auto path = dir / "kalvora.db";
    write_file(path, "CREATE TABLE future (x TEXT); PRAGMA user_version = 12;");
    auto db = open_database(path);
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(scalar(db->get(), "PRAGMA user_version"), "12");
    EXPECT_EQ(scalar(db->get(), "SELECT group_concat(name) FROM sqlite_master"), "future");
    EXPECT_EQ(scalar(db->get(), "PRAGMA foreign_keys"), "1");
}

// schema_version changes with every schema edit in the file, so it stays equal only if the second
// open runs no DDL.
TEST(OpenDatabase, SecondOpenRunsNoStep) {
    TempFolder dir;
    auto path = dir / "kalvora.db";
    std::string cookie;
    {
        auto db = open_database(path);
        ASSERT_TRUE(db) << db.error();
        cookie = scalar(db->get(), "PRAGMA schema_version");
    }
    auto db = open_database(path);
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(scalar(db->get(), "PRAGMA schema_version"), cookie);
}

// Version 3 is brought to 4, but the step to 5 fails. The file must keep user_version 4 and the
// step-4 column rather than roll back to 3.
TEST(OpenDatabase, FailedStepKeepsCompletedStepsAndTheNextOpenResumes) {
    TempFolder dir;
    auto path = dir / "kalvora.db";
    // An index on `title` makes the step that drops the column fail.
    write_file(path, legacy_script(3) + "CREATE INDEX idx_title ON estimates(title);");

    auto failed = open_database(path);
    ASSERT_FALSE(failed);
    // The error is SQLite's own message, passed through unchanged.
    EXPECT_EQ(failed.error(), "error in index idx_title after drop column: no such column: title");
    {
        auto db = raw_open(path);
        EXPECT_EQ(scalar(db.get(), "PRAGMA user_version"), "4");
        // The step to version 4 adds line_type to catalog_items, so its presence shows that step
        // was kept.
        ASSERT_TRUE(column_exists(db.get(), "catalog_items", "line_type").value_or(false));
        // With the index gone, the next open continues from version 4 to 11.
        ASSERT_TRUE(exec_sql(db.get(), "DROP INDEX idx_title"));
    }

    auto resumed = open_database(path);
    ASSERT_TRUE(resumed) << resumed.error();
    EXPECT_EQ(scalar(resumed->get(), "PRAGMA user_version"), "11");
    EXPECT_EQ(schema_of(resumed->get()), fresh_schema());
}

TEST(OpenDatabase, UnopenablePathGivesSqliteText) {
    TempFolder dir;
    // An empty file takes the name that the database path needs as a folder.
    write_file(dir / "blocker", "");  // a file where a folder should be
    auto db = open_database(dir / "blocker" / "kalvora.db");
    ASSERT_FALSE(db);
    // The error is SQLite's open error text, passed through unchanged.
    EXPECT_EQ(db.error(), "unable to open database file");
}

// Opening the same file twice shows that the folding lower() is set up on each connection, not
// stored in the file. Cyrillic including Ё and Latin letters with umlauts fold; NULL stays NULL
// and 12 becomes '12'.
TEST(OpenDatabase, LowerFoldsUnicodeOnEveryConnection) {
    TempFolder dir;
    for (int open = 0; open < 2; ++open) {
        auto db = open_database(dir / "kalvora.db");
        ASSERT_TRUE(db) << db.error();
        EXPECT_EQ(scalar(db->get(), "SELECT lower('ШТУКАТУРКА Ёлка ÄÖ Abc')"),
                  "штукатурка ёлка äö abc");
        EXPECT_EQ(scalar(db->get(), "SELECT lower(NULL) IS NULL, lower(12)"), "1|12");
    }
}

// Another program in the middle of a long write holds the file locked: opening waits for the
// lock to go instead of failing at once, and so does every statement on the connection later.
TEST(OpenDatabase, WaitsForAnotherWritersLock) {
    TempFolder dir;
    const auto path = dir / "kalvora.db";
    auto other = open_database(path);
    ASSERT_TRUE(other) << other.error();
    // Starts an exclusive transaction on the other connection and returns a thread that commits it
    // after 300 ms. The caller must join that thread before the transaction can be reused.
    const auto lock_for_a_moment = [&] {
        auto locked = exec_sql(other->get(), "BEGIN EXCLUSIVE");
        EXPECT_TRUE(locked) << locked.error();
        return std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_TRUE(exec_sql(other->get(), "COMMIT"));
        });
    };

    std::thread release = lock_for_a_moment();
    // This succeeds only because open_database waits for the exclusive lock to clear instead of
    // failing at once.
    auto db = open_database(path);
    release.join();
    ASSERT_TRUE(db) << db.error();

    release = lock_for_a_moment();
    // The same waiting applies to a later statement on the connection open_database returned.
    auto written = exec_sql(db->get(), "CREATE TABLE later (x)");
    release.join();
    EXPECT_TRUE(written) << written.error();
}

// Column names match case-sensitively, a dropped legacy column such as title reports false, and an
// unknown table gives false rather than an error.
TEST(ColumnExists, ComparesNamesExactly) {
    auto db = open_database(":memory:");
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(column_exists(db->get(), "estimates", "object_name"), true);
    EXPECT_EQ(column_exists(db->get(), "estimates", "Object_Name"), false);
    EXPECT_EQ(column_exists(db->get(), "estimates", "title"), false);
    EXPECT_EQ(column_exists(db->get(), "no_such_table", "id"), false);
}

}  // namespace
}  // namespace vornex
