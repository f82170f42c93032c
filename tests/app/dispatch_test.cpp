/*
 * Tests the command dispatcher: how it reads each kind of argument from a JSON object, how it
 * turns what a body returns into reply JSON, and what it answers when state is missing, the
 * payload is raw bytes, the name is unknown or a body throws. Fixture builds a CommandTable whose
 * bodies echo the arguments they received and count their runs, so each case shows both the reply
 * and whether the body was reached. Later tests build small tables of their own. The last two
 * tests check the program's real command_table, both for which commands need AppState and for
 * unknown names.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <set>
#include <stdexcept>

#include "app/command_table.h"
#include "model/records.h"
#include "support/command_harness.h"

namespace vornex {
namespace {

using nlohmann::json;

// Minimal record for arg::record, read by read_item below.
struct Item {
    std::string name;
};

// A record reader answers either the value or an error text; the dispatcher puts that text after
// its invalid-args prefix, as the save_catalog_item case shows.
std::expected<Item, std::string> read_item(const json& value) {
    if (!value.is_object() || !value.contains("name") || !value["name"].is_string())
        return std::unexpected("missing field `name`");
    return Item{value["name"].get<std::string>()};
}

// Turns an optional into its JSON value or into null, so an echo tells a given argument from an
// absent one.
json opt(const auto& value) { return value ? json(*value) : json(nullptr); }

// Commands shaped like the program's, each echoing what its body received.
struct Fixture {
    // Raised by each echo body that runs (export_text leaves it alone); an argument that is
    // refused keeps it at zero.
    int body_runs = 0;
    CommandTable table;

    // The bodies capture this, so a Fixture must stay where it was built; each test constructs its
    // own in place.
    Fixture() {
        table = {
            state_command("get_estimate", arg::integer("id"))
                .runs([this](AppState&, std::int64_t id) {
                    ++body_runs;
                    // Echoes id so that the full i64 range can be checked in the reply.
                    return json{{"id", id}};
                }),
            state_command("save_to_global_memory", arg::text("name"), arg::optional_text("unit"),
                          arg::optional_number("price"), arg::optional_text("lineType"),
                          arg::optional_text("category"), arg::optional_flag("updatePrice"))
                .runs([this](AppState&, const std::string& name,
                             const std::optional<std::string>& unit,
                             const std::optional<double>& price,
                             const std::optional<std::string>& line_type,
                             const std::optional<std::string>& category,
                             const std::optional<bool>& update_price) {
                    ++body_runs;
                    // nlohmann::json objects keep their keys sorted, so the echo prints category
                    // first, whatever order the keys are written in here.
                    return json{{"name", name},
                                {"unit", opt(unit)},
                                {"price", opt(price)},
                                {"lineType", opt(line_type)},
                                {"category", opt(category)},
                                {"updatePrice", opt(update_price)}};
                }),
            state_command("list_catalog", arg::optional_text("query"))
                .runs([this](AppState&, const std::optional<std::string>& query) {
                    ++body_runs;
                    // Echoes null both when query is absent and when it is given as null.
                    return opt(query);
                }),
            state_command("proposal_publish", arg::any_json("snapshot"),
                          arg::optional_text("token"))
                .runs([this](AppState&, const json& snapshot, const std::optional<std::string>&) {
                    ++body_runs;
                    // any_json accepts any value, null included, but the key itself must be
                    // present.
                    return json{{"snapshot", snapshot}};
                }),
            plain_command("evaluate_formula_cmd", arg::text("expr"), arg::number_map("vars"))
                .runs([this](const std::string& expr, const NumberMap& vars) {
                    ++body_runs;
                    // NumberMap values are doubles, so an integer 10 is echoed as 10.0.
                    return json{{"expr", expr}, {"vars", vars}};
                }),
            plain_command("save_catalog_item", arg::record("item", read_item))
                .runs([this](const Item& item) {
                    ++body_runs;
                    // A plain string result becomes a JSON string reply.
                    return item.name;
                }),
            state_command("list_estimates").runs([this](AppState&) {
                ++body_runs;
                // A NaN result cannot be written as JSON, so it is answered as null.
                return std::expected<double, std::string>(std::nan(""));
            }),
            state_command("delete_estimate", arg::integer("id"))
                .runs([this](AppState&, std::int64_t) { ++body_runs; }),
            plain_command("write_utf8", arg::text("path"), arg::text("text"))
                .runs([this](const std::string& path,
                             const std::string&) -> std::expected<void, std::string> {
                    ++body_runs;
                    // The body's error is answered as its text, unchanged.
                    return std::unexpected("Нет доступа: " + path);
                }),
            plain_command("export_text").runs([] { return JsonText{R"({"a":1.0})"}; }),
        };
    }

    std::optional<CommandReply> call(std::string_view name, std::string_view args, Host& host) {
        // dispatch_in gives an empty optional for a name not in the table; the arguments are
        // parsed here, so cases can be written as JSON text.
        return dispatch_in(table, name, json::parse(args), host);
    }
};

// One row of the argument table: the command, its JSON arguments, whether the reply is ok, and the
// exact reply text.
struct Case {
    const char* command;
    const char* args;
    bool ok;
    const char* reply;  // JSON text of the reply
};

// Shows the command and its arguments when a case fails.
void PrintTo(const Case& c, std::ostream* out) { *out << c.command << " " << c.args; }

class ArgumentCases : public ::testing::TestWithParam<Case> {};

TEST_P(ArgumentCases, Reply) {
    const Case& c = GetParam();
    Fixture fixture;
    // The harness registers an AppState on its host, so state commands can run and only the
    // arguments decide the outcome.
    CommandHarness harness;
    TestHost& host = harness.host;
    auto reply = fixture.call(c.command, c.args, host);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->ok, c.ok);
    // The reply is compared as text, so key order, number form (5 read as f64 becomes 5.0) and
    // escaping are all pinned down.
    EXPECT_EQ(reply->json, c.reply);
    // A failed argument never reaches the body.
    EXPECT_EQ(fixture.body_runs, c.ok ? 1 : 0);
}

// Edges: 9223372036854775808 is 2^63, one past the i64 maximum, so it is refused as an invalid
// value, while the minimum -9223372036854775808 is read. Keys match case exactly, so Id counts as
// missing. An array in place of an object lacks every key. An extra key, or line_type instead of
// lineType, is ignored. Quoted values and member names are cut to 40 characters, then an ellipsis.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, ArgumentCases,
    ::testing::Values(
        Case{
            "get_estimate", R"({})", false,
            R"("invalid args `id` for command `get_estimate`: command get_estimate missing required key id")"},
        Case{
            "get_estimate", R"({"id":3.5})", false,
            R"("invalid args `id` for command `get_estimate`: invalid type: floating point `3.5`, expected i64")"},
        Case{
            "get_estimate", R"({"id":"3"})", false,
            R"("invalid args `id` for command `get_estimate`: invalid type: string \"3\", expected i64")"},
        Case{"get_estimate", R"({"id":null})", false,
             R"("invalid args `id` for command `get_estimate`: invalid type: null, expected i64")"},
        Case{
            "get_estimate", R"({"id":9223372036854775808})", false,
            R"("invalid args `id` for command `get_estimate`: invalid value: integer `9223372036854775808`, expected i64")"},
        Case{"get_estimate", R"({"id":-9223372036854775808,"extra":1})", true,
             R"({"id":-9223372036854775808})"},
        Case{
            "get_estimate", R"({"Id":7})", false,
            R"("invalid args `id` for command `get_estimate`: command get_estimate missing required key id")"},
        Case{
            "get_estimate", R"([7])", false,
            R"("invalid args `id` for command `get_estimate`: command get_estimate missing required key id")"},
        Case{
            "save_to_global_memory", R"({"name":"Кирпич"})", true,
            R"({"category":null,"lineType":null,"name":"Кирпич","price":null,"unit":null,"updatePrice":null})"},
        Case{
            "save_to_global_memory",
            R"({"name":"Кирпич","price":null,"line_type":"fixed","unit":"шт","updatePrice":true})",
            true,
            R"({"category":null,"lineType":null,"name":"Кирпич","price":null,"unit":"шт","updatePrice":true})"},
        Case{
            "save_to_global_memory", R"({"name":"a","price":5,"category":"material"})", true,
            R"({"category":"material","lineType":null,"name":"a","price":5.0,"unit":null,"updatePrice":null})"},
        Case{
            "save_to_global_memory", R"({"name":"a","price":"5"})", false,
            R"("invalid args `price` for command `save_to_global_memory`: invalid type: string \"5\", expected f64")"},
        Case{
            "save_to_global_memory", R"({"name":"a","updatePrice":1})", false,
            R"("invalid args `updatePrice` for command `save_to_global_memory`: invalid type: integer `1`, expected a boolean")"},
        Case{
            "save_to_global_memory", R"({"name":"a","unit":5})", false,
            R"("invalid args `unit` for command `save_to_global_memory`: invalid type: integer `5`, expected a string")"},
        // Reading stops at the first bad argument, in table order.
        Case{
            "save_to_global_memory", R"({"unit":5})", false,
            R"("invalid args `name` for command `save_to_global_memory`: command save_to_global_memory missing required key name")"},
        Case{"list_catalog", R"({"query":null})", true, "null"},
        Case{"list_catalog", R"({})", true, "null"},
        Case{"list_catalog", R"({"query":"кирп"})", true, R"("кирп")"},
        Case{
            "proposal_publish", R"({})", false,
            R"("invalid args `snapshot` for command `proposal_publish`: command proposal_publish missing required key snapshot")"},
        Case{"proposal_publish", R"({"snapshot":null})", true, R"({"snapshot":null})"},
        Case{"proposal_publish", R"({"snapshot":{"b":[1,2],"a":"x"}})", true,
             R"({"snapshot":{"a":"x","b":[1,2]}})"},
        Case{"evaluate_formula_cmd", R"({"expr":"works","vars":{"works":10,"доп":2.5}})", true,
             R"({"expr":"works","vars":{"works":10.0,"доп":2.5}})"},
        Case{
            "evaluate_formula_cmd", R"({"expr":"1","vars":[1]})", false,
            R"("invalid args `vars` for command `evaluate_formula_cmd`: invalid type: array, expected an object of numbers")"},
        Case{
            "evaluate_formula_cmd", R"({"expr":"1","vars":{"works":"10"}})", false,
            R"("invalid args `vars` for command `evaluate_formula_cmd`: invalid type: string \"10\", expected f64 for member \"works\"")"},
        // Errors quote at most 40 characters of a value or a name.
        Case{
            "evaluate_formula_cmd",
            R"({"expr":"1","vars":{"abcdefghijabcdefghijabcdefghijabcdefghijabcdefghij":"0123456789012345678901234567890123456789X"}})",
            false,
            R"("invalid args `vars` for command `evaluate_formula_cmd`: invalid type: string \"0123456789012345678901234567890123456789…\", expected f64 for member \"abcdefghijabcdefghijabcdefghijabcdefghij…\"")"},
        Case{
            "evaluate_formula_cmd", R"({"expr":"1","vars":{"works":null}})", false,
            R"("invalid args `vars` for command `evaluate_formula_cmd`: invalid type: null, expected f64 for member \"works\"")"},
        Case{"save_catalog_item", R"({"item":{"name":"Щебень"}})", true, R"("Щебень")"},
        Case{"save_catalog_item", R"({"item":{}})", false,
             R"("invalid args `item` for command `save_catalog_item`: missing field `name`")"},
        // Body replies: a non-finite number is null, no result is null, a body error is its text.
        Case{"list_estimates", R"({})", true, "null"},
        Case{"delete_estimate", R"({"id":1})", true, "null"}));

TEST(Dispatch, BodyErrorIsAnsweredUnchanged) {
    Fixture fixture;
    TestHost host;
    // The body fails only after running, so the count is one, unlike the zero an argument error
    // leaves.
    auto reply = fixture.call("write_utf8", R"({"path":"/x","text":""})", host);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->json, R"("Нет доступа: /x")");
    EXPECT_EQ(fixture.body_runs, 1);
}

TEST(Dispatch, PreWrittenJsonPassesThrough) {
    Fixture fixture;
    TestHost host;
    // JsonText goes into the reply as the body wrote it, so 1.0 keeps its form.
    auto reply = fixture.call("export_text", "{}", host);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(reply->json, R"({"a":1.0})");
}

TEST(Dispatch, StateIsLookedUpBeforeArguments) {
    Fixture fixture;
    TestHost host;  // no AppState registered
    // get_estimate also lacks its id, yet the state error is answered, which shows that state is
    // looked up first.
    auto reply = fixture.call("get_estimate", "{}", host);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(
        reply->json,
        R"("application state is not registered: parameter `state` of command `get_estimate` cannot be given")");
    EXPECT_EQ(fixture.body_runs, 0);

    // Commands without state run all the same.
    reply = fixture.call("evaluate_formula_cmd", R"({"expr":"1","vars":{}})", host);
    // The command that needs no state runs on the same bare host.
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok);
}

TEST(Dispatch, RawPayloadIsRefusedForEveryArgumentKind) {
    Fixture fixture;
    CommandHarness harness;
    TestHost& host = harness.host;
    // A payload of raw bytes in place of a JSON argument object.
    std::vector<std::uint8_t> bytes{1, 2, 3};
    // list_catalog reads query, so reading fails and names the key, even though query is optional.
    auto reply = dispatch_in(fixture.table, "list_catalog", bytes, host);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(
        reply->json,
        R"("invalid args `query` for command `list_catalog`: command list_catalog received a raw byte payload, but key query must come from a JSON argument object")");
    // A command that reads no argument does not care.
    reply = dispatch_in(fixture.table, "list_estimates", bytes, host);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok);
    // Only list_estimates reached its body.
    EXPECT_EQ(fixture.body_runs, 1);
}

TEST(Dispatch, NamesMatchExactly) {
    Fixture fixture;
    CommandHarness harness;
    TestHost& host = harness.host;
    // A difference in case, a leading or trailing blank, or an empty name gives no reply at all,
    // which is the answer for an unknown command.
    for (const char* name : {"Get_estimate", "get_estimate ", " get_estimate", "GET_ESTIMATE", ""})
        EXPECT_FALSE(fixture.call(name, R"({"id":1})", host)) << name;
    EXPECT_TRUE(fixture.call("get_estimate", R"({"id":1})", host));
}

TEST(Dispatch, InvalidUtf8InErrorTextStillGivesJson) {
    // On its own, \xff is not valid UTF-8.
    CommandTable table = {plain_command("bad").runs(
        []() -> std::expected<void, std::string> { return std::unexpected("bad \xff byte"); })};
    TestHost host;
    auto reply = dispatch_in(table, "bad", json::object(), host);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    // The bad byte is replaced by U+FFFD, encoded EF BF BD, so the reply stays valid JSON.
    EXPECT_EQ(json::parse(reply->json).get<std::string>(), "bad \xef\xbf\xbd byte");
}

// An exception out of a body (memory running out on a hostile file, a library refusing a value)
// is answered as an error like any other; a transaction it was in is rolled back and the lock
// released, so the next command works on the database as it was.
TEST(Dispatch, ExceptionsLeavingABodyAreAnsweredAsErrors) {
    // The harness supplies a real database, so a rollback can be observed.
    CommandHarness harness;
    ASSERT_TRUE(harness.state) << harness.error;
    CommandTable table = {
        plain_command("alloc").runs([]() -> int { throw std::bad_alloc(); }),
        plain_command("library").runs([]() -> int {
            // A long library message, to show that the error text is shortened.
            throw std::runtime_error("type must be string, but is " + std::string(500, 'x'));
        }),
        plain_command("odd").runs([]() -> int { throw 7; }),
        state_command("write_then_fail")
            .runs([](AppState& state) -> std::expected<void, std::string> {
                // The lock is held for the whole transaction; the lock_guard releases it when the
                // exception unwinds.
                std::lock_guard lock(state.db_mutex);
                // When the body throws, in_transaction must leave no change behind; the empty
                // estimate list at the end checks this.
                return in_transaction(state.db.get(), [&]() -> std::expected<void, std::string> {
                    auto done =
                        exec_sql(state.db.get(),
                                 "INSERT INTO estimates (object_name, created_at, updated_at) "
                                 "VALUES ('x', 'a', 'a')");
                    if (!done) return done;
                    // Thrown after the insert has succeeded, so the row exists inside the
                    // transaction at the moment it fails.
                    throw std::bad_alloc();
                });
            }),
    };
    // bad_alloc gives the out-of-memory text, even inside a transaction, and other exceptions give
    // the internal-error text with their message, if they have one. The message is cut at 200
    // characters and followed by an ellipsis: the 28-character prefix plus 172 x's.
    const std::pair<const char*, std::string> cases[] = {
        {"alloc", "не хватило памяти: команда alloc не выполнена"},
        {"library", "внутренняя ошибка в команде library: type must be string, but is " +
                        std::string(172, 'x') + "\u2026"},
        {"odd", "внутренняя ошибка в команде odd"},
        {"write_then_fail", "не хватило памяти: команда write_then_fail не выполнена"},
    };
    // Each kind of exception answers not ok, with its own text.
    for (const auto& [name, error] : cases) {
        auto reply = dispatch_in(table, name, json::object(), harness.host);
        ASSERT_TRUE(reply) << name;
        EXPECT_FALSE(reply->ok) << name;
        EXPECT_EQ(json::parse(reply->json), error) << name;
    }
    std::optional<CommandReply> async;
    // The async entry point answers through the callback; async is read right after the call, so
    // this test requires the callback to have run by the time the call returns.
    ASSERT_TRUE(dispatch_in_async(table, "alloc", json::object(), harness.host,
                                  [&](CommandReply reply) { async = std::move(reply); }));
    ASSERT_TRUE(async);
    EXPECT_EQ(json::parse(async->json), "не хватило памяти: команда alloc не выполнена");

    // Autocommit being on means no transaction was left open.
    EXPECT_TRUE(sqlite3_get_autocommit(harness.state->db.get()));
    // The mutex can be taken, so the lock_guard released it.
    ASSERT_TRUE(harness.state->db_mutex.try_lock());
    harness.state->db_mutex.unlock();
    auto listed = harness.dispatch("list_estimates");
    ASSERT_TRUE(listed);
    // The inserted row was rolled back, so no estimates are listed.
    EXPECT_EQ(listed->json, "[]");
}

TEST(Dispatch, RecordArgumentsUseTheRecordReaders) {
    CommandTable table = {
        plain_command("save_estimate", arg::record("payload", read_save_payload))
            .runs([](const SaveEstimatePayload& payload) { return payload.lines.size(); }),
        plain_command("save_catalog_item", arg::record("item", read_catalog_item_value))
            .runs([](const CatalogItem& item) { return item.name; }),
    };
    TestHost host;
    // The estimate has no id, so read_save_payload refuses it, and its error follows the usual
    // prefix.
    auto reply =
        dispatch_in(table, "save_estimate", json::parse(R"({"payload":{"estimate":{}}})"), host);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->json,
              R"("invalid args `payload` for command `save_estimate`: missing field `id`")");
    // A complete item passes read_catalog_item_value, and the body sees the parsed record.
    reply = dispatch_in(table, "save_catalog_item",
                        json::parse(R"({"item":{"name":"Щебень","category":"material"}})"), host);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->ok);
    EXPECT_EQ(reply->json, R"("Щебень")");
}

// Without AppState, only the commands that need none run; every other one answers the state
// error before reading its arguments.
TEST(Dispatch, ProgramTableStateColumn) {
    // The four commands the program runs without AppState.
    const std::set<std::string> stateless{"evaluate_formula_cmd", "proposal_poll",
                                          "open_external_url", "write_utf8"};
    TestHost host;
    for (const Command& command : command_table()) {
        // takes_state must be false for exactly those four commands.
        EXPECT_EQ(command.takes_state, !stateless.contains(command.name)) << command.name;
        // With empty arguments, a state command must answer the state error before it would
        // complain about missing keys.
        auto reply = dispatch_command(command.name, json::object(), host);
        ASSERT_TRUE(reply) << command.name;
        const std::string state_error =
            "\"application state is not registered: parameter `state` of command `" + command.name +
            "` cannot be given\"";
        // The state error appears for exactly the commands that take state; the others answer
        // something else, whatever their arguments lead to.
        EXPECT_EQ(reply->json == state_error, command.takes_state)
            << command.name << ": " << reply->json;
    }
}

TEST(Dispatch, ProgramTableAnswersUnknownNamesWithNothing) {
    TestHost host;
    // An unknown name gives an empty optional, not an error reply.
    EXPECT_FALSE(dispatch_command("no_such_command", json::object(), host));
}

}  // namespace
}  // namespace vornex
