/*
 * Checks the functions that turn the current row of a prepared statement into Estimate,
 * EstimateLine and EstimateFooter records. Each test fills an in-memory table, selects its columns
 * in the order the record fields follow, steps once and hands the statement to next_estimate_row,
 * line_from_row or footer_from_row. Because the columns carry no declared type, SQLite keeps each
 * value in the storage class it was written with, so the readers meet integers, reals, text, blobs
 * and NULLs exactly as given. A read failure comes back as the error side of std::expected, with a
 * message naming the storage class, the index and the column.
 */
#include <gtest/gtest.h>

#include "store/record_rows.h"

namespace vornex {
namespace {

// Untyped columns, so each test row keeps exactly the storage class it was given.
class RecordRows : public ::testing::Test {
  protected:
    // Each test gets a fresh in-memory database, so no rows carry over between tests. The raw
    // handle is handed to db right after the open succeeds, so the connection is closed when the
    // fixture ends.
    void SetUp() override {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
        db.reset(raw);
        ASSERT_TRUE(exec_sql(
            db.get(),
            "CREATE TABLE estimates (id, object_name, created_at, updated_at, mode, mode_mask_json,"
            " calc_params_json, kp_json);"
            "CREATE TABLE estimate_lines (id, estimate_id, sort_order, line_type, name, unit, "
            "quantity,"
            " unit_price, fixed_total, catalog_item_id, name_bold, category, format_json, sku,"
            " cost_price, formula);"
            "CREATE TABLE estimate_footers (estimate_id, materials, delivery, advance, "
            "show_materials,"
            " show_delivery, show_advance, markup_formula, extras_json);"));
    }

    // Prepares a statement on the fixture's connection and puts the prepare error text into the
    // failure message.
    Statement query(const char* sql) {
        auto stmt = Statement::prepare(db.get(), sql);
        EXPECT_TRUE(stmt) << stmt.error();
        return std::move(*stmt);
    }

    // The select lists every column in record-field order because line_from_row reads values by
    // position, not by column name.
    std::expected<EstimateLine, std::string> only_line() {
        auto q = query(
            "SELECT id, estimate_id, sort_order, line_type, name, unit, quantity, unit_price, "
            "fixed_total,"
            " catalog_item_id, name_bold, category, format_json, sku, cost_price, formula"
            " FROM estimate_lines");
        // A step result of true means a row is ready. Each test leaves exactly one row in the
        // table.
        EXPECT_EQ(q.step(), true);
        return line_from_row(q);
    }

    std::expected<EstimateFooter, std::string> only_footer() {
        auto q = query(
            "SELECT estimate_id, materials, delivery, advance, show_materials, show_delivery, "
            "show_advance,"
            " markup_formula, extras_json FROM estimate_footers");
        EXPECT_EQ(q.step(), true);
        return footer_from_row(q);
    }

    Database db;
};

// next_estimate_row yields one record per row and then an empty optional once the rows run out.
// The whole result is wrapped in expected, so a read error stays distinct from the end of the
// rows.
TEST_F(RecordRows, HeadersInOrderThenDone) {
    ASSERT_TRUE(
        exec_sql(db.get(),
                 "INSERT INTO estimates VALUES (1, 'Дом', 'a', 'b', 'simple', NULL, NULL, NULL),"
                 " (2, 'Баня', 'c', 'd', 'private', '{\"skuCost\":true}', '{}', 'kp')"));
    auto q = query(
        "SELECT id, object_name, created_at, updated_at, mode, mode_mask_json, calc_params_json, "
        "kp_json"
        " FROM estimates ORDER BY id");
    auto first = next_estimate_row(q);
    ASSERT_TRUE(first && *first) << (first ? "" : first.error());
    EXPECT_EQ((*first)->object_name, "Дом");
    // A NULL in an optional text column becomes std::nullopt, not an empty string.
    EXPECT_EQ((*first)->mode_mask_json, std::nullopt);
    auto second = next_estimate_row(q);
    ASSERT_TRUE(second && *second);
    EXPECT_EQ(**second,
              (Estimate{2, "Баня", "c", "d", "private", "{\"skuCost\":true}", "{}", "kp"}));
    auto done = next_estimate_row(q);
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, std::nullopt);
}

TEST_F(RecordRows, LineColumnsByPosition) {
    ASSERT_TRUE(
        exec_sql(db.get(),
                 "INSERT INTO estimate_lines VALUES (9, 1, 4, 'full', 'Кладка', 'м³', 3, 2.5,"
                 " NULL, 12, 2, 'material', '{\"font\":\"Arial\"}', 'S-1', 7, '=1+1')"));
    auto line = only_line();
    ASSERT_TRUE(line) << line.error();
    EXPECT_EQ(line->id, 9);
    EXPECT_EQ(line->sort_order, 4);
    EXPECT_EQ(line->unit, "м³");
    EXPECT_EQ(line->quantity, 3.0);  // an INTEGER value in a real column
    EXPECT_EQ(line->unit_price, 2.5);
    // A NULL in an optional real column gives std::nullopt, not 0.
    EXPECT_EQ(line->fixed_total, std::nullopt);
    EXPECT_EQ(line->catalog_item_id, 12);
    EXPECT_TRUE(line->name_bold);  // 2 counts as true
    EXPECT_EQ(line->category, "material");
    EXPECT_EQ(line->format_json, "{\"font\":\"Arial\"}");
    EXPECT_EQ(line->cost_price, 7.0);
    EXPECT_EQ(line->formula, "=1+1");
}

TEST_F(RecordRows, UnreadableLineValuesFail) {
    struct Case {
        const char* values;
        const char* error;
    };
    // Each case is a full sixteen-value row with one or more unreadable values, paired with the
    // exact message expected. 2147483648 is 2^31, one past the largest 32-bit signed int, so
    // sort_order at index 2 rejects it. A real such as 0.5 is not taken as a flag, and an integer
    // or blob is not taken for a text column.
    for (const auto& c : std::initializer_list<Case>{
             {"'x', 1, 0, 'full', 'n', NULL, NULL, NULL, NULL, NULL, 0, 'work', NULL, NULL, NULL, "
              "NULL",
              "Invalid column type Text at index: 0, name: id"},
             {"1, 1, 2147483648, 'full', 'n', NULL, NULL, NULL, NULL, NULL, 0, 'work', NULL, NULL, "
              "NULL, NULL",
              "Integer 2147483648 out of range at index 2"},
             {"1, 1, 0, 'full', NULL, NULL, NULL, NULL, NULL, NULL, 0, 'work', NULL, NULL, NULL, "
              "NULL",
              "Invalid column type Null at index: 4, name: name"},
             {"1, 1, 0, 'full', 'n', NULL, 'три', NULL, NULL, NULL, 0, 'work', NULL, NULL, NULL, "
              "NULL",
              "Invalid column type Text at index: 6, name: quantity"},
             {"1, 1, 0, 'full', 'n', NULL, NULL, NULL, NULL, NULL, 0.5, 'work', NULL, NULL, NULL, "
              "NULL",
              "Invalid column type Real at index: 10, name: name_bold"},
             {"1, 1, 0, 'full', 'n', 5, NULL, NULL, NULL, NULL, 0, 'work', NULL, NULL, NULL, NULL",
              "Invalid column type Integer at index: 5, name: unit"},
             {"1, 1, 0, 'full', 'n', NULL, NULL, NULL, NULL, NULL, 0, X'00', NULL, NULL, NULL, "
              "NULL",
              "Invalid column type Blob at index: 11, name: category"},
             // Several unreadable columns: the first one is reported.
             {"1, 1, 0, 'full', NULL, NULL, 'три', NULL, NULL, NULL, 0.5, 'work', NULL, NULL, "
              "NULL, 7",
              "Invalid column type Null at index: 4, name: name"},
             {"1, 1, 0, 'full', 'n', NULL, NULL, NULL, NULL, NULL, 0, 'work', NULL, NULL, NULL, 7",
              "Invalid column type Integer at index: 15, name: formula"},
         }) {
        // The table is emptied before each insert, so only_line always sees the current case's row
        // alone.
        ASSERT_TRUE(exec_sql(
            db.get(),
            std::string("DELETE FROM estimate_lines; INSERT INTO estimate_lines VALUES (") +
                c.values + ")"));
        auto line = only_line();
        ASSERT_FALSE(line) << c.values;
        EXPECT_EQ(line.error(), c.error);
    }
}

// Flags accept any integer: 1 and 5 both read as true and 0 as false. The optional extras_json
// column reads NULL as std::nullopt.
TEST_F(RecordRows, FooterFlagsAndFailures) {
    ASSERT_TRUE(exec_sql(
        db.get(),
        "INSERT INTO estimate_footers VALUES (3, 100, 20.5, 0, 1, 0, 5, '0.1*works', NULL)"));
    auto footer = only_footer();
    ASSERT_TRUE(footer) << footer.error();
    EXPECT_EQ(*footer,
              (EstimateFooter{3, 100, 20.5, 0, true, false, true, "0.1*works", std::nullopt}));

    // delivery is a required real, so a NULL there fails the whole footer read instead of
    // defaulting to 0.
    ASSERT_TRUE(exec_sql(db.get(), "UPDATE estimate_footers SET delivery = NULL"));
    auto bad = only_footer();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "Invalid column type Null at index: 2, name: delivery");
}

}  // namespace
}  // namespace vornex
