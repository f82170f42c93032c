/*
 * Tests the readers that turn JSON into estimate, line, footer, catalogue item, save-payload and
 * footer-extra records. The value readers take an already parsed nlohmann::json. The text readers
 * (the `*_json` functions) parse raw text themselves and add " at line L column C" to their
 * errors. The tests show that a record can come as an object keyed by field name or as an array in
 * field order. Missing keys that have defaults are filled in, unknown keys are skipped, and a null
 * under a defaulted field is refused. Each reader returns an expected-style result whose error is
 * a message string, and the tests compare that string exactly.
 */
#include <gtest/gtest.h>

#include <functional>

#include "model/records.h"

namespace vornex {
namespace {

using nlohmann::json;

// One failing input and the exact message its reader must return.
struct ErrorCase {
    const char* input;
    const char* error;
};

// Runs each case through `read` (input parsed as a command argument) and expects its error.
template <class Read>
void expect_errors(Read read, std::initializer_list<ErrorCase> cases) {
    // Because ASSERT_FALSE returns from this helper, the first input that reads successfully also
    // skips every case after it.
    for (const auto& c : cases) {
        auto result = read(json::parse(c.input));
        ASSERT_FALSE(result) << c.input;
        EXPECT_EQ(result.error(), c.error) << c.input;
    }
}

// These are the three required estimate fields after `id`, with no leading or trailing comma, so
// builders add their own separators around them.
const char* const head =
    R"("object_name":"Дом","created_at":"2024-01-01T00:00:00Z","updated_at":"2024-01-02T00:00:00Z")";

// For example, estimate_text("") gives {"id":7,"object_name":"Дом",...,"updated_at":"..."}. Any
// `extra` goes just before the closing brace, so it must begin with a comma.
std::string estimate_text(const std::string& extra) {
    return std::string("{\"id\":7,") + head + extra + "}";
}

TEST(EstimateReader, MissingKeysTakeDefaultsAndUnknownKeysAreSkipped) {
    // `total` is not an estimate key here. Its nested null is never looked at, which shows an
    // unknown key is skipped whatever it holds.
    auto e = read_estimate_value(json::parse(estimate_text(R"(,"total":[1,{"x":null}])")));
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(e->id, 7);
    EXPECT_EQ(e->object_name, "Дом");
    EXPECT_EQ(e->mode, "simple");
    EXPECT_EQ(e->mode_mask_json, std::nullopt);
    EXPECT_EQ(e->kp_json, std::nullopt);

    // The array form fills positions in field order: id, object_name, created_at, updated_at.
    // Shorter arrays leave the trailing fields at their defaults, so the result equals the object
    // read above.
    auto by_position = read_estimate_value(
        json::parse(R"([7,"Дом","2024-01-01T00:00:00Z","2024-01-02T00:00:00Z"])"));
    ASSERT_TRUE(by_position) << by_position.error();
    EXPECT_EQ(*by_position, *e);

    // With all eight positions given, position 4 sets `mode`. A null at position 6 just leaves
    // calc_params_json empty, while the same null under `mode` fails, as the next test shows.
    auto full = read_estimate_value(json::parse(R"([7,"Дом","a","b","private","{}",null,"k"])"));
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->mode, "private");
    EXPECT_EQ(full->mode_mask_json, "{}");
    EXPECT_EQ(full->calc_params_json, std::nullopt);
    EXPECT_EQ(full->kp_json, "k");
}

// The first missing field in field order is the one named: `{"object_name":"x"}` lacks id,
// created_at and updated_at but reports `id`. An array of 3 is under the four required positions,
// yet the message quotes the full 8. The integer 2^63 is one past i64's range, so it is an
// "invalid value", not an "invalid type".
TEST(EstimateReader, Errors) {
    expect_errors(
        read_estimate_value,
        {
            {R"([7,"Дом","a"])", "invalid length 3, expected struct Estimate with 8 elements"},
            {R"([7,"Дом","a","b","simple",null,null,null,1])",
             "invalid length 9, expected fewer elements in array"},
            {R"({"object_name":"x"})", "missing field `id`"},
            {R"({"id":1,"object_name":"x","updated_at":"u"})", "missing field `created_at`"},
            {R"("x")", "invalid type: string \"x\", expected struct Estimate"},
            {"null", "invalid type: null, expected struct Estimate"},
            {"12", "invalid type: integer `12`, expected struct Estimate"},
            {"true", "invalid type: boolean `true`, expected struct Estimate"},
            {R"({"id":1.5})", "invalid type: floating point `1.5`, expected i64"},
            {R"({"id":"1"})", "invalid type: string \"1\", expected i64"},
            {R"({"id":9223372036854775808})",
             "invalid value: integer `9223372036854775808`, expected i64"},
            {R"({"id":1,"object_name":null})", "invalid type: null, expected a string"},
            {R"([1,"x","a","b",null])", "invalid type: null, expected a string"},
            {R"([1,"x","a","b","simple",5])", "invalid type: integer `5`, expected a string"},
        });
    // A null under `mode` fails although a missing `mode` has a default.
    auto null_mode = read_estimate_value(json::parse(estimate_text(R"(,"mode":null)")));
    // The failure comes from the null itself, not from a missing key, so it carries no "missing
    // field" wording.
    ASSERT_FALSE(null_mode);
    EXPECT_EQ(null_mode.error(), "invalid type: null, expected a string");
}

// These are the four keys a line object needs. Every other line field has a default.
const char* const line_min =
    R"("estimate_id":1,"sort_order":0,"line_type":"full","name":"Штукатурка")";

// Builds a one-element line array. As with estimate_text, `extra` must start with a comma.
std::string lines_text(const std::string& extra) {
    return std::string("[{") + line_min + extra + "}]";
}

// The integer 3 is accepted into the double `quantity`, and the unknown `label` is skipped. The
// unset id, unit, category and name_bold come back as nullopt, nullopt, "work" and false.
TEST(LineReader, DefaultsAndNumbers) {
    auto lines =
        read_line_value(json::parse(lines_text(R"(,"quantity":3,"unit_price":2.5,"label":"x")")));
    ASSERT_TRUE(lines) << lines.error();
    ASSERT_EQ(lines->size(), 1u);
    const EstimateLine& l = lines->front();
    EXPECT_EQ(l.id, std::nullopt);
    EXPECT_EQ(l.category, "work");
    EXPECT_FALSE(l.name_bold);
    EXPECT_EQ(l.quantity, 3.0);
    EXPECT_EQ(l.unit_price, 2.5);
    EXPECT_EQ(l.unit, std::nullopt);

    // Nine positions are the fewest an array-form line takes. Here position 8, fixed_total, is
    // 100, and category, which comes after it, keeps its default.
    auto nine = read_line_value(json::parse(R"([[null,1,2,"fixed","x",null,null,null,100]])"));
    ASSERT_TRUE(nine) << nine.error();
    EXPECT_EQ(nine->front().fixed_total, 100.0);
    EXPECT_EQ(nine->front().category, "work");

    // All 16 positions are given, which puts catalog_item_id at 9, name_bold at 10 and formula
    // last at 15.
    auto all = read_line_value(
        json::parse(R"([[5,1,2,"full","x","м",1,2,null,9,true,"material","{}","S-1",1.5,"=A1"]])"));
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ(all->front().id, 5);
    EXPECT_EQ(all->front().catalog_item_id, 9);
    EXPECT_TRUE(all->front().name_bold);
    EXPECT_EQ(all->front().formula, "=A1");

    // An empty array is a valid, empty list, not an error.
    auto empty = read_line_value(json::parse("[]"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

// The reader wants a sequence at the top. Sort_order is an i32, so 2147483648 and -2147483649, one
// past each end, are range errors. The values 1.0 and 1e2 are refused as floats even though they
// are whole numbers, and 1e2 is echoed as `100.0`. An 8-position array is under the nine-position
// minimum, although an object needs only the four keys. Dropping the leading id shifts each value
// left one place, so "full" lands in sort_order.
TEST(LineReader, Errors) {
    expect_errors(
        read_line_value,
        {
            {R"({"a":1})", "invalid type: map, expected a sequence"},
            {"null", "invalid type: null, expected a sequence"},
            {R"([{"sort_order":0,"line_type":"full","name":"x"}])", "missing field `estimate_id`"},
            {R"([{"estimate_id":1,"sort_order":2147483648,"line_type":"full","name":"x"}])",
             "invalid value: integer `2147483648`, expected i32"},
            {R"([{"estimate_id":1,"sort_order":-2147483649,"line_type":"full","name":"x"}])",
             "invalid value: integer `-2147483649`, expected i32"},
            {R"([{"estimate_id":1,"sort_order":1.0,"line_type":"full","name":"x"}])",
             "invalid type: floating point `1.0`, expected i32"},
            {R"([{"estimate_id":1,"sort_order":1e2,"line_type":"full","name":"x"}])",
             "invalid type: floating point `100.0`, expected i32"},
            {R"([[null,1,2,"full","x",null,null,null]])",
             "invalid length 8, expected struct EstimateLine with 16 elements"},
            {R"([[1,2,"full","x",null,null,null,null,null]])",
             "invalid type: string \"full\", expected i32"},
            {R"([7])", "invalid type: integer `7`, expected struct EstimateLine"},
        });
    // Null is refused under fields with a default; a good line does not save a bad one.
    for (const char* extra : {R"(,"category":null)", R"(,"name_bold":null)", R"(,"name_bold":1)",
                              R"(,"quantity":"3")"}) {
        // The first element is valid and the second carries the bad field. The whole read still
        // fails, so a bad line cannot slip through partway into a list.
        auto bad = read_line_value(
            json::parse(std::string("[{") + line_min + "}," + "{" + line_min + extra + "}]"));
        ASSERT_FALSE(bad) << extra;
        EXPECT_TRUE(bad.error().starts_with("invalid type: ")) << bad.error();
    }
    // With a single line, the exact message for a null under a boolean field is pinned.
    EXPECT_EQ(read_line_value(json::parse(lines_text(R"(,"name_bold":null)"))).error(),
              "invalid type: null, expected a boolean");
}

// This gives all seven required footer keys. markup_formula and extras_json are left out, so they
// take their defaults.
const char* const footer_obj =
    R"({"estimate_id":1,"materials":10,"delivery":20.5,"advance":0,"show_materials":true,"show_delivery":false,"show_advance":true})";

// The seven-position array equals the object read. Ten positions exceed the maximum of nine, and
// six fall under the minimum of seven while the message still quotes 9. The eighth position takes
// a string. A null `materials` is reported before the missing delivery and show_* keys, so type
// errors surface before missing-field checks.
TEST(FooterReader, ObjectArrayAndErrors) {
    auto f = read_footer_value(json::parse(footer_obj));
    ASSERT_TRUE(f) << f.error();
    EXPECT_EQ(f->materials, 10.0);
    EXPECT_EQ(f->delivery, 20.5);
    EXPECT_TRUE(f->show_materials);
    EXPECT_FALSE(f->show_delivery);
    EXPECT_EQ(f->markup_formula, std::nullopt);

    auto a = read_footer_value(json::parse(R"([1,10,20.5,0,true,false,true])"));
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(*a, *f);

    expect_errors(
        read_footer_value,
        {
            {R"([1,0,0,0,false,false,false,null,null,null])",
             "invalid length 10, expected fewer elements in array"},
            {R"([1,0,0,0,false,false])",
             "invalid length 6, expected struct EstimateFooter with 9 elements"},
            {R"({"estimate_id":1,"materials":0,"delivery":0,"advance":0,"show_materials":false,"show_delivery":false})",
             "missing field `show_advance`"},
            {R"({"estimate_id":1,"materials":null})", "invalid type: null, expected f64"},
            {R"([1,0,0,0,false,false,false,7])", "invalid type: integer `7`, expected a string"},
            {R"("footer")", "invalid type: string \"footer\", expected struct EstimateFooter"},
        });
}

// `created_at` is not a catalogue-item field, so it is skipped. Its absence from
// catalog_item_field_index confirms that.
TEST(CatalogItemReader, DefaultsErrorsAndKeyIndex) {
    auto item = read_catalog_item_value(
        json::parse(R"({"name":"Грунтовка","category":"material","created_at":"x"})"));
    ASSERT_TRUE(item) << item.error();
    EXPECT_EQ(item->line_type, "full");
    EXPECT_EQ(item->usage_count, 0);
    EXPECT_EQ(item->id, std::nullopt);

    // An array needs at least six positions (id through category), and position 4 here overrides
    // line_type.
    auto arr = read_catalog_item_value(json::parse(R"([3,"x",null,12.5,"fixed","work"])"));
    ASSERT_TRUE(arr) << arr.error();
    EXPECT_EQ(arr->id, 3);
    EXPECT_EQ(arr->default_price, 12.5);
    EXPECT_EQ(arr->line_type, "fixed");

    expect_errors(read_catalog_item_value,
                  {
                      {R"({"name":"x"})", "missing field `category`"},
                      {R"({"category":"work"})", "missing field `name`"},
                      {R"({"name":"x","category":"work","usage_count":null})",
                       "invalid type: null, expected i32"},
                      {R"({"name":"x","category":"work","line_type":null})",
                       "invalid type: null, expected a string"},
                      {R"([3,"x",null,12.5,"fixed"])",
                       "invalid length 5, expected struct CatalogItem with 10 elements"},
                      {"[]", "invalid length 0, expected struct CatalogItem with 10 elements"},
                      {"1.5", "invalid type: floating point `1.5`, expected struct CatalogItem"},
                  });

    // Maps a field name to its array position: id 0, category 5, cost_price 9. The match is
    // case-sensitive, so "Name" finds nothing, and a name outside the record gives nullopt.
    EXPECT_EQ(catalog_item_field_index("id"), 0u);
    EXPECT_EQ(catalog_item_field_index("category"), 5u);
    EXPECT_EQ(catalog_item_field_index("cost_price"), 9u);
    EXPECT_EQ(catalog_item_field_index("created_at"), std::nullopt);
    EXPECT_EQ(catalog_item_field_index("Name"), std::nullopt);
}

// The payload object holds one estimate, one line list and one footer, built from the same
// fragments as the single-record tests.
TEST(SavePayloadReader, ReadsMembersWithTheirReaders) {
    const std::string payload = std::string(R"({"estimate":)") + estimate_text("") +
                                R"(,"lines":)" + lines_text("") + R"(,"footer":)" + footer_obj +
                                "}";
    auto p = read_save_payload(json::parse(payload));
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->estimate.id, 7);
    ASSERT_EQ(p->lines.size(), 1u);
    EXPECT_EQ(p->lines[0].name, "Штукатурка");
    EXPECT_TRUE(p->footer.show_advance);

    // An error inside a member comes back as that member's reader worded it, with no path prefix,
    // as the line lacking estimate_id shows. A missing `footer` is reported even when `lines` is
    // an empty list, and the array form needs exactly three positions.
    expect_errors(
        read_save_payload,
        {
            {R"({"estimate":{"id":1,"object_name":"x","created_at":"a","updated_at":"b"},"lines":[{"sort_order":0,"line_type":"full","name":"x"}],"footer":[1,0,0,0,false,false,false]})",
             "missing field `estimate_id`"},
            {R"({"estimate":[1,"x","a","b"],"lines":[]})", "missing field `footer`"},
            {R"({"estimate":[1,"x","a","b"],"lines":{},"footer":[1,0,0,0,false,false,false]})",
             "invalid type: map, expected a sequence"},
            {R"([[1,"x","a","b"],[]])",
             "invalid length 2, expected struct SaveEstimatePayload with 3 elements"},
            {R"("p")", "invalid type: string \"p\", expected struct SaveEstimatePayload"},
        });
}

TEST(TextReaders, DuplicateKeysAndPositions) {
    // The column points at the closing quote of the repeated key. `{` is 1, the first key spans
    // 2–14, then come `:` 15, `1` 16 and `,` 17, and the second key spans 18–30.
    auto dup = read_footer_json(R"({"estimate_id":1,"estimate_id":2})");
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error(), "duplicate field `estimate_id` at line 1 column 30");

    // Unknown keys may repeat; they are skipped.
    auto unknown = read_footer_json(std::string(footer_obj).insert(1, R"("x":1,"x":[2],)"));
    // The duplicate rule covers only known fields, so the inserted `x` keys pass even though the
    // second holds an array.
    ASSERT_TRUE(unknown) << unknown.error();

    auto missing = read_footer_json("{\n  \"estimate_id\": 1\n}");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "missing field `materials` at line 3 column 1");

    auto type = read_line_json("[\n{\"estimate_id\":\"1\"}]");
    ASSERT_FALSE(type);
    EXPECT_EQ(type.error(), "invalid type: string \"1\", expected i64 at line 2 column 18");

    // Unlike the value reader's "invalid length 10" message, the text reader stops after nine
    // positions and reports the rest as trailing characters.
    auto too_long = read_footer_json("[1,0,0,0,false,false,false,null,null,null]");
    ASSERT_FALSE(too_long);
    EXPECT_TRUE(too_long.error().starts_with("trailing characters at line 1 column"))
        << too_long.error();

    // Column 7 is the closing bracket, where the short array is found to end.
    auto too_short = read_footer_json("[1,0,0]");
    ASSERT_FALSE(too_short);
    EXPECT_EQ(
        too_short.error(),
        "invalid length 3, expected struct EstimateFooter with 9 elements at line 1 column 7");

    // Swaps the 14-character `"sort_order":0` for an out-of-range value in otherwise valid line
    // text.
    auto range = read_line_json(lines_text("").replace(lines_text("").find("\"sort_order\":0"), 14,
                                                       "\"sort_order\":2147483648"));
    ASSERT_FALSE(range);
    EXPECT_TRUE(range.error().starts_with(
        "invalid value: integer `2147483648`, expected i32 at line 1 column"))
        << range.error();
}

TEST(TextReaders, NestedValuesStayUnderTheirKeys) {
    // Column 16 is the `{` that opens the map under estimate_id. The nested "x" is not mistaken
    // for a footer key, and the error comes before "materials missing".
    auto footer = read_footer_json(R"({"estimate_id":{"x":1},"materials":0})");
    ASSERT_FALSE(footer);
    EXPECT_EQ(footer.error(), "invalid type: map, expected i64 at line 1 column 16");

    const std::string payload = std::string(R"({"estimate":)") + estimate_text("") +
                                R"(,"lines":)" + lines_text("") + R"(,"footer":)" + footer_obj +
                                "}";
    // Parses once into a tree. read_save_payload_node then reads that tree against the same text
    // so that errors can carry positions, and its result must equal the value reader's.
    auto tree = parse_json_text(payload);
    ASSERT_TRUE(tree) << tree.error();
    auto from_text = read_save_payload_node(*tree, JsonSource{payload, true});
    ASSERT_TRUE(from_text) << from_text.error();
    EXPECT_EQ(*from_text, read_save_payload(json::parse(payload)).value());

    // Drops the final `}` and adds a second top-level `footer` key, which the node reader must
    // refuse as a duplicate.
    const std::string twice = payload.substr(0, payload.size() - 1) + R"(,"footer":{}})";
    tree = parse_json_text(twice);
    ASSERT_TRUE(tree) << tree.error();
    auto dup = read_save_payload_node(*tree, JsonSource{twice, true});
    ASSERT_FALSE(dup);
    EXPECT_TRUE(dup.error().starts_with("duplicate field `footer` at line 1")) << dup.error();
}

TEST(TextReaders, MalformedTextFails) {
    // The inputs cover empty text, an unclosed array, a trailing comma, text after the value, two
    // values, a number too large for a double and a raw non-ASCII byte in a string. Each must fail
    // with a non-empty message.
    for (const char* text :
         {"", "[", R"([{"estimate_id":1,}])", "[] x", "{} {}", "[1e400]", "[\"\xff\"]"}) {
        auto lines = read_line_json(text);
        ASSERT_FALSE(lines) << text;
        EXPECT_FALSE(lines.error().empty());
    }
    // Column 4 is the stray `x`.
    EXPECT_TRUE(read_line_json("[] x").error().starts_with("parse error at line 1, column 4"))
        << read_line_json("[] x").error();
    // Whitespace around the value, including newlines and tabs, is accepted.
    auto blank = read_line_json(" \n [ ] \t");
    ASSERT_TRUE(blank) << blank.error();
    EXPECT_TRUE(blank->empty());
}

TEST(TextReaders, DeepNestingIsRefusedNotACrash) {
    // This nests 100002 arrays. The error points at the 129th opening bracket, so the text reader
    // gives up there instead of descending all the way.
    const std::string deep = "[" + std::string(100000, '[') + std::string(100000, ']') + "]";
    auto lines = read_line_json(deep);
    ASSERT_FALSE(lines);
    EXPECT_EQ(lines.error(), "recursion limit exceeded at line 1 column 129");

    // As a command argument a deep value under a skipped key does no harm.
    auto value = json::parse(estimate_text(R"(,"x":)" + deep));
    auto estimate = read_estimate_value(value);
    ASSERT_TRUE(estimate) << estimate.error();
    EXPECT_EQ(estimate->id, 7);
}

TEST(TextReaders, ReadLinesLikeTheValueReader) {
    // One line carries escaped quotes, non-ASCII text, a nested JSON string and `1e3` in a double
    // field. Both readers must give equal records, with cost_price 1000.
    const std::string text =
        R"([{"id":5,"estimate_id":1,"sort_order":2,"line_type":"full","name":"Плитка \"Кафель\"","unit":"м²","quantity":3,"unit_price":0.1,"fixed_total":null,"catalog_item_id":null,"name_bold":true,"category":"material","format_json":"{\"bold\":true}","sku":null,"cost_price":1e3,"formula":null}])";
    auto from_text = read_line_json(text);
    auto from_value = read_line_value(json::parse(text));
    ASSERT_TRUE(from_text) << from_text.error();
    ASSERT_TRUE(from_value) << from_value.error();
    EXPECT_EQ(*from_text, *from_value);
    EXPECT_EQ(from_text->front().name, "Плитка \"Кафель\"");
    EXPECT_EQ(from_text->front().cost_price, 1000.0);
}

TEST(ExtrasReader, AllOrNothing) {
    // A row may be an object or an array. `id` and `label` are ignored, a missing amount is 0, and
    // a missing `enabled` is true. `[7,true]` sets both by position, and `[]` and `{}` take every
    // default.
    auto rows = read_footer_extras_json(
        R"([{"id":"a","label":"Вывоз мусора","amount":500},{"amount":5,"enabled":false},[7,true],[],{}])");
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 5u);
    EXPECT_EQ((*rows)[0], (FooterExtraRow{500, true}));
    EXPECT_EQ((*rows)[1], (FooterExtraRow{5, false}));
    EXPECT_EQ((*rows)[2], (FooterExtraRow{7, true}));
    EXPECT_EQ((*rows)[3], (FooterExtraRow{0, true}));
    EXPECT_EQ((*rows)[4], (FooterExtraRow{0, true}));

    // These rows fail: a null or string amount, a numeric `enabled`, a repeated key, a top-level
    // object, a three-position row, a bare number and text after the array. One bad row fails the
    // whole list.
    for (const char* bad : {R"([{"amount":1},{"amount":null}])", R"([{"amount":"5"}])",
                            R"([{"enabled":1}])", R"([{"amount":1,"amount":2}])", R"({"amount":1})",
                            R"([[1,true,3]])", R"([5])", R"([] [])"}) {
        EXPECT_FALSE(read_footer_extras_json(bad)) << bad;
    }
    // Column 15 is the last `l` of `null` after `[{"amount":`.
    EXPECT_EQ(read_footer_extras_json(R"([{"amount":null}])").error(),
              "invalid type: null, expected f64 at line 1 column 15");
}

}  // namespace
}  // namespace vornex
