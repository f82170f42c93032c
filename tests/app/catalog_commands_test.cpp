/*
 * Drives the catalogue commands end to end through a CommandHarness backed by a fresh SQLite file
 * in a temporary folder. Each test checks the JSON a command answers and what the catalogue holds
 * afterwards. The CatalogCommands fixture wraps dispatch in helpers that expect success or failure
 * and parse the reply, so a test reads as a sequence of commands. MemoryBatch runs the same lines
 * through save_to_global_memory one call at a time and through save_lines_to_global_memory in one
 * call, on two databases seeded alike, and requires equal answers and equal catalogues. A last
 * test checks that commands fail when no application state is registered.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "store/database.h"
#include "support/command_harness.h"
#include "support/temp_folder.h"

namespace vornex {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class CatalogCommands : public testing::Test {
  protected:
    // Every test needs a registered state with an open database; if the harness could not build
    // one, the test stops here and prints why.
    void SetUp() override { ASSERT_TRUE(harness.state) << harness.error; }

    // The reply as JSON; an error reply is the JSON string holding its text.
    std::pair<bool, json> call(std::string_view name, const json& args = json::object()) {
        // An empty optional means the table holds no command of that name; it is reported as a
        // failure and answered as {false, null}, so callers still get a value.
        auto reply = harness.dispatch(name, args);
        EXPECT_TRUE(reply) << name;
        if (!reply) return {false, nullptr};
        // Success and error replies both carry JSON text, so parsing is the same for both and only
        // the ok flag tells them apart.
        return {reply->ok, json::parse(reply->json)};
    }
    json ok(std::string_view name, const json& args = json::object()) {
        auto [success, value] = call(name, args);
        // The failure message holds the command, its arguments and the reply, so a failing step
        // shows what was sent and what came back.
        EXPECT_TRUE(success) << name << " " << args.dump() << ": " << value.dump();
        return value;
    }
    std::string error(std::string_view name, const json& args = json::object()) {
        auto [success, value] = call(name, args);
        EXPECT_FALSE(success) << name << " " << args.dump();
        // Error replies are JSON strings, so the bare text is returned; anything else is dumped,
        // which keeps the comparison failing readably.
        return value.is_string() ? value.get<std::string>() : value.dump();
    }

    std::vector<std::string> names(const json& items) {
        std::vector<std::string> out;
        // Keeps the items in reply order, so comparing the result also checks the order in which
        // the command lists them.
        for (const auto& item : items) out.push_back(item["name"]);
        return out;
    }

    // Members are initialised in declaration order: the folder must exist before the harness opens
    // its database file inside it, and host refers into harness, so it must come after.
    TempFolder dir;
    // Each test gets its own database file, so no test sees another's rows.
    CommandHarness harness{dir / "kalvora.db"};
    TestHost& host = harness.host;
};

using Names = std::vector<std::string>;
// The form last_used is written in: a four-digit year, then month, day, hours, minutes and
// seconds, with no fraction and a trailing Z.
const std::regex stamp_form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)");

TEST_F(CatalogCommands, SaveGetListAndDelete) {
    const json sent = {{"name", "Кирпич рядовой"}, {"unit", "шт"}, {"default_price", 18},
                       {"category", "material"},   {"sku", "K-1"}, {"unknown", true}};
    // Sent through dispatch_command on the host rather than the helper, so the raw reply text can
    // be compared byte for byte below; the extra unknown key does not reach the stored record.
    auto reply = dispatch_command("save_catalog_item", json{{"item", sent}}, host);
    ASSERT_TRUE(reply && reply->ok) << (reply ? reply->json : "");
    const json saved = json::parse(reply->json);
    ASSERT_TRUE(saved["id"].is_number_integer());
    const auto id = saved["id"].get<std::int64_t>();
    // Every key in record order; the defaults of line_type and usage_count filled in.
    EXPECT_EQ(
        reply->json,
        fmt::format(
            R"({{"id":{},"name":"Кирпич рядовой","unit":"шт","default_price":18.0,"line_type":"full",)"
            R"("category":"material","usage_count":0,"last_used":null,"sku":"K-1","cost_price":null}})",
            id));
    // Reading the item back gives exactly what the save answered.
    EXPECT_EQ(ok("get_catalog_item", {{"id", id}}), saved);

    ok("save_catalog_item",
       {{"item", {{"name", "Плитка керамическая"}, {"category", "material"}}}});
    // Both saved items are listed; because names() keeps the reply's order, the order is checked
    // too.
    EXPECT_EQ(names(ok("list_catalog")), (Names{"Кирпич рядовой", "Плитка керамическая"}));
    // A null query is read as no query and lists everything.
    EXPECT_EQ(ok("list_catalog", {{"query", nullptr}}), ok("list_catalog"));
    // Matching ignores case, Cyrillic letters included: КИРПИЧ finds Кирпич.
    EXPECT_EQ(names(ok("list_catalog", {{"query", "КИРПИЧ"}})), Names{"Кирпич рядовой"});
    // search_catalog also matches part of a word: ирпич lies inside Кирпич.
    EXPECT_EQ(names(ok("search_catalog", {{"query", "ирпич"}})), Names{"Кирпич рядовой"});

    // Deleting answers null; the row is then gone, so reading it answers the database's no-row
    // text.
    EXPECT_EQ(ok("delete_catalog_item", {{"id", id}}), nullptr);
    EXPECT_EQ(error("get_catalog_item", {{"id", id}}), "Query returned no rows");
}

TEST_F(CatalogCommands, ArgumentErrorsComeBeforeTheBody) {
    // A missing required key is reported with the key and the command, in the form every argument
    // error shares.
    EXPECT_EQ(error("search_catalog"),
              "invalid args `query` for command `search_catalog`: command search_catalog missing "
              "required key query");
    // A string id is refused as the wrong type; only the shared prefix is checked here.
    EXPECT_NE(error("get_catalog_item", {{"id", "1"}})
                  .find("invalid args `id` for command `get_catalog_item`"),
              std::string::npos);
    // An item without a category is refused by the record reader, so category is required when
    // saving a catalogue item.
    EXPECT_NE(error("save_catalog_item", {{"item", {{"name", "Без категории"}}}})
                  .find("invalid args `item` for command `save_catalog_item`"),
              std::string::npos);
    // None of the refused calls wrote a row, since their bodies never ran.
    EXPECT_EQ(names(ok("list_catalog")), Names{});
}

TEST_F(CatalogCommands, SaveToGlobalMemoryRemembersAndCounts) {
    // The name is stored trimmed. An item created this way starts with no unit or price, type
    // full, category work and one use, and it gets a last_used stamp.
    const json first = ok("save_to_global_memory", {{"name", "  Монтаж розеток "}});
    EXPECT_EQ(first["name"], "Монтаж розеток");
    EXPECT_EQ(first["unit"], nullptr);
    EXPECT_EQ(first["default_price"], nullptr);
    EXPECT_EQ(first["line_type"], "full");
    EXPECT_EQ(first["category"], "work");
    EXPECT_EQ(first["usage_count"], 1);
    EXPECT_TRUE(std::regex_match(first["last_used"].get<std::string>(), stamp_form))
        << first.dump();

    // `line_type` is not the argument's key: the type stays "full".
    const json again = ok("save_to_global_memory", {{"name", "монтаж РОЗЕТОК"},
                                                    {"unit", "шт"},
                                                    {"price", 350},
                                                    {"line_type", "fixed"},
                                                    {"category", nullptr},
                                                    {"updatePrice", true}});
    // The second call finds the first item although its case and blanks differ, so it counts a use
    // instead of creating an item; the stored name keeps its first spelling while updatePrice
    // writes unit and price.
    EXPECT_EQ(again["id"], first["id"]);
    EXPECT_EQ(again["name"], "Монтаж розеток");
    EXPECT_EQ(again["unit"], "шт");
    EXPECT_EQ(again["default_price"], 350.0);
    EXPECT_EQ(again["line_type"], "full");
    EXPECT_EQ(again["usage_count"], 2);

    // A name made only of blanks is empty once trimmed, so it is refused.
    EXPECT_EQ(error("save_to_global_memory", {{"name", "   "}}),
              "Invalid parameter name: empty name");
    // Neither the refusal nor the second call added an item.
    EXPECT_EQ(ok("list_catalog").size(), 1u);
}

TEST_F(CatalogCommands, SearchMemorySuggestsAtMostFive) {
    // Seven names share the prefix Кабель ВВГнг, more than the five the search returns.
    for (int i = 0; i < 7; ++i)
        ok("save_to_global_memory", {{"name", fmt::format("Кабель ВВГнг {}", i)}});
    ok("save_to_global_memory", {{"name", "Кабель-канал"}});
    // A Latin a matches none of the Cyrillic names, so the answer is an empty array.
    EXPECT_EQ(ok("search_memory", {{"query", "a"}}), json::array());
    // Eight stored names start with каб, yet only five come back.
    EXPECT_EQ(ok("search_memory", {{"query", "каб"}}).size(), 5u);
    // With two terms only Кабель-канал matches; the seven other names contain кабель but not кан.
    EXPECT_EQ(names(ok("search_memory", {{"query", "кабель кан"}})), Names{"Кабель-канал"});
    // The quote is searched as part of the term, which the tokenizer splits off.
    EXPECT_EQ(ok("search_memory", {{"query", "каб\""}}).size(), 5u);
}

TEST_F(CatalogCommands, MergeStandardCatalogAddsMissingItems) {
    // Into an empty catalogue the merge adds 141 standard items and answers that count; a second
    // merge finds them all present and adds none.
    EXPECT_EQ(ok("merge_standard_catalog_cmd"), 141);
    EXPECT_EQ(ok("merge_standard_catalog_cmd"), 0);
    const json items = ok("list_catalog", {{"query", "Составление сметы"}});
    ASSERT_EQ(items.size(), 1u);
    // Deleting one standard item lets the next merge add exactly that one back.
    EXPECT_EQ(ok("delete_catalog_item", {{"id", items[0]["id"]}}), nullptr);
    EXPECT_EQ(ok("merge_standard_catalog_cmd"), 1);
}

// Remembering a save's lines in one call must leave the catalogue and answer exactly as the
// calls one by one do. Each case runs both ways on two databases seeded alike.
struct BatchCase {
    // Label of the case, printed by PrintTo in failure output.
    const char* what;
    // Each element is the argument object of one save_to_global_memory call and, at the same time,
    // one line of the batch.
    std::vector<json> lines;
};
// GoogleTest calls this to show a parameter, so a failing case shows its label instead of raw
// bytes.
void PrintTo(const BatchCase& c, std::ostream* out) { *out << c.what; }

class MemoryBatch : public testing::TestWithParam<BatchCase> {
  protected:
    // Both databases hold the same items under the same ids; the two folded-equal names are
    // inserted lower case first, so the name index (not the lowest id) decides which is found.
    static void seed(CommandHarness& harness) {
        ASSERT_TRUE(harness.state) << harness.error;
        // Both databases start empty and run the same statement, so the three rows get the same
        // ids on each.
        ASSERT_TRUE(exec_sql(harness.state->db.get(),
                             "INSERT INTO catalog_items (name, unit, default_price, line_type, "
                             "category, usage_count) VALUES "
                             "('кирпич рядовой', 'шт', 18, 'full', 'material', 4),"
                             "('Кирпич рядовой', 'шт', 19, 'full', 'material', 7),"
                             "('Монтаж розеток', 'шт', 350, 'full', 'work', 2)"));
    }
    // The reply is parsed before its ok flag is checked, so a failing call still returns its error
    // text for the comparison.
    static json call(CommandHarness& harness, std::string_view name, const json& args) {
        auto reply = harness.dispatch(name, args);
        EXPECT_TRUE(reply) << name;
        if (!reply) return nullptr;
        json value = json::parse(reply->json);
        EXPECT_TRUE(reply->ok) << name << ": " << reply->json;
        return value;
    }
    // Everything but the stamps, which differ between the two runs by the clock alone.
    static json unstamped(json items) {
        for (auto& item : items) {
            // A stamp must be null or in stamp form; the check runs before the key is erased.
            EXPECT_TRUE(item["last_used"].is_null() ||
                        std::regex_match(item["last_used"].get<std::string>(), stamp_form));
            // Erasing the key lets two runs made at different seconds compare equal.
            item.erase("last_used");
        }
        return items;
    }

    // Holds both database files of a case.
    TempFolder dir;
};

TEST_P(MemoryBatch, AnswersAndStoresAsTheCallsOneByOne) {
    // Separate files, so the single calls and the batch never see each other's writes.
    CommandHarness single(dir / "single.db"), batch(dir / "batch.db");
    seed(single);
    seed(batch);
    json one_by_one = json::array();
    for (const json& line : GetParam().lines)
        one_by_one.push_back(call(single, "save_to_global_memory", line));
    const json together = call(batch, "save_lines_to_global_memory", {{"lines", GetParam().lines}});
    // The batch must answer one item per line, in line order, just as the single calls did.
    EXPECT_EQ(unstamped(together), unstamped(one_by_one));
    // The catalogues must match as well, use counts and updated fields included.
    EXPECT_EQ(unstamped(call(batch, "list_catalog", json::object())),
              unstamped(call(single, "list_catalog", json::object())));
}

// Cases cover an empty batch, new items of each line type, matches that ignore case and blanks
// with and without updatePrice, two stored names equal once folded, a name repeated within one
// batch (created by its first line and counted by the later ones) and keys the command does not
// read.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryBatch,
    testing::Values(
        BatchCase{"nothing to remember", {}},
        BatchCase{"new names, each kind of line",
                  {{{"name", "Кабель ВВГнг"}, {"unit", "м"}, {"price", 95.5}},
                   {{"name", "Доставка"}, {"price", 3000}, {"lineType", "fixed"}},
                   {{"name", "Аренда крана"}, {"unit", "ч"}, {"lineType", "quantity_only"}},
                   {{"name", " Шпатлёвка "}, {"category", "  equipment "}}}},
        BatchCase{"found ignoring case and blanks: a use counted, stored fields kept",
                  {{{"name", "  монтаж РОЗЕТОК "}, {"unit", "точка"}, {"price", 1}}}},
        BatchCase{"found with updatePrice: unit, price, type and category written",
                  {{{"name", "Монтаж розеток"}, {"updatePrice", true}},
                   {{"name", "монтаж розеток"},
                    {"unit", "шт"},
                    {"price", 400},
                    {"category", nullptr},
                    {"updatePrice", true}}}},
        BatchCase{"two folded-equal names stored: the one the name index meets first",
                  {{{"name", "КИРПИЧ РЯДОВОЙ"}}}},
        BatchCase{"one new item named twice in a batch: created once, then counted",
                  {{{"name", "Грунтовка глубокая"}, {"unit", "л"}, {"price", 60}},
                   {{"name", "грунтовка ГЛУБОКАЯ"}, {"price", 70}, {"updatePrice", true}},
                   {{"name", "Грунтовка глубокая "}}}},
        BatchCase{"a key the command does not read is ignored",
                  {{{"name", "Саморез"}, {"line_type", "fixed"}, {"extra", 1}}}}),
    [](const testing::TestParamInfo<BatchCase>& info) {
        // Test names use the index, because the labels hold spaces and punctuation that GoogleTest
        // does not allow in names.
        return fmt::format("case{}", info.index);
    });

TEST_F(CatalogCommands, MemoryBatchErrors) {
    // Stores one item with one use, to see whether the refused batch touches it.
    ok("save_to_global_memory", {{"name", "Кирпич"}});
    // A blank name is refused with the single command's text, and the batch writes nothing.
    EXPECT_EQ(error("save_lines_to_global_memory",
                    {{"lines", {{{"name", "Кирпич"}}, {{"name", "Новый"}}, {{"name", " \t"}}}}}),
              "Invalid parameter name: empty name");
    // The refused batch wrote nothing, although its blank line came last: Кирпич still has one use
    // and Новый was not created.
    const json items = ok("list_catalog");
    EXPECT_EQ(names(items), Names{"Кирпич"});
    EXPECT_EQ(items[0]["usage_count"], 1);

    for (const auto& [args, text] : std::vector<std::pair<json, std::string>>{
             {json::object(),
              "invalid args `lines` for command `save_lines_to_global_memory`: command "
              "save_lines_to_global_memory missing required key lines"},
             {{{"lines", {{"name", "Кирпич"}}}},
              "invalid args `lines` for command `save_lines_to_global_memory`: invalid type: "
              "object, expected an array of lines"},
             {{{"lines", {{{"unit", "шт"}}}}},
              "invalid args `lines` for command `save_lines_to_global_memory`: line 0: missing "
              "key name"},
             {{{"lines", {{{"name", "a"}}, {{"name", "b"}, {"price", "5"}}}}},
              "invalid args `lines` for command `save_lines_to_global_memory`: line 1, key "
              "price: invalid type: string \"5\", expected f64"},
             {{{"lines", {1}}},
              "invalid args `lines` for command `save_lines_to_global_memory`: line 0: invalid "
              "type: integer `1`, expected a line object"},
         })
        EXPECT_EQ(error("save_lines_to_global_memory", args), text) << args.dump();
}

// A bare TestHost has no AppState registered, so commands that need it answer an error instead of
// running.
TEST(CatalogCommandsWithoutState, AnswerTheStateError) {
    TestHost host;
    // Each of these needs state, so each answers not ok even though an argument is supplied.
    for (auto name : {"list_catalog", "search_memory", "merge_standard_catalog_cmd"}) {
        auto reply = dispatch_command(name, json{{"query", "x"}}, host);
        ASSERT_TRUE(reply) << name;
        EXPECT_FALSE(reply->ok) << name;
    }
}

}  // namespace
}  // namespace vornex
