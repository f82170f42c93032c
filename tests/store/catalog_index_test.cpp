// A catalogue import writes the full-text index once at the end instead of through the
// triggers; afterwards the schema, the index and every search must be as if the triggers had
// fired row by row.
#include "store/catalog_index.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "store/catalog_store.h"
#include "store/import_store.h"
#include "store/schema.h"
#include "support/estimate_fixtures.h"
#include "support/sql_rows.h"

namespace vornex {
namespace {

constexpr std::string_view stamp = "2026-03-01T10:20:30Z";

std::vector<std::string> schema_of(sqlite3* db) {
    return rows_of(db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
}

Database fresh() {
    auto db = open_database(":memory:");
    EXPECT_TRUE(db) << db.error();
    return std::move(*db);
}

SeedItem item(std::string name, std::optional<std::string> sku = std::nullopt,
              std::optional<double> price = std::nullopt) {
    return make_seed_item(std::move(name), std::move(sku), price, "шт");
}

// The same catalogue and the same file imported twice: through the deferred index, and row by
// row (triggers of another shape, here one extra blank, are left to fire).
class CatalogImportIndex : public testing::Test {
  protected:
    Database bulk = fresh();
    Database rows = fresh();

    void SetUp() override {
        std::string other_shape(catalog_insert_trigger);
        other_shape.replace(other_shape.find("BEGIN"), 5, "BEGIN ");
        ASSERT_TRUE(exec_sql(rows.get(), "DROP TRIGGER catalog_ai; " + other_shape));
        for (sqlite3* db : {bulk.get(), rows.get()})
            ASSERT_TRUE(exec_sql(db,
                                 "INSERT INTO catalog_items (name, sku, usage_count) VALUES "
                                 "('Кирпич', 'K-1', 3), ('Песок речной', NULL, 7), "
                                 "('Щебень', NULL, 1), ('Монтаж розеток', 'M-9', 2)"));
    }

    void import_both(const CatalogFileData& data) {
        for (sqlite3* db : {bulk.get(), rows.get()}) {
            auto counts = import_catalog_data(db, data, std::string(stamp));
            ASSERT_TRUE(counts) << counts.error();
        }
    }

    void expect_same_searches() {
        const char* queries[] = {"кирпич", "кирп",  "к",    "красн",      "песок",  "речн",
                                 "щеб",    "альфа", "монт", "монтаж роз", "гравий", "б"};
        for (const char* query : queries) {
            std::string fts = fmt::format(
                "SELECT rowid FROM catalog_fts WHERE catalog_fts MATCH '{}' ORDER BY rowid",
                fts_prefix_terms(query));
            EXPECT_EQ(rows_of(bulk.get(), fts), rows_of(rows.get(), fts)) << query;
            auto found = search_memory_items(bulk.get(), query);
            auto expected = search_memory_items(rows.get(), query);
            ASSERT_TRUE(found && expected) << query;
            std::vector<std::int64_t> a, b;
            for (const auto& i : *found) a.push_back(*i.id);
            for (const auto& i : *expected) b.push_back(*i.id);
            EXPECT_EQ(a, b) << query;
        }
        EXPECT_TRUE(exec_sql(
            bulk.get(), "INSERT INTO catalog_fts(catalog_fts, rank) VALUES('integrity-check', 1)"));
        const std::string all =
            "SELECT id, name, unit, sku, default_price FROM catalog_items ORDER BY id";
        EXPECT_EQ(rows_of(bulk.get(), all), rows_of(rows.get(), all));
        Database untouched = fresh();
        EXPECT_EQ(schema_of(bulk.get()), schema_of(untouched.get()));
    }
};

TEST_F(CatalogImportIndex, HeaderLayoutWithRenamesRepeatsAndNewRows) {
    CatalogFileData data;
    data.header_layout = true;
    data.items = {
        item("Кирпич красный", "K-1", 20),         // renames a stored row through its sku
        item("КИРПИЧ КРАСНЫЙ", std::nullopt, 21),  // and reaches the same row again by name
        item("Альфа", "A-1", 5),                   // a new row
        item("альфа", std::nullopt, 6),            // the new row again, by name
        item("Песок речной", std::nullopt, 9),     // a stored row by name, name unchanged
        item("Гравий", "G-1"),
    };
    for (int i = 0; i < 300; ++i) data.items.push_back(item(fmt::format("Бетон М{}", i)));
    import_both(data);
    expect_same_searches();
}

// Renaming most stored rows writes the index for the whole table in one pass; a row the file
// reaches without renaming it needs no index write at all.
TEST_F(CatalogImportIndex, MostRowsRenamedAndRowsKeptByName) {
    for (sqlite3* db : {bulk.get(), rows.get()})
        ASSERT_TRUE(exec_sql(db, "UPDATE catalog_items SET sku = 'P-1' WHERE id = 2"));
    CatalogFileData data;
    data.header_layout = true;
    data.items = {
        item("Кирпич облицовочный", "K-1"),
        item("Песок карьерный", "P-1"),
        item("ЩЕБЕНЬ"),  // the same words in other letters: a rename all the same
        item("Монтаж розеток", "M-9"),
        item("Гравий"),
    };
    import_both(data);
    expect_same_searches();
}

TEST_F(CatalogImportIndex, OtherLayoutsAddOnlyNewNames) {
    CatalogFileData data;
    data.items = {item("щебень"), item("Гравий"), item("Гравий"), item("Бетон")};
    import_both(data);
    expect_same_searches();
}

TEST_F(CatalogImportIndex, FailedImportLeavesSchemaAndIndexAsTheyWere) {
    ASSERT_TRUE(exec_sql(bulk.get(),
                         "CREATE TRIGGER no_gravel BEFORE INSERT ON catalog_items WHEN "
                         "NEW.name = 'Гравий' BEGIN SELECT RAISE(ABORT, 'no gravel'); END"));
    const auto items_before = rows_of(bulk.get(), "SELECT * FROM catalog_items ORDER BY id");
    const auto schema_before = schema_of(bulk.get());
    CatalogFileData data;
    data.header_layout = true;
    // An update and an insert are done when the third item fails.
    data.items = {item("Кирпич белый", "K-1"), item("Бетон"), item("Гравий")};
    auto counts = import_catalog_data(bulk.get(), data, std::string(stamp));
    ASSERT_FALSE(counts);
    EXPECT_EQ(counts.error(), "no gravel");
    EXPECT_EQ(rows_of(bulk.get(), "SELECT * FROM catalog_items ORDER BY id"), items_before);
    EXPECT_EQ(schema_of(bulk.get()), schema_before);
    EXPECT_TRUE(exec_sql(
        bulk.get(), "INSERT INTO catalog_fts(catalog_fts, rank) VALUES('integrity-check', 1)"));
    // The triggers are back at work.
    ASSERT_TRUE(
        exec_sql(bulk.get(), "UPDATE catalog_items SET name = 'Щебень мелкий' WHERE id = 3"));
    EXPECT_EQ(rows_of(bulk.get(), "SELECT rowid FROM catalog_fts WHERE catalog_fts MATCH 'мелкий'"),
              std::vector<std::string>{"3|"});
}

TEST(CatalogSchema, StoredTriggersReadAsTheirConstants) {
    Database db = fresh();
    EXPECT_EQ(rows_of(db.get(),
                      "SELECT sql FROM sqlite_master WHERE name IN ('catalog_ai', "
                      "'catalog_au') ORDER BY name"),
              (std::vector<std::string>{std::string(catalog_insert_trigger) + "|",
                                        std::string(catalog_update_trigger) + "|"}));
}

}  // namespace
}  // namespace vornex
