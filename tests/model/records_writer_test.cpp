/*
 * Tests the writers that append compact JSON text to a std::string. Each record writer emits every
 * field in a fixed key order and writes empty optionals as null. Doubles keep a `.0` when whole,
 * use the shortest digits that read back exactly, and become null when not finite. The reply_*
 * functions wrap a record or list in a full reply and pass an incoming error string through
 * unchanged. Round trips through the readers and comparisons with the nlohmann library's own
 * string output tie both sides together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/json_writer.h"
#include "model/records.h"

namespace vornex {
namespace {

// The name holds a quote, a backslash and a newline to exercise escaping. Fields not set here keep
// their defaults.
EstimateLine sample_line() {
    EstimateLine l;
    l.id = 11;
    l.estimate_id = 3;
    l.sort_order = 0;
    l.line_type = "full";
    l.name = "Шпаклёвка \"Ветонит\"\\\n";
    l.unit = "м²";
    l.quantity = 3.0;
    l.unit_price = 0.1;
    return l;
}

TEST(RecordWriters, EstimateHasEveryKeyInOrder) {
    Estimate e;
    e.id = 1;
    e.object_name = "Дом";
    e.created_at = "2024-01-01T00:00:00Z";
    e.updated_at = "2024-01-02T00:00:00Z";
    std::string out;
    // Fields never set are still written: mode as its default "simple" and the three optional
    // texts as null.
    write_estimate_json(out, e);
    EXPECT_EQ(
        out,
        R"({"id":1,"object_name":"Дом","created_at":"2024-01-01T00:00:00Z","updated_at":"2024-01-02T00:00:00Z",)"
        R"("mode":"simple","mode_mask_json":null,"calc_params_json":null,"kp_json":null})");
}

TEST(RecordWriters, LinesNumbersTextsAndNulls) {
    std::string out;
    // The writer emits `"key":[...]` with no surrounding braces, so the caller supplies the
    // enclosing object and commas.
    write_lines_json(out, "rows", std::vector<EstimateLine>{sample_line()});
    EXPECT_EQ(out,
              R"("rows":[{"id":11,"estimate_id":3,"sort_order":0,"line_type":"full",)"
              R"("name":"Шпаклёвка \"Ветонит\"\\\n","unit":"м²","quantity":3.0,"unit_price":0.1,)"
              R"("fixed_total":null,"catalog_item_id":null,"name_bold":false,"category":"work",)"
              R"("format_json":null,"sku":null,"cost_price":null,"formula":null}])");

    out.clear();
    write_lines_json(out, "lines", {});
    EXPECT_EQ(out, R"("lines":[])");
}

// Each value is placed in an estimate summary's `total` to check the number format in context.
TEST(RecordWriters, NumbersKeepPointZeroAndNonFiniteIsNull) {
    struct Case {
        double value;
        const char* text;
    };
    for (const auto& c : std::initializer_list<Case>{
             {1.0, "1.0"},
             {-250.0, "-250.0"},
             {0.1 + 0.2, "0.30000000000000004"},
             {1234.5, "1234.5"},
             {274.84178, "274.84178"},  // shortest digits, not a 17-digit neighbour
             {-0.0, "-0.0"},
             {1e15, "1e+15"},
             {0.0001, "0.0001"},
             {1.5e-5, "1.5e-05"},
             {std::numeric_limits<double>::quiet_NaN(), "null"},
             {std::numeric_limits<double>::infinity(), "null"},
             {-std::numeric_limits<double>::infinity(), "null"},
         }) {
        // The positional fields are id, object_name, created_at, updated_at, total and mode.
        EstimateSummary s{5, "Офис", "a", "b", c.value, "private"};
        std::string out;
        write_estimate_summary_json(out, s);
        EXPECT_EQ(
            out, std::string(
                     R"({"id":5,"object_name":"Офис","created_at":"a","updated_at":"b","total":)") +
                     c.text + R"(,"mode":"private"})");
    }
    // Whatever notation a large or tiny value takes, it reads back as the same double.
    for (double v : {1e21, 1e-7, 123456789012345680.0, 5e-324}) {
        std::string out;
        json_write_number(out, v);
        EXPECT_EQ(nlohmann::json::parse(out).get<double>(), v) << out;
    }
}

TEST(RecordWriters, EstimateDataReplyAndSummaries) {
    EstimateData data;
    data.estimate.id = 3;
    data.estimate.object_name = "Кухня";
    data.estimate.created_at = "c";
    data.estimate.updated_at = "u";
    data.estimate.kp_json = "{\"title\":\"КП\"}";
    data.lines = {sample_line()};
    data.footer.estimate_id = 3;
    data.footer.materials = 100;
    data.footer.show_materials = true;
    data.footer.extras_json = "[]";

    // An estimate, a line list and a footer are combined into one reply object. kp_json is a text
    // and so is written escaped as a JSON string. The unset delivery and advance come out as 0.0.
    auto reply = reply_estimate_data(data);
    ASSERT_TRUE(reply);
    std::string expected_lines;
    write_lines_json(expected_lines, "lines", data.lines);
    EXPECT_EQ(
        *reply,
        R"({"estimate":{"id":3,"object_name":"Кухня","created_at":"c","updated_at":"u","mode":"simple",)"
        R"("mode_mask_json":null,"calc_params_json":null,"kp_json":"{\"title\":\"КП\"}"},)" +
            expected_lines +
            R"(,"footer":{"estimate_id":3,"materials":100.0,"delivery":0.0,"advance":0.0,)"
            R"("show_materials":true,"show_delivery":false,"show_advance":false,)"
            R"("markup_formula":null,"extras_json":"[]"}})");

    // Written and read back, the record is the same.
    auto parsed = nlohmann::json::parse(*reply);
    // Reading each part of the reply back must give records equal to the ones written.
    auto lines = read_line_value(parsed["lines"]);
    ASSERT_TRUE(lines) << lines.error();
    EXPECT_EQ(*lines, data.lines);
    EXPECT_EQ(read_footer_value(parsed["footer"]).value(), data.footer);
    EXPECT_EQ(read_estimate_value(parsed["estimate"]).value(), data.estimate);

    // Error strings pass through untouched, and an empty summary list is written as `[]`.
    EXPECT_EQ(reply_estimate_data(std::unexpected(std::string("Query returned no rows"))).error(),
              "Query returned no rows");

    EXPECT_EQ(reply_estimate_summaries(std::vector<EstimateSummary>{}).value(), "[]");
    auto two = reply_estimate_summaries(std::vector<EstimateSummary>{
        {1, "a", "c", "u", 10, "simple"}, {2, "b", "c", "u", 0.5, "custom"}});
    EXPECT_EQ(
        two.value(),
        R"([{"id":1,"object_name":"a","created_at":"c","updated_at":"u","total":10.0,"mode":"simple"},)"
        R"({"id":2,"object_name":"b","created_at":"c","updated_at":"u","total":0.5,"mode":"custom"}])");
    EXPECT_EQ(reply_estimate_summaries(std::unexpected(std::string("disk I/O error"))).error(),
              "disk I/O error");
}

// The integer price 85 is written as 85.0. The unset sku and cost_price are null, and the text
// reads back to an equal item.
TEST(RecordWriters, CatalogItem) {
    CatalogItem item;
    item.id = 4;
    item.name = "Кабель ВВГ 3×2.5";
    item.unit = "м";
    item.default_price = 85;
    item.category = "material";
    item.usage_count = 2;
    item.last_used = "2024-05-01T10:00:00Z";
    std::string out;
    write_catalog_item_json(out, item);
    EXPECT_EQ(
        out,
        R"({"id":4,"name":"Кабель ВВГ 3×2.5","unit":"м","default_price":85.0,"line_type":"full",)"
        R"("category":"material","usage_count":2,"last_used":"2024-05-01T10:00:00Z","sku":null,"cost_price":null})");
    EXPECT_EQ(read_catalog_item_value(nlohmann::json::parse(out)).value(), item);
}

TEST(RecordWriters, ControlCharactersAndBadBytes) {
    std::string out;
    json_write_string(out, std::string("a\tb\x01\"\xff", 6));
    EXPECT_EQ(out, "\"a\\tb\\u0001\\\"\xEF\xBF\xBD\"");
}

// Texts are copied straight when they need no escape; every text must come out as the JSON
// library writes it, valid UTF-8 or not.
TEST(RecordWriters, StringsAsTheLibraryWritesThem) {
    // This is the reference output: the same text stored in a library json value and serialised.
    const auto library = [](const std::string& text) { return json_text(nlohmann::json(text)); };
    const std::vector<std::string> cases = {"",
                                            "Штукатурка стен, м²",
                                            "emoji \xF0\x9F\x98\x80 and \x7F",
                                            "кавычка \" и \\",
                                            "\x1F",
                                            "\xC0\x80",
                                            "\xE0\x80\x80",
                                            "\xED\xA0\x80",
                                            "\xEF\xBF\xBF",
                                            "\xF4\x8F\xBF\xBF",
                                            "\xF4\x90\x80\x80",
                                            "\xF5\x80\x80\x80",
                                            "\x80",
                                            "\xD0",
                                            "\xE2\x82",
                                            "\xF0\x9F\x98",
                                            "a\xD0b",
                                            "\xC2\xA0"};
    // A fixed list covers empty, plain, escaped and multi-byte text plus well-formed and broken
    // byte runs.
    for (const std::string& text : cases) {
        std::string out;
        json_write_string(out, text);
        EXPECT_EQ(out, library(text)) << text;
    }
    std::uint32_t seed = 7;
    // Each call advances the seed by a fixed multiply-and-add, so every run produces the same
    // sequence of test strings.
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    // Random bytes, mostly from the ranges UTF-8 uses, so both well-formed and broken
    // sequences come up.
    const unsigned char pool[] = {'a',  ' ',  '"',  '\\', 0x01, 0x7F, 0x80, 0x8F, 0x90,
                                  0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xD0, 0xDF, 0xE0, 0xE1,
                                  0xED, 0xEF, 0xF0, 0xF3, 0xF4, 0xF5, 0xFF};
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // The top four bits give lengths from 0 to 15.
        const int length = static_cast<int>(next() >> 28);
        for (int k = 0; k < length; ++k)
            text += static_cast<char>(pool[(next() >> 8) % sizeof pool]);
        std::string out;
        json_write_string(out, text);
        // ASSERT_EQ stops at the first mismatch and reports its round, so the failing string can
        // be regenerated from the seed.
        ASSERT_EQ(out, library(text)) << round;
    }
}

}  // namespace
}  // namespace vornex
