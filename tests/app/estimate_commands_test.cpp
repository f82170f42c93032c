/*
 * Runs the estimate commands against a fresh database in a temporary folder and checks each reply
 * as parsed JSON. The fixture's `call` turns every reply into a value and puts a failed reply's
 * text under "error". It also keeps the raw reply text, so a test can parse it again with
 * `ordered_json` and check key order. The tests take one estimate through create, save, read,
 * list, duplicate and delete, and check that bad arguments and store failures come back as text.
 * They also cover the partial save that keeps lines by id, and check the row-shaped read against
 * `get_estimate` field by field.
 */
#include <gtest/gtest.h>

#include <memory>

#include "support/command_harness.h"
#include "support/temp_folder.h"

namespace vornex {
namespace {

using nlohmann::json;

// Members are built in the order they are declared, so `dir` exists before `harness` opens its
// database inside it, and `dir` is destroyed after the harness.
class EstimateCommands : public ::testing::Test {
  protected:
    // Stops every test at once, showing the harness's error, if the state could not be built.
    void SetUp() override { ASSERT_TRUE(harness.state) << harness.error; }

    // The reply parsed; a failed call gives its error text as a JSON string under "error".
    json call(std::string_view name, json args = json::object()) {
        auto reply = harness.dispatch(name, std::move(args));
        // A missing reply fails the test, but `call` still returns null so the rest of the test
        // can report its own checks.
        EXPECT_TRUE(reply.has_value()) << name;
        if (!reply) return nullptr;
        // The raw text is kept before parsing, because plain `json` stores keys sorted and so
        // loses the order they were sent in.
        last_text = reply->json;
        json value = json::parse(reply->json);
        // For example, a failed reply whose text is "X" becomes {"error":"X"}, which is why the
        // tests check `contains("error")`.
        return reply->ok ? value : json{{"error", value}};
    }

    TempFolder dir;
    // The database file lives inside the temporary folder, so each test starts with an empty
    // store.
    CommandHarness harness{dir / "kalvora.db"};
    std::string last_text;
};

// Creating an estimate gives an empty estimate; saving it gives lines in `sort_order`; then it is
// listed, copied and deleted.
TEST_F(EstimateCommands, WholeLifeOfAnEstimate) {
    json created = call("create_estimate", {{"objectName", "Квартира на Ленина"}});
    ASSERT_FALSE(created.contains("error")) << created;
    // Keys in record order.
    auto ordered = nlohmann::ordered_json::parse(last_text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : ordered.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"estimate", "lines", "footer"}));
    EXPECT_EQ(created["lines"], json::array());
    EXPECT_EQ(created["footer"]["materials"], 0.0);
    // This id is used by every later call in the test.
    const std::int64_t id = created["estimate"]["id"];

    // The lines are sent with `sort_order` 1 before 0, and each has `estimate_id` 0; the save
    // still accepts them and answers with the section first.
    json payload = {
        {"estimate", created["estimate"]},
        {"lines",
         {{{"estimate_id", 0},
           {"sort_order", 1},
           {"line_type", "full"},
           {"name", "Покраска"},
           {"unit", "м2"},
           {"quantity", 10},
           {"unit_price", 300}},
          {{"estimate_id", 0}, {"sort_order", 0}, {"line_type", "section"}, {"name", "Работы"}}}},
        {"footer", created["footer"]}};
    // This rename must show up in `list_estimates` below.
    payload["estimate"]["object_name"] = "Квартира";
    json saved = call("save_estimate", {{"payload", payload}});
    ASSERT_FALSE(saved.contains("error")) << saved;
    ASSERT_EQ(saved["lines"].size(), 2u);
    EXPECT_EQ(saved["lines"][0]["name"], "Работы");
    EXPECT_EQ(saved["lines"][1]["quantity"], 10.0);
    // Each saved line gets an integer id.
    EXPECT_TRUE(saved["lines"][1]["id"].is_number_integer());
    // A fresh read must give exactly the reply the save gave.
    EXPECT_EQ(call("get_estimate", {{"id", id}}), saved);

    json list = call("list_estimates");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["object_name"], "Квартира");
    // The total is 10 × 300 = 3000 from the only "full" line; the section line adds nothing.
    EXPECT_EQ(list[0]["total"], 3000.0);

    json copy = call("duplicate_estimate", {{"id", id}});
    ASSERT_FALSE(copy.contains("error")) << copy;
    // The copy gets " - новый объект" added to the name, and its work line's quantity drops from
    // 10 to 0.
    EXPECT_EQ(copy["estimate"]["object_name"], "Квартира - новый объект");
    EXPECT_EQ(copy["lines"][1]["quantity"], 0.0);

    // Deleting the same id a second time is not an error: both calls answer null.
    EXPECT_EQ(call("delete_estimate", {{"id", id}}), nullptr);
    EXPECT_EQ(call("delete_estimate", {{"id", id}}), nullptr);
    // The one estimate left is the copy.
    EXPECT_EQ(call("list_estimates").size(), 1u);
    // Reading a deleted id gives the store's own no-rows text.
    EXPECT_EQ(call("get_estimate", {{"id", id}}), (json{{"error", "Query returned no rows"}}));
}

TEST_F(EstimateCommands, BadArgumentsAndBodyErrorsComeBackAsText) {
    // A missing argument gives the full text "invalid args `key` for command `name`: …".
    EXPECT_EQ(call("get_estimate"), (json{{"error",
                                           "invalid args `id` for command `get_estimate`: command "
                                           "get_estimate missing required key id"}}));
    // Only the prefix is checked: `rfind(prefix, 0) == 0` tests whether the text starts with it.
    EXPECT_EQ(call("create_estimate", {{"objectName", 5}})["error"].get<std::string>().rfind(
                  "invalid args `objectName` for command `create_estimate`: ", 0),
              0u);

    json created = call("create_estimate", {{"objectName", "Дом"}});
    json line = {
        {"sort_order", 0}, {"line_type", "full"}, {"name", "Без сметы"}};  // no estimate_id
    json refused = call(
        "save_estimate",
        {{"payload",
          {{"estimate", created["estimate"]}, {"lines", {line}}, {"footer", created["footer"]}}}});
    EXPECT_EQ(refused["error"],
              "invalid args `payload` for command `save_estimate`: missing field `estimate_id`");

    json orphan = created["estimate"];
    // An estimate id with no row behind it is refused by the database's foreign key.
    orphan["id"] = 999;
    refused =
        call("save_estimate",
             {{"payload",
               {{"estimate", orphan}, {"lines", json::array()}, {"footer", created["footer"]}}}});
    EXPECT_EQ(refused, (json{{"error", "FOREIGN KEY constraint failed"}}));
    // Only the estimate made at the start is listed, so the refused saves added nothing.
    EXPECT_EQ(call("list_estimates").size(), 1u);
}

// The editor's save of changed lines: the kept lines as [id, sort_order] pairs of integers, or
// [id, sort_order, catalog_item_id or null] triples for lines the memory relinked; a kept id the
// estimate does not hold is refused with the store's own text, and nothing changes.
TEST_F(EstimateCommands, SaveOfChangesReadsKeptPairs) {
    // The estimate made here is the one whose lines the rest of the test keeps, changes and
    // relinks by id.
    json created = call("create_estimate", {{"objectName", "Дом"}});
    json line = {{"estimate_id", created["estimate"]["id"]},
                 {"sort_order", 0},
                 {"line_type", "full"},
                 {"name", "Стена"}};
    // The same line is sent twice, giving two rows that differ only in id.
    json saved = call("save_estimate", {{"payload",
                                         {{"estimate", created["estimate"]},
                                          {"lines", {line, line}},
                                          {"footer", created["footer"]}}}});
    ASSERT_EQ(saved["lines"].size(), 2u);
    // The changed line keeps its id, so the partial save updates that row.
    json changed = saved["lines"][1];
    changed["name"] = "Пол";
    json payload = {
        {"estimate", saved["estimate"]}, {"lines", {changed}}, {"footer", saved["footer"]}};
    json reply = call("save_estimate_changes",
                      {{"payload", payload}, {"kept", {{saved["lines"][0]["id"], 0}}}});
    ASSERT_FALSE(reply.contains("error")) << reply;
    ASSERT_EQ(reply["lines"].size(), 1u);
    EXPECT_EQ(reply["lines"][0]["name"], "Пол");
    EXPECT_EQ(reply["lines"][0]["id"], changed["id"]);
    // The line that was only kept is still stored, so the estimate still has both lines.
    EXPECT_EQ(call("get_estimate", {{"id", created["estimate"]["id"]}})["lines"].size(), 2u);

    // The first line linked to an item, then unlinked again; the reply holds neither.
    const json item = call("save_to_global_memory", {{"name", "Стена"}, {"unit", "шт"}});
    payload["estimate"] = reply["estimate"];
    payload["lines"] = json::array();
    for (const json& link : {item["id"], json(nullptr)}) {
        reply = call("save_estimate_changes",
                     {{"payload", payload},
                      {"kept", {{saved["lines"][0]["id"], 0, link}, {changed["id"], 1}}}});
        ASSERT_FALSE(reply.contains("error")) << reply;
        EXPECT_EQ(reply["lines"], json::array());
        EXPECT_EQ(call("get_estimate",
                       {{"id", created["estimate"]["id"]}})["lines"][0]["catalog_item_id"],
                  link);
        // The next save sends the estimate as this reply left it.
        payload["estimate"] = reply["estimate"];
    }

    // Shapes that are refused: one element, a string id, a bare number, a string link, and four
    // elements. Each is refused before the store is touched.
    for (const json& kept :
         {json{{1}}, json{{"1", 0}}, json(5), json{{1, 0, "7"}}, json{{1, 0, 7, 8}}})
        EXPECT_EQ(call("save_estimate_changes", {{"payload", payload}, {"kept", kept}})["error"]
                      .get<std::string>()
                      .rfind("invalid args `kept` for command `save_estimate_changes`: ", 0),
                  0u)
            << kept;
    payload["estimate"] = reply["estimate"];
    // Id 999 is not a line of this estimate, so the store refuses the save with its own text.
    EXPECT_EQ(call("save_estimate_changes", {{"payload", payload}, {"kept", {{999, 0}}}}),
              (json{{"error", "строки сметы в базе не совпадают с правкой"}}));
    // The line named "Пол" is unchanged, so the refused save wrote nothing.
    EXPECT_EQ(call("get_estimate", {{"id", created["estimate"]["id"]}})["lines"][1]["name"], "Пол");
}

// The rows the editor opens an estimate with hold the very values of get_estimate's lines, field
// by field in record order: integral numbers, fractions, texts to escape, nulls and booleans.
TEST_F(EstimateCommands, RowsOfAnEstimateAreItsLinesAsValues) {
    json created = call("create_estimate", {{"objectName", "Дом"}});
    ASSERT_FALSE(created.contains("error")) << created;
    // The values cover an integer, the fractions 12.5 and 1e-7, quotes and a tab and non-ASCII
    // text to escape, a boolean, JSON held in a string, a fixed-total line and a section.
    json payload = {
        {"estimate", created["estimate"]},
        {"lines",
         {{{"estimate_id", 0},
           {"sort_order", 0},
           {"line_type", "full"},
           {"name", "Кладка \"под расшивку\"\tв ½ кирпича"},
           {"unit", "м2"},
           {"quantity", 12.5},
           {"unit_price", 1e-7},
           {"name_bold", true},
           {"format_json", R"({"font":"Arial","bold":true})"},
           {"sku", "K-1"},
           {"cost_price", 300},
           {"formula", "room.area * 2"}},
          {{"estimate_id", 0},
           {"sort_order", 1},
           {"line_type", "fixed"},
           {"name", "Вывоз"},
           {"fixed_total", 15000},
           {"category", "equipment"}},
          {{"estimate_id", 0}, {"sort_order", 2}, {"line_type", "section"}, {"name", "Раздел"}}}},
        {"footer", created["footer"]}};
    ASSERT_FALSE(call("save_estimate", {{"payload", payload}}).contains("error"));
    const json id = created["estimate"]["id"];

    // Both replies are parsed again from the raw text, so the `dump` comparisons below also
    // compare key order.
    call("get_estimate", {{"id", id}});
    const auto whole = nlohmann::ordered_json::parse(last_text);
    call("get_estimate_rows", {{"id", id}});
    const auto rows = nlohmann::ordered_json::parse(last_text);
    EXPECT_EQ(rows["estimate"].dump(), whole["estimate"].dump());
    EXPECT_EQ(rows["footer"].dump(), whole["footer"].dump());
    ASSERT_EQ(rows["rows"].size(), 3u);
    // Each line is rebuilt by pairing `fields[k]` with `rows[i][k]`. For example, if field 3 is
    // "name", then row value 3 goes under "name"; equal dumps mean the same keys, order and number
    // text.
    for (std::size_t i = 0; i < 3; ++i) {
        nlohmann::ordered_json line;
        for (std::size_t k = 0; k < rows["fields"].size(); ++k)
            line[rows["fields"][k].get<std::string>()] = rows["rows"][i][k];
        EXPECT_EQ(line.dump(), whole["lines"][i].dump());
    }
    // For an unknown id, the rows command gives the same failure reply as `get_estimate`.
    EXPECT_EQ(call("get_estimate_rows", {{"id", 999}}), call("get_estimate", {{"id", 999}}));
}

}  // namespace
}  // namespace vornex
