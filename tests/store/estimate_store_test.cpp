/*
 * Tests the estimate store against a fresh in-memory database per test: creating, listing,
 * loading, saving, duplicating and deleting estimates with their lines and footers. Whole saves go
 * through store_estimate and partial ones through store_estimate_changes, and results are checked
 * by reloading or by comparing raw table rows. A failed call must leave every row as it was and
 * the connection able to save again. Line ids and the line:N references inside formulas must stay
 * consistent across saves and copies, and rewrite_line_references is tested on its own at the end.
 */
#include "store/estimate_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <regex>

#include "model/line_references.h"
#include "support/estimate_fixtures.h"
#include "support/sql_rows.h"

namespace vornex {
namespace {

// Fixture giving each test its own in-memory database, opened through open_database so the store's
// tables exist before the first call.
class EstimateStore : public ::testing::Test {
  protected:
    void SetUp() override {
        auto db = open_database(":memory:");
        ASSERT_TRUE(db) << db.error();
        connection = std::move(*db);
    }

    sqlite3* db() { return connection.get(); }

    void sql(const std::string& text) {
        auto done = exec_sql(db(), text);
        ASSERT_TRUE(done) << done.error();
    }

    // Returns -1 when the count query cannot be prepared, and flags a failed step without stopping
    // the test.
    std::int64_t count(const std::string& table) {
        auto query = Statement::prepare(db(), "SELECT count(*) FROM " + table);
        EXPECT_TRUE(query && query->step().value_or(false));
        return query ? query->int64(0) : -1;
    }

    // On failure this records the error and returns a default EstimateData, so the test goes on to
    // its own checks.
    EstimateData create(const std::string& name = "Квартира") {
        auto created = insert_new_estimate(db(), name);
        EXPECT_TRUE(created) << created.error();
        return created.value_or(EstimateData{});
    }

    // Same as create but for a whole save: on failure it records the error and returns an empty
    // EstimateData.
    EstimateData save(const SaveEstimatePayload& payload) {
        auto saved = store_estimate(db(), payload);
        EXPECT_TRUE(saved) << saved.error();
        return saved.value_or(EstimateData{});
    }

    Database connection;
};

// Builds a line through make_line with the unit м2 and then sets sort_order, which decides the
// order of lines in a reply.
EstimateLine line(std::string name, std::int32_t sort_order, std::string type = "full",
                  double quantity = 1, double price = 100) {
    EstimateLine l = make_line(std::move(type), std::move(name), "м2", quantity, price);
    l.sort_order = sort_order;
    return l;
}

// Sends the header and footer of an earlier reply back unchanged, so only the lines differ between
// saves.
SaveEstimatePayload payload_of(const EstimateData& data, std::vector<EstimateLine> lines) {
    return SaveEstimatePayload{data.estimate, std::move(lines), data.footer};
}

std::vector<std::string> names(const std::vector<EstimateLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.name);
    return out;
}

TEST_F(EstimateStore, NewEstimateHasNoLinesAndADefaultFooterAndListsFirst) {
    create("Старая");
    // Ages the first estimate so the second one is newer; the list is expected to put the newest
    // first.
    sql("UPDATE estimates SET updated_at = '2000-01-01T00:00:00Z'");
    EstimateData fresh = create("");  // an empty name is accepted as it is

    EXPECT_EQ(fresh.estimate.object_name, "");
    EXPECT_EQ(fresh.estimate.mode, "simple");
    EXPECT_EQ(fresh.estimate.created_at, fresh.estimate.updated_at);
    EXPECT_TRUE(std::regex_match(fresh.estimate.created_at,
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    EXPECT_EQ(fresh.estimate.mode_mask_json, std::nullopt);
    EXPECT_TRUE(fresh.lines.empty());
    EXPECT_EQ(fresh.footer, default_footer(fresh.estimate.id));

    auto list = list_estimates(db());
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].id, fresh.estimate.id);
    EXPECT_EQ((*list)[1].object_name, "Старая");
    // With no lines the listed total is 0.
    EXPECT_EQ((*list)[0].total, 0);
}

TEST_F(EstimateStore, SaveReplacesEverythingAndRepliesInSortOrder) {
    EstimateData created = create();
    SaveEstimatePayload payload = payload_of(created, {line("В", 3), line("А", 1), line("Б", 2)});
    payload.estimate.object_name = "Дом";
    payload.estimate.mode = "private";
    payload.estimate.kp_json = R"({"title":"КП"})";
    payload.estimate.created_at = "1999-01-01T00:00:00Z";  // not the store's to change
    payload.lines[0].estimate_id = 999;                    // the payload's estimate id counts
    payload.lines[1].format_json = R"({"bold":true})";
    payload.lines[1].formula = "стены * 2";
    // The leading 12345 is the footer's estimate id; the store is expected to replace it with the
    // estimate's own id, as checked below.
    payload.footer = {12345, 100, 50, 20, true, false, true, "works*0.1", R"([{"amount":5}])"};

    EstimateData saved = save(payload);
    // Lines were sent as В(3), А(1), Б(2) and come back ordered by sort_order as А, Б, В.
    EXPECT_EQ(names(saved.lines), (std::vector<std::string>{"А", "Б", "В"}));
    EXPECT_EQ(saved.estimate.object_name, "Дом");
    EXPECT_EQ(saved.estimate.mode, "private");
    EXPECT_EQ(saved.estimate.kp_json, payload.estimate.kp_json);
    EXPECT_EQ(saved.estimate.created_at, created.estimate.created_at);
    EXPECT_GE(saved.estimate.updated_at, created.estimate.updated_at);
    for (const auto& l : saved.lines) {
        EXPECT_EQ(l.estimate_id, created.estimate.id);
        EXPECT_TRUE(l.id.has_value());
    }
    EXPECT_EQ(saved.lines[0].format_json, payload.lines[1].format_json);
    EXPECT_EQ(saved.lines[0].formula, payload.lines[1].formula);
    EXPECT_EQ(saved.footer.estimate_id, created.estimate.id);
    EXPECT_EQ(saved.footer.markup_formula, "works*0.1");
    EXPECT_EQ(saved.footer.extras_json, payload.footer.extras_json);
    EXPECT_TRUE(saved.footer.show_advance);

    // The reply saved again changes nothing: same lines under the same ids.
    EstimateData again = save(payload_of(saved, saved.lines));
    EXPECT_EQ(again.lines, saved.lines);
    // Three rows, not six: the second save replaced the rows instead of adding to them.
    EXPECT_EQ(count("estimate_lines"), 3);

    // No lines: every line goes, the header and footer stay as sent.
    EstimateData emptied = save(payload_of(again, {}));
    EXPECT_TRUE(emptied.lines.empty());
    EXPECT_EQ(emptied.footer.markup_formula, "works*0.1");
    EXPECT_EQ(emptied.estimate.object_name, "Дом");
}

TEST_F(EstimateStore, FailedSaveLeavesEverythingAsItWas) {
    EstimateData created = create();
    EstimateData stored = save(payload_of(created, {line("Штукатурка", 0)}));

    // An estimate id without a row.
    SaveEstimatePayload orphan = payload_of(stored, {line("Х", 0)});
    // No estimate has id 777, so the footer or lines write breaks a foreign key.
    orphan.estimate.id = 777;
    auto refused = store_estimate(db(), orphan);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "FOREIGN KEY constraint failed");
    // No estimate or footer row was created for id 777.
    EXPECT_EQ(count("estimates"), 1);
    EXPECT_EQ(count("estimate_footers"), 1);

    // A line naming a catalogue item that is gone.
    sql("INSERT INTO catalog_items (name) VALUES ('Удалённый'); DELETE FROM catalog_items;");
    SaveEstimatePayload dangling = payload_of(stored, {line("Новая", 0), line("Ссылка", 1)});
    dangling.estimate.object_name = "Другое";
    dangling.lines[1].catalog_item_id = 1;
    refused = store_estimate(db(), dangling);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "FOREIGN KEY constraint failed");
    auto after = load_estimate(db(), created.estimate.id);
    ASSERT_TRUE(after) << after.error();
    // The header rename and the first new line were part of the same save, and none of it stays:
    // the reload equals the last good save.
    EXPECT_EQ(*after, stored);
    // The connection is out of the failed transaction and saves again.
    EXPECT_TRUE(store_estimate(db(), payload_of(stored, stored.lines)));
}

TEST_F(EstimateStore, LineIdsSurviveSavesAndFormulasKeepTheirLines) {
    EstimateData first = create("Первая");
    EstimateData second = create("Вторая");
    EstimateData saved = save(payload_of(first, {line("Стены", 0), line("Краска", 1)}));
    // Ids handed out by the first save; the resave must keep them.
    const std::int64_t walls = *saved.lines[0].id;
    const std::int64_t paint = *saved.lines[1].id;

    // The interface adds a line without an id whose formula names the walls line.
    std::vector<EstimateLine> edited = saved.lines;
    edited.push_back(line("Грунт", 2));
    // References in formulas take the form line:<id>.<field>.
    edited[2].formula = "line:" + std::to_string(walls) + ".qty * 1.1";
    EstimateData resaved = save(payload_of(saved, edited));
    ASSERT_EQ(resaved.lines.size(), 3u);
    EXPECT_EQ(resaved.lines[0].id, walls);
    EXPECT_EQ(resaved.lines[1].id, paint);
    // The new line gets an id above those already handed out.
    EXPECT_GT(*resaved.lines[2].id, paint);

    auto reloaded = load_estimate(db(), first.estimate.id);
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->lines[2].formula, "line:" + std::to_string(walls) + ".qty * 1.1");
    EXPECT_EQ(reloaded->lines[0].name, "Стены");

    // Lines that arrive with ids held by another estimate, or never handed out here, get new
    // ids, and the formulas of the same save follow them.
    std::vector<EstimateLine> foreign = reloaded->lines;
    // An id that was never handed out here.
    foreign[0].id = std::numeric_limits<std::int64_t>::max();
    // The formula names the first estimate's paint line and the never-issued id; both lines get
    // new ids in the second estimate, and the formula must follow both.
    foreign[2].formula = "line:" + std::to_string(paint) + ".price + line:" +
                         std::to_string(std::numeric_limits<std::int64_t>::max()) + ".qty";
    EstimateData taken = save(payload_of(second, foreign));
    ASSERT_EQ(taken.lines.size(), 3u);
    std::int64_t new_walls = *taken.lines[0].id, new_paint = *taken.lines[1].id;
    EXPECT_NE(new_walls, std::numeric_limits<std::int64_t>::max());
    EXPECT_NE(new_paint, paint);
    EXPECT_EQ(taken.lines[2].formula, "line:" + std::to_string(new_paint) +
                                          ".price + line:" + std::to_string(new_walls) + ".qty");

    // The first estimate is untouched, and new lines still get ids.
    auto untouched = load_estimate(db(), first.estimate.id);
    ASSERT_TRUE(untouched);
    // Saving the copied lines into the second estimate left the first estimate's lines as they
    // were.
    EXPECT_EQ(untouched->lines, reloaded->lines);
    // The store still hands out ids after max int64 was sent as a line id.
    EXPECT_TRUE(store_estimate(db(), payload_of(second, {line("Ещё", 0)})));
}

TEST_F(EstimateStore, TwoLinesWithOneIdKeepReferencesOnTheFirst) {
    EstimateData saved = save(payload_of(create(), {line("А", 0), line("Б", 1)}));
    std::int64_t a = *saved.lines[0].id;
    std::vector<EstimateLine> lines = saved.lines;
    // Two lines now claim id a: the first keeps it, the second gets a fresh id, and its formula
    // still names a, the first line.
    lines[1].id = a;
    lines[1].formula = "line:" + std::to_string(a) + ".qty";
    EstimateData again = save(payload_of(saved, lines));
    EXPECT_EQ(again.lines[0].id, a);
    EXPECT_NE(again.lines[1].id, a);
    EXPECT_EQ(again.lines[1].formula, "line:" + std::to_string(a) + ".qty");
}

TEST_F(EstimateStore, DuplicateCopiesForANewObject) {
    sql("INSERT INTO catalog_items (name) VALUES ('Кирпич')");
    EstimateData created = create("Дом");
    SaveEstimatePayload payload =
        payload_of(created, {line("Стены", 0, "full", 12), line("Кирпич", 1, "quantity_only"),
                             line("Доставка", 2, "fixed", 3), line("Раздел", 3, "section", 2),
                             line("Без количества", 4)});
    // A line with no quantity at all; the copy gives it 0.
    payload.lines[4].quantity.reset();
    payload.lines[1].catalog_item_id = 1;
    payload.lines[1].sku = "K-1";
    payload.lines[1].cost_price = 40;
    payload.estimate.mode = "government";
    payload.estimate.mode_mask_json = R"({"skuCost":true})";
    payload.estimate.calc_params_json = R"({"room":{}})";
    payload.footer = {0, 100, 50, 20, true, true, false, "works*0.1", "[]"};
    EstimateData saved = save(payload);
    std::vector<EstimateLine> with_formula = saved.lines;
    with_formula[0].formula = "line:" + std::to_string(*saved.lines[3].id) +
                              ".qty * line:" + std::to_string(*saved.lines[0].id) + ".price";
    saved = save(payload_of(saved, with_formula));

    auto copy = duplicate_estimate(db(), created.estimate.id);
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_NE(copy->estimate.id, created.estimate.id);
    EXPECT_EQ(copy->estimate.object_name, "Дом - новый объект");
    EXPECT_EQ(copy->estimate.mode, "government");
    EXPECT_EQ(copy->estimate.mode_mask_json, payload.estimate.mode_mask_json);
    EXPECT_EQ(copy->estimate.calc_params_json, payload.estimate.calc_params_json);
    EXPECT_EQ(copy->estimate.created_at, copy->estimate.updated_at);

    ASSERT_EQ(copy->lines.size(), 5u);
    std::vector<std::optional<double>> quantities;
    for (const auto& l : copy->lines) quantities.push_back(l.quantity);
    // Expected: Стены (full, quantity 12) becomes 0, Кирпич (quantity_only) 0, Доставка (fixed)
    // keeps 3, Раздел (section) keeps 2, and the line without quantity becomes 0.
    EXPECT_EQ(quantities, (std::vector<std::optional<double>>{0.0, 0.0, 3.0, 2.0, 0.0}));
    EXPECT_EQ(copy->lines[1].catalog_item_id, 1);
    EXPECT_EQ(copy->lines[1].sku, "K-1");
    EXPECT_EQ(copy->lines[1].cost_price, 40);
    for (std::size_t k = 0; k < 5; ++k) EXPECT_NE(copy->lines[k].id, saved.lines[k].id);
    // The copied formula names the copies, not the lines of the original.
    EXPECT_EQ(copy->lines[0].formula, "line:" + std::to_string(*copy->lines[3].id) +
                                          ".qty * line:" + std::to_string(*copy->lines[0].id) +
                                          ".price");

    // Numbers and flags of the footer are copied, while markup_formula and extras_json come out as
    // nullopt.
    EXPECT_EQ(copy->footer, (EstimateFooter{copy->estimate.id, 100, 50, 20, true, true, false,
                                            std::nullopt, std::nullopt}));
    auto original = load_estimate(db(), created.estimate.id);
    ASSERT_TRUE(original);
    // Copying does not touch the original estimate.
    EXPECT_EQ(*original, saved);
}

// A copy is written in one transaction: a failure at its last statement leaves no trace of it.
TEST_F(EstimateStore, FailedDuplicateLeavesNoPartialCopy) {
    EstimateData created = create("Дом");
    save(payload_of(created, {line("Стены", 0), line("Пол", 1), line("Потолок", 2)}));
    // The trigger aborts any footer insert for an estimate other than the original, so the copy
    // fails at its footer after its header and lines are written.
    sql("CREATE TRIGGER no_second_footer BEFORE INSERT ON estimate_footers WHEN NEW.estimate_id "
        "<> " +
        std::to_string(created.estimate.id) + " BEGIN SELECT RAISE(ABORT, 'disk is full'); END");

    auto copy = duplicate_estimate(db(), created.estimate.id);
    ASSERT_FALSE(copy);
    // The trigger's RAISE message is what the caller receives.
    EXPECT_EQ(copy.error(), "disk is full");
    EXPECT_EQ(count("estimates"), 1);
    EXPECT_EQ(count("estimate_lines"), 3);
    // Autocommit is back on, so no transaction was left open by the failure.
    EXPECT_TRUE(sqlite3_get_autocommit(db()));
}

TEST_F(EstimateStore, MissingRowsAndDeletion) {
    EstimateData created = save(payload_of(create(), {line("А", 0)}));
    const std::int64_t id = created.estimate.id;

    // A missing id reports SQLite's no-rows message from both the read and the copy.
    EXPECT_EQ(get_estimate(db(), 4242).error(), "Query returned no rows");
    EXPECT_EQ(duplicate_estimate(db(), 4242).error(), "Query returned no rows");

    // With its footer row gone the estimate still loads with a default footer, but it can no
    // longer be copied.
    sql("DELETE FROM estimate_footers");
    auto without_footer = get_estimate(db(), id);
    ASSERT_TRUE(without_footer) << without_footer.error();
    EXPECT_EQ(without_footer->footer, default_footer(id));
    EXPECT_EQ(duplicate_estimate(db(), id).error(), "Query returned no rows");
    EXPECT_EQ(count("estimates"), 1);
    auto list = list_estimates(db());
    ASSERT_TRUE(list) << list.error();
    // The total is 100 = 1 × 100 from the only line's default quantity and price.
    EXPECT_EQ(list->at(0).total, 100);

    EXPECT_TRUE(delete_estimate(db(), id));
    // Deleting an id that no longer exists still succeeds.
    EXPECT_TRUE(delete_estimate(db(), id));
    EXPECT_EQ(count("estimates"), 0);
    // The estimate's lines went with it.
    EXPECT_EQ(count("estimate_lines"), 0);
    EXPECT_TRUE(list_estimates(db()).value().empty());
}

TEST_F(EstimateStore, ListGivesTotalsAndFailsWholeOnAnUnreadableLine) {
    EstimateData a = create("А");
    SaveEstimatePayload pa =
        payload_of(a, {line("Работа", 0, "full", 2, 100), line("Фикс", 1, "fixed", 1, 0)});
    // A fixed line counts by fixed_total: estimate А totals 2 × 100 + 50 = 250, while Б totals 3 ×
    // 10 = 30.
    pa.lines[1].fixed_total = 50;
    save(pa);
    EstimateData b = create("Б");
    save(payload_of(b, {line("Работа", 0, "full", 3, 10)}));

    auto list = list_estimates(db());
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 2u);
    for (const auto& summary : *list)
        EXPECT_EQ(summary.total, summary.object_name == "А" ? 250 : 30);

    // A text in the name_bold column makes every line of Б unreadable.
    sql("UPDATE estimate_lines SET name_bold = 'жирно' WHERE estimate_id = " +
        std::to_string(b.estimate.id));
    // The list fails as a whole instead of skipping the bad estimate, and the reads and the copy
    // of Б fail too.
    EXPECT_FALSE(list_estimates(db()));
    EXPECT_FALSE(get_estimate(db(), b.estimate.id));
    EXPECT_FALSE(duplicate_estimate(db(), b.estimate.id));
    // The failed copy added no estimate.
    EXPECT_EQ(count("estimates"), 2);
}

// A save of changed lines must leave the rows, the ids and the reply a whole save of the same
// list leaves. Each case edits the same stored estimate; one database takes the whole save, a
// copy of it the changed lines only (the lines equal to their stored rows are kept).
struct ChangesCase {
    // A label for the case; test names come from the case index.
    const char* what;
    // The edited list, made from the stored lines of the first estimate and a line of the second.
    std::function<std::vector<EstimateLine>(std::vector<EstimateLine>, std::int64_t)> edit;
};

// Builds two databases with identical contents, saves the same edit wholly to one and as changes
// to the other, then compares them.
class SaveOfChanges : public ::testing::TestWithParam<ChangesCase> {
  protected:
    // Both databases get the same estimates in the same order, so their ids agree.
    static Database filled(EstimateData& first, EstimateLine& foreign) {
        Database db = open_database(":memory:").value();
        first = insert_new_estimate(db.get(), "Первая").value();
        EstimateData second = insert_new_estimate(db.get(), "Вторая").value();
        // The second estimate's only saved line, with its id, for cases that claim an id held
        // elsewhere.
        foreign =
            store_estimate(db.get(),
                           SaveEstimatePayload{second.estimate, {line("Чужая", 0)}, second.footer})
                .value()
                .lines[0];
        // A catalogue item the memory links lines to (the same id in both databases).
        EXPECT_TRUE(exec_sql(db.get(), "INSERT INTO catalog_items (name) VALUES ('Кирпич')"));
        std::vector<EstimateLine> lines;
        for (int i = 0; i < 5; ++i) lines.push_back(line("Строка " + std::to_string(i), i));
        // Five lines with sort orders 0 to 4, saved so they get ids.
        first = store_estimate(db.get(), SaveEstimatePayload{first.estimate, lines, first.footer})
                    .value();
        // Formulas naming the second line and the other estimate's line.
        first.lines[3].formula = "line:" + std::to_string(*first.lines[1].id) + ".qty * 2";
        first.lines[4].formula = "line:" + std::to_string(*foreign.id) + ".price";
        // A second save stores the two formulas with the ids now known.
        first =
            store_estimate(db.get(), SaveEstimatePayload{first.estimate, first.lines, first.footer})
                .value();
        return db;
    }

    // Snapshot for comparing the two databases: every line row by id, the autoincrement counter of
    // estimate_lines (so both hand out the same next id), the names and modes of the estimates,
    // and every footer. The estimates' stamps are left out, since the two saves run at different
    // times.
    static std::vector<std::string> all_rows(sqlite3* db) {
        std::vector<std::string> rows = rows_of(db, "SELECT * FROM estimate_lines ORDER BY id");
        for (auto& row :
             rows_of(db, "SELECT seq FROM sqlite_sequence WHERE name = 'estimate_lines'"))
            rows.push_back("seq " + row);
        for (auto& row : rows_of(db, "SELECT object_name, mode FROM estimates ORDER BY id"))
            rows.push_back(row);
        for (auto& row : rows_of(db, "SELECT * FROM estimate_footers ORDER BY estimate_id"))
            rows.push_back(row);
        return rows;
    }
};

// The lines of `list` that equal their stored rows but for the place are kept, those that differ
// from them only in the catalogue link too, relinked; the others sent.
std::pair<std::vector<EstimateLine>, std::vector<KeptLine>> split(
    const std::vector<EstimateLine>& list, const std::vector<EstimateLine>& stored) {
    std::vector<EstimateLine> changed;
    std::vector<KeptLine> kept;
    for (const EstimateLine& l : list) {
        bool relinked = false;
        // Overwrites place, estimate and catalogue link with the list's, so a line differing only
        // in these counts as equal. relinked is set on every comparison; when find_if stops it
        // holds the value for the matching row. A line without an id is never kept.
        auto same = std::find_if(stored.begin(), stored.end(), [&](const EstimateLine& s) {
            EstimateLine placed = s;
            placed.sort_order = l.sort_order;
            placed.estimate_id = l.estimate_id;
            relinked = placed.catalog_item_id != l.catalog_item_id;
            placed.catalog_item_id = l.catalog_item_id;
            return l.id && placed == l;
        });
        if (same != stored.end())
            kept.push_back({*l.id, l.sort_order, relinked, l.catalog_item_id});
        else
            changed.push_back(l);
    }
    return {changed, kept};
}

TEST_P(SaveOfChanges, StoresWhatAWholeSaveStores) {
    EstimateData first, first_copy;
    EstimateLine foreign, foreign_copy;
    Database whole = filled(first, foreign);
    Database partial = filled(first_copy, foreign_copy);
    ASSERT_EQ(all_rows(whole.get()), all_rows(partial.get()));

    std::vector<EstimateLine> list = GetParam().edit(first.lines, *foreign.id);
    // Renumbers places to list positions, so both saves place lines alike and each reply line's
    // sort_order is also its index in the assembled list.
    for (std::size_t i = 0; i < list.size(); ++i) list[i].sort_order = static_cast<int>(i);
    first.estimate.object_name = "Первая, правка";
    first.footer.delivery = 250;
    auto [changed, kept] = split(list, first.lines);

    auto by_whole =
        store_estimate(whole.get(), SaveEstimatePayload{first.estimate, list, first.footer});
    // The last reply's stamp: what the editor holds when it saves.
    first.estimate.updated_at =
        load_estimate(partial.get(), first.estimate.id)->estimate.updated_at;
    // The partial save sends only the changed lines, plus the kept ids with their new places and
    // links.
    auto by_changes = store_estimate_changes(
        partial.get(), SaveEstimatePayload{first.estimate, changed, first.footer}, kept);
    ASSERT_TRUE(by_whole) << by_whole.error();
    ASSERT_TRUE(by_changes) << by_changes.error();
    // The whole reply is the rows held before at their new places, with the reply's rows in
    // theirs; the reply holds no more than the changed lines and the formulas that followed.
    std::vector<EstimateLine> assembled;
    for (const EstimateLine& l : list) {
        auto held = std::find_if(first.lines.begin(), first.lines.end(),
                                 [&](const EstimateLine& s) { return s.id == l.id; });
        // A line with no held row (a new line or a claimed id) starts empty and must be
        // overwritten by a reply row, or the comparison fails.
        EstimateLine row = held != first.lines.end() ? *held : EstimateLine{};
        row.sort_order = l.sort_order;
        // Kept lines take the list's catalogue link, as relinking does.
        if (held != first.lines.end() && l.id) row.catalog_item_id = l.catalog_item_id;
        assembled.push_back(row);
    }
    std::int32_t last = -1;
    // Reply rows must come strictly ascending by place, each within the list.
    for (const EstimateLine& row : by_changes->lines) {
        ASSERT_GT(row.sort_order, last);
        last = row.sort_order;
        ASSERT_LT(static_cast<std::size_t>(row.sort_order), assembled.size());
        assembled[row.sort_order] = row;
    }
    EXPECT_EQ(assembled, by_whole->lines);
    // The one extra allowed is a kept line whose formula was rewritten; in the id-claiming case,
    // Строка 4's formula names the claimed id.
    EXPECT_LE(by_changes->lines.size(), changed.size() + 1);
    EXPECT_EQ(by_changes->footer, by_whole->footer);
    EXPECT_EQ(by_changes->estimate.object_name, by_whole->estimate.object_name);
    EXPECT_EQ(by_changes->estimate.created_at, by_whole->estimate.created_at);
    // Row for row, the two databases hold the same data.
    EXPECT_EQ(all_rows(partial.get()), all_rows(whole.get()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveOfChanges,
    ::testing::Values(
        ChangesCase{"one line edited",
                    [](std::vector<EstimateLine> l, std::int64_t) {
                        l[2].quantity = 7.5;
                        return l;
                    }},
        ChangesCase{"a new line at the top moves every kept line",
                    [](std::vector<EstimateLine> l, std::int64_t) {
                        // The new line takes place 0 after renumbering, so every stored line moves
                        // one place down and goes as kept.
                        l.insert(l.begin(), line("Новая", 0));
                        return l;
                    }},
        ChangesCase{"a line deleted, one moved and one added at the end",
                    [](std::vector<EstimateLine> l, std::int64_t) {
                        l.erase(l.begin() + 1);
                        // After erasing Строка 1 the list is Строка 0, 2, 3, 4; the rotation makes
                        // it 2, 3, 0, 4, and the added line ends at place 4.
                        std::rotate(l.begin(), l.begin() + 1, l.begin() + 3);
                        l.push_back(line("В конце", 9));
                        return l;
                    }},
        ChangesCase{"a changed line claiming another estimate's id gets a new one, and a kept "
                    "formula naming that id follows it",
                    [](std::vector<EstimateLine> l, std::int64_t foreign) {
                        l[0].id = foreign;
                        l[0].name = "Переименована";
                        return l;
                    }},
        ChangesCase{"the memory linked every line, one of them edited too",
                    [](std::vector<EstimateLine> l, std::int64_t) {
                        for (EstimateLine& each : l) each.catalog_item_id = 1;
                        l[2].quantity = 4;
                        return l;
                    }},
        ChangesCase{"nothing changed but the header and footer",
                    [](std::vector<EstimateLine> l, std::int64_t) { return l; }},
        ChangesCase{"every line gone", [](std::vector<EstimateLine>,
                                          std::int64_t) { return std::vector<EstimateLine>{}; }}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Each refused call must return changes_mismatch and leave both the line rows and the header as
// they were.
TEST_F(EstimateStore, SaveOfChangesRefusesKeptLinesItDoesNotHold) {
    EstimateData other = save(payload_of(create("Чужая"), {line("Чужая строка", 0)}));
    EstimateData saved = save(payload_of(create(), {line("А", 0), line("Б", 1)}));
    const std::int64_t a = *saved.lines[0].id, b = *saved.lines[1].id;
    const std::vector<std::string> before =
        rows_of(db(), "SELECT * FROM estimate_lines ORDER BY id");
    SaveEstimatePayload changes = payload_of(saved, {});
    changes.estimate.object_name = "Не сохранится";
    EstimateLine claims_b = saved.lines[1];
    claims_b.name = "Б2";
    // Entries are the changed lines to send and the kept lines, as id and place.
    const std::vector<std::pair<std::vector<EstimateLine>, std::vector<KeptLine>>> refused = {
        {{}, {{a, 0}, {*other.lines[0].id, 1}}},  // a line of another estimate
        {{}, {{a, 0}, {a, 1}}},                   // one line kept twice
        {{}, {{a, 0}, {999, 1}}},                 // no such line
        {{claims_b}, {{a, 0}, {b, 1}}},           // a changed line with a kept line's id
        {{}, {{a, 0}, {b, 1}}},                   // the estimate written since (below)
    };
    for (std::size_t i = 0; i < refused.size(); ++i) {
        const auto& [lines, kept] = refused[i];
        changes.lines = lines;
        // Only the last case sends an old stamp, with a kept list that is otherwise valid.
        if (i + 1 == refused.size()) changes.estimate.updated_at = "2001-01-01T00:00:00Z";
        auto result = store_estimate_changes(db(), changes, kept);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), changes_mismatch);
        EXPECT_EQ(rows_of(db(), "SELECT * FROM estimate_lines ORDER BY id"), before);
        // Квартира is create's default name, so the header rename was not written.
        EXPECT_EQ(load_estimate(db(), saved.estimate.id)->estimate.object_name, "Квартира");
    }
}

TEST(RewriteLineReferences, RenamesOnlyMappedReferences) {
    // Maps old line ids to new ones: 5 to 50 and 7 to 700.
    const LineIdMap ids{{5, 50}, {7, 700}};
    // Unmapped ids (8, 55) stay, a field such as .sum or a missing field stays, LINE in capitals
    // is not matched, and an id past the int64 range is left as written.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"line:5.qty", "line:50.qty"},
        {"line:5.price*line:7.qty+line:8.qty", "line:50.price*line:700.qty+line:8.qty"},
        {"(line:5.qty + стены) / 2", "(line:50.qty + стены) / 2"},
        {"line:55.qty + line:5.qty", "line:55.qty + line:50.qty"},
        {"line:5.sum", "line:5.sum"},
        {"line:5", "line:5"},
        {"line:.qty", "line:.qty"},
        {"xline:5.qty", "xline:5.qty"},
        // The character before "line:" decides, as the interface reads formulas: a letter, a
        // decimal digit or "_" makes it part of a name; spaces of any kind do not.
        {"2*\u00a0line:5.qty", "2*\u00a0line:50.qty"},
        {"2*\u202fline:5.qty", "2*\u202fline:50.qty"},
        {"2*\u3000line:7.price", "2*\u3000line:700.price"},
        {"(\u00abline:5.qty", "(\u00abline:50.qty"},
        {"жline:5.qty", "жline:5.qty"},
        {"_line:5.qty", "_line:5.qty"},
        {"\u0663line:5.qty", "\u0663line:5.qty"},
        {"\u00b2line:5.qty", "\u00b2line:50.qty"},
        {"LINE:5.qty", "LINE:5.qty"},
        {"line:99999999999999999999.qty", "line:99999999999999999999.qty"},
        {"", ""},
    };
    // The formula goes into the failure message so the failing case can be told apart.
    for (const auto& [formula, expected] : cases)
        EXPECT_EQ(rewrite_line_references(formula, ids), expected) << formula;
}

}  // namespace
}  // namespace vornex
