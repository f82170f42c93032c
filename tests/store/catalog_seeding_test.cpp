/*
 * Tests seeding and merging the standard catalogue into a SQLite database file kept in a fresh
 * temporary folder for each test, with an empty examples subfolder. Helpers read back a count, the
 * full item list, or one item by exact name. The builtin list of 141 items is used unless the
 * examples folder holds a readable workbook with a lower-case .xlsx extension. The tests write
 * such workbooks with libxlsxwriter. Failed seeds and merges must leave the table empty with
 * autocommit back on, and seed_catalog_if_empty reports failures only as one warning line on
 * standard error.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <fstream>

#include "model/unicode_text.h"
#include "store/catalog_store.h"
#include "store/standard_catalog.h"
#include "support/temp_folder.h"

namespace vornex {
namespace {

namespace fs = std::filesystem;

// A workbook with a header row and the given names, one item per row.
void write_workbook(const fs::path& path, const std::vector<std::pair<std::string, double>>& rows) {
    // Row 0 holds the two header cells. Each pair goes to row i + 1, with the name in column 0 and
    // the price in column 1.
    lxw_workbook* workbook = workbook_new(path.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    worksheet_write_string(sheet, 0, 0, "Наименование", nullptr);
    worksheet_write_string(sheet, 0, 1, "Цена", nullptr);
    for (size_t i = 0; i < rows.size(); ++i) {
        worksheet_write_string(sheet, static_cast<lxw_row_t>(i + 1), 0, rows[i].first.c_str(),
                               nullptr);
        worksheet_write_number(sheet, static_cast<lxw_row_t>(i + 1), 1, rows[i].second, nullptr);
    }
    // workbook_close is what writes the file. A fatal assertion here returns only from this
    // helper, so the calling test goes on.
    ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);
}

class CatalogSeeding : public testing::Test {
  protected:
    // The examples folder starts empty, so a default run sees a folder with no workbook and falls
    // back to the builtin list.
    void SetUp() override {
        // A folder of its own: other checkouts run these tests at the same time on this machine.
        dir = folder.path();
        fs::create_directories(dir / "examples");
        auto opened = open_database(dir / "kalvora.db");
        ASSERT_TRUE(opened) << opened.error();
        db = std::move(*opened);
    }
    // Closes the database before the fixture's members, the temporary folder among them, are
    // destroyed.
    void TearDown() override { db.reset(); }

    // Returns the first column of the first row as an integer. By default this is the number of
    // catalogue rows.
    std::int64_t count(std::string_view sql = "SELECT COUNT(*) FROM catalog_items") {
        auto statement = Statement::prepare(db.get(), sql);
        EXPECT_TRUE(statement && *statement->step());
        return statement->int64(0);
    }

    // A null query lists every item without the 50-item search limit. On failure the error is
    // recorded and an empty list comes back.
    std::vector<CatalogItem> items() {
        auto listed = list_catalog_items(db.get(), std::nullopt);
        EXPECT_TRUE(listed) << listed.error();
        return listed.value_or(std::vector<CatalogItem>{});
    }

    // The match is exact and byte for byte. The first item in list order wins.
    std::optional<CatalogItem> named(std::string_view name) {
        for (auto& item : items())
            if (item.name == name) return item;
        return std::nullopt;
    }

    TempFolder folder;
    fs::path dir;
    Database db;
};

TEST_F(CatalogSeeding, EmptyDatabaseGetsTheBuiltinList) {
    testing::internal::CaptureStderr();
    // An error in place of a resource folder forces the builtin list.
    seed_catalog_if_empty(db.get(), std::unexpected(std::string("no resource folder")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // 141 is the size of the builtin list. The merge test below relies on the same count.
    EXPECT_EQ(count(), 141);
    auto excavator = named("Аренда экскаватора");
    ASSERT_TRUE(excavator);
    EXPECT_EQ(excavator->category, "equipment");
    EXPECT_EQ(excavator->unit, "смена");
    EXPECT_EQ(excavator->default_price, 18000.0);
    EXPECT_EQ(excavator->line_type, "full");
    EXPECT_EQ(excavator->usage_count, 0);
    EXPECT_EQ(excavator->last_used, std::nullopt);
    auto estimate = named("Составление сметы");
    ASSERT_TRUE(estimate);
    EXPECT_EQ(estimate->line_type, "fixed");
    EXPECT_EQ(estimate->default_price, 5000.0);
    // Seeded rows take SQLite's own time stamp from the column default.
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM catalog_items WHERE created_at = updated_at AND created_at "
              "GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'"),
        141);
    // The seeded items are found by the memory search.
    auto found = search_memory_items(db.get(), "экскав");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
}

// A single user row is enough to block seeding, and it does so silently.
TEST_F(CatalogSeeding, NonEmptyCatalogueIsLeftAlone) {
    ASSERT_TRUE(
        exec_sql(db.get(), "INSERT INTO catalog_items (name, category) VALUES ('Своё', 'work')"));
    testing::internal::CaptureStderr();
    seed_catalog_if_empty(db.get(), std::unexpected(std::string("no resource folder")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(count(), 1);
}

// The tables that reference catalog_items are dropped with it, so the seed meets a missing table.
// The warning is the fixed prefix, SQLite's message and a newline.
TEST_F(CatalogSeeding, FailureIsAWarningOnStandardError) {
    ASSERT_TRUE(exec_sql(
        db.get(), "DROP TABLE catalog_fts; DROP TABLE estimate_lines; DROP TABLE catalog_items"));
    testing::internal::CaptureStderr();
    seed_catalog_if_empty(db.get(), std::unexpected(std::string("no resource folder")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "catalog seed warning: no such table: catalog_items\n");
}

// The trigger aborts one builtin insert partway through. A count of 0 means the rows inserted
// before it were rolled back too.
TEST_F(CatalogSeeding, FailedInsertRollsBackTheWholeSeed) {
    ASSERT_TRUE(
        exec_sql(db.get(),
                 "CREATE TRIGGER refuse BEFORE INSERT ON catalog_items "
                 "WHEN new.name = 'Составление сметы' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    testing::internal::CaptureStderr();
    seed_catalog_if_empty(db.get(), std::unexpected(std::string("no resource folder")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "catalog seed warning: refused\n");
    EXPECT_EQ(count(), 0);
    // A nonzero autocommit means no transaction was left open after the failure.
    EXPECT_TRUE(sqlite3_get_autocommit(db.get()));
}

TEST_F(CatalogSeeding, EmptiedCatalogueUnlinksLinesBeforeRefilling) {
    // A link left dangling (written while foreign keys were off) must not attach to a new item.
    ASSERT_TRUE(exec_sql(
        db.get(),
        "PRAGMA foreign_keys = OFF;"
        "INSERT INTO estimates (object_name, created_at, updated_at) VALUES ('Дом', 'a', 'b');"
        "INSERT INTO estimate_lines (estimate_id, sort_order, line_type, name, catalog_item_id) "
        "VALUES (1, 0, 'full', 'Кабель', 3);"
        "PRAGMA foreign_keys = ON;"));
    // Item ids restart from 1 after the refill, so without unlinking, the dangling id 3 would
    // point at the third new item.
    ASSERT_TRUE(seed_standard_catalog(db.get(), dir / "examples"));
    EXPECT_EQ(count(), 141);
    EXPECT_EQ(count("SELECT COUNT(*) FROM estimate_lines WHERE catalog_item_id IS NULL"), 1);
}

// Only standard.xlsx is read. The item's material category comes from the name classifier, because
// the workbook gives no category.
TEST_F(CatalogSeeding, ResourceExamplesWorkbookReplacesTheBuiltinList) {
    write_workbook(dir / "examples" / "standard.xlsx", {{"Плитка настенная", 1200}});
    // With an upper-case extension this workbook is skipped, as the single-item result shows.
    write_workbook(dir / "examples" / "list.XLSX", {{"Не читается", 1}});
    seed_catalog_if_empty(db.get(), dir);
    auto all = items();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].name, "Плитка настенная");
    EXPECT_EQ(all[0].default_price, 1200.0);
    EXPECT_EQ(all[0].category, "material");
}

// Neither a file with the wrong extension case nor an unreadable .xlsx counts, and a missing
// folder behaves the same way. All three give the builtin 141.
TEST_F(CatalogSeeding, FolderWithoutUsableWorkbookFallsBackToBuiltin) {
    write_workbook(dir / "examples" / "list.XLSX", {{"Не читается", 1}});
    { std::ofstream(dir / "examples" / "broken.xlsx") << "not a workbook"; }
    EXPECT_EQ(load_standard_catalog(dir / "examples").size(), 141u);
    EXPECT_EQ(load_standard_catalog(dir / "missing").size(), 141u);
}

TEST_F(CatalogSeeding, WorkbooksOfAFolderAreAppendedAndMerged) {
    write_workbook(dir / "examples" / "a.xlsx", {{"Песок", 1000}, {"Щебень", 2000}});
    write_workbook(dir / "examples" / "b.xlsx", {{"песок", 1100}});
    // Loading appends the rows of both files without merging, giving 2 + 1 = 3 items.
    auto loaded = load_standard_catalog(dir / "examples");
    EXPECT_EQ(loaded.size(), 3u);
    auto merged = merge_catalog_items(loaded);
    ASSERT_EQ(merged.size(), 2u);  // the folder's own order decides which spelling stays
    // The name is compared in lower case, because which spelling of the two survives is not fixed
    // here.
    EXPECT_EQ(unicode_lower(merged[0].name), "песок");
    EXPECT_EQ(merged[1].name, "Щебень");
}

TEST_F(CatalogSeeding, MergeAddsOnlyMissingNamesIgnoringCase) {
    ASSERT_TRUE(seed_standard_catalog(db.get(), dir / "examples"));
    // Every name present in another letter case: nothing is added.
    ASSERT_TRUE(exec_sql(db.get(), "BEGIN"));
    for (CatalogItem item : items()) {
        item.name = unicode_upper(item.name);
        ASSERT_TRUE(store_catalog_item(db.get(), item, "2026-01-01T00:00:00Z"));
    }
    ASSERT_TRUE(exec_sql(db.get(), "COMMIT"));
    auto merged = merge_standard_catalog(db.get(), dir / "examples");
    ASSERT_TRUE(merged) << merged.error();
    // Every builtin name now exists in upper case, so a case-blind merge adds nothing.
    EXPECT_EQ(*merged, 0);
    EXPECT_EQ(count(), 141);

    // A deleted item comes back; the user's changes elsewhere stay.
    ASSERT_TRUE(exec_sql(db.get(),
                         "DELETE FROM catalog_items WHERE name = 'УЗО';"
                         "UPDATE catalog_items SET default_price = 1, unit = 'мешок' "
                         "WHERE name = 'ПЕСОК'"));
    merged = merge_standard_catalog(db.get(), dir / "examples");
    ASSERT_TRUE(merged) << merged.error();
    // Only the deleted name is added. The renamed row that has a user price and unit is neither
    // duplicated nor overwritten.
    EXPECT_EQ(*merged, 1);
    EXPECT_EQ(count(), 141);
    auto restored = named("УЗО");
    ASSERT_TRUE(restored);
    // The restored item takes its builtin price.
    EXPECT_EQ(restored->default_price, 2500.0);
    auto sand = named("ПЕСОК");
    ASSERT_TRUE(sand);
    EXPECT_EQ(sand->default_price, 1.0);
    EXPECT_EQ(sand->unit, "мешок");
}

// The merge runs into an empty catalogue, so every builtin name is an insert, and the trigger
// fails one of them.
TEST_F(CatalogSeeding, MergeFailureRollsBackAndReportsTheDatabaseText) {
    ASSERT_TRUE(exec_sql(db.get(),
                         "CREATE TRIGGER refuse BEFORE INSERT ON catalog_items "
                         "WHEN new.name = 'УЗО' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    auto merged = merge_standard_catalog(db.get(), dir / "examples");
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error(), "refused");
    // No partial merge is left: the earlier inserts are rolled back along with the failing one.
    EXPECT_EQ(count(), 0);
    EXPECT_TRUE(sqlite3_get_autocommit(db.get()));
}

}  // namespace
}  // namespace vornex
