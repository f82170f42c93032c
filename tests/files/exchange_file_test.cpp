/*
 * Tests reading and writing estimate exchange files: the gzip framing of compressed bytes, the
 * strict JSON readers with their version probe and exact error texts, the limits on rows and
 * values, and the export and import commands working against a live database. ExchangeFile builds
 * on CommandFixture, so each test starts with a fresh database and calls commands by name, getting
 * either the parsed reply or {"error": text}. file_text and row assemble file bodies by hand, so a
 * test can shape input the program itself would never write. The import tests then check how
 * foreign ids, catalogue references and formulas are remapped, and that a failed import leaves
 * nothing behind.
 */
#include "files/exchange_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>

#include "files/command_fixture.h"
#include "files/gzip.h"
#include "store/estimate_store.h"
#include "support/estimate_fixtures.h"
#include "support/peak_memory.h"
#include "support/temp_folder.h"

namespace vornex {
namespace {

using nlohmann::json;

// A file body around the given rows and metadata, as another installation might write it.
std::string file_text(
    const std::string& rows, const std::string& extra = "",
    const std::string& metadata = R"({"object_name":"Дача","created_at":"a","updated_at":"b"})") {
    // The body is version 1 with empty columns_template and a fixed footer. extra is spliced in
    // just before the closing brace, so it must start with a comma to add a top-level key. The
    // footer's materials value of 5.0 is checked again after import.
    return R"({"version":1,"metadata":)" + metadata + R"(,"columns_template":[],"rows":)" + rows +
           R"(,"footer":{"estimate_id":9,"materials":5.0,"delivery":0,"advance":0,"show_materials":true,)"
           R"("show_delivery":false,"show_advance":false})" +
           extra + "}";
}

// estimate_id 77 and sort_order 40 stand for another installation's values, which import must
// replace. name is pasted in unescaped, so it must hold no quote or backslash. more goes before
// the closing brace and must start with a comma.
std::string row(int id, const std::string& name, const std::string& more = "") {
    return "{\"id\":" + std::to_string(id) +
           R"(,"estimate_id":77,"sort_order":40,"line_type":"full","name":")" + name + "\"" + more +
           "}";
}

class ExchangeFile : public CommandFixture {
  protected:
    // The temporary stream is destroyed at the end of the full expression, so the file is flushed
    // and closed before its path is returned.
    std::filesystem::path write_file(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    }
    // The reply goes through CommandFixture::call, so a failure appears under the "error" key and
    // not as a missing value.
    json import(const std::filesystem::path& path) {
        return call("import_estimate_vrnx", {{"path", path.string()}});
    }
};

TEST_F(ExchangeFile, HeaderBytesLevelAndTrailer) {
    const std::string text = write_exchange_json(EstimateData{});
    const std::string bytes = gzip_compress(text);
    // The header bytes are constant, with no timestamp, so exporting the same text twice gives
    // identical files.
    EXPECT_EQ(bytes.substr(0, 10), std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\xFF", 10));

    // The deflate stream is zlib's at level 6, and the trailer holds the CRC-32 and length.
    std::string expected_stream(compressBound(text.size()), '\0');
    // Windowbits of -15 asks zlib for a raw deflate stream with no zlib header or checksum. Sizing
    // the output to compressBound lets a single Z_FINISH call finish the stream.
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = text.size();
    z.next_out = reinterpret_cast<Bytef*>(expected_stream.data());
    z.avail_out = expected_stream.size();
    deflate(&z, Z_FINISH);
    expected_stream.resize(z.total_out);
    deflateEnd(&z);
    // The deflate stream sits between the 10-byte header and the 8-byte trailer, hence size minus
    // 18.
    EXPECT_EQ(bytes.substr(10, bytes.size() - 18), expected_stream);
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(text.data()), text.size()));
    // Reads four bytes as little-endian, starting from the last byte. For example, bytes 01 00 00
    // 00 give 1.
    const auto le32 = [](std::string_view b) {
        std::uint32_t v = 0;
        for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(b[k]);
        return v;
    };
    EXPECT_EQ(le32(bytes.substr(bytes.size() - 8, 4)), crc);
    // The second trailer word is the uncompressed length.
    EXPECT_EQ(le32(bytes.substr(bytes.size() - 4, 4)), text.size());
    // The cap 1 << 20 is 1 MiB, far above this text.
    EXPECT_EQ(gzip_decompress(bytes, 1 << 20).value_or(""), text);
}

TEST_F(ExchangeFile, DamagedTruncatedForeignAndOversizedInput) {
    const std::string text(4096, 'x');
    const std::string good = gzip_compress(text);
    std::string bad_crc = good;
    // Offset size-6 lies in the CRC word (size-8 to size-5), so only the data check can fail.
    bad_crc[bad_crc.size() - 6] ^= 1;
    std::string bad_length = good;
    // Offset size-2 lies in the length word (size-4 to size-1), so the CRC still matches and the
    // length check is what fails.
    bad_length[bad_length.size() - 2] ^= 1;
    // Each failure gets its own text: a body that is not gzip, an empty body, truncation inside
    // the stream or inside the trailer, a bad CRC, a bad length, bytes after the member, and a
    // compression method other than deflate.
    const struct {
        std::string bytes;
        std::string error;
    } cases[] = {
        {"{\"version\":1}", "invalid gzip header"},
        {"", "invalid gzip header"},
        {good.substr(0, good.size() - 5), "unexpected end of file"},
        {good.substr(0, 12), "unexpected end of file"},
        {bad_crc, "incorrect data check"},
        {bad_length, "incorrect length check"},
        {good + "junk", "trailing bytes after the gzip member"},
        {std::string("\x1F\x8B\x07", 3) + good.substr(3), "unknown compression method"},
    };
    for (const auto& c : cases) {
        auto result = gzip_decompress(c.bytes, 1 << 20);
        ASSERT_FALSE(result) << c.error;
        EXPECT_EQ(result.error(), c.error);
    }
    // A cap one byte under the 4096-byte output is refused. The cap is shown in whole MiB, so 4095
    // bytes prints as 0.
    auto capped = gzip_decompress(good, 4095);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error(), "файл распаковывается больше чем в 0 МиБ: это не файл сметы");
    // An output exactly at the cap is accepted, so the limit is inclusive.
    EXPECT_TRUE(gzip_decompress(good, 4096));

    // Through the command: nothing is written for a file that is not one.
    EXPECT_EQ(import(write_file("plain.vrnx", file_text("[]")))["error"], "invalid gzip header");
    // A missing file gives the operating system's error text.
    EXPECT_EQ(import(dir / "missing.vrnx")["error"], "No such file or directory (os error 2)");
    // Neither failure created an estimate.
    EXPECT_EQ(count("estimates"), 0);
}

// The strict readers: the version probe first, then every record with its own texts.
TEST_F(ExchangeFile, StrictReadersAndTheVersionProbe) {
    std::string without_columns = file_text("[]");
    // Removes the 22 characters of "columns_template":[], so that only that field is missing.
    without_columns.erase(without_columns.find(R"("columns_template":[],)"), 22);
    // Metadata and footer read both as objects and as positional arrays. Version 0 and unknown
    // fields inside records are accepted. The version must be a whole number that fits in u32, and
    // duplicate keys are refused. Text after the document is caught by the JSON parser and not by
    // the record readers.
    const struct {
        std::string text;
        std::string error;  // empty: read
    } cases[] = {
        {file_text("[]"), ""},
        {file_text("[]", "", R"(["Дача","a","b",null])"), ""},
        {R"({"version":0,"metadata":{"object_name":"x","created_at":"a","updated_at":"b","customer":"Иванов"},)"
         R"("columns_template":[{"id":"q","title":"Q","kind":"k","more":1}],"rows":[],)"
         R"("footer":[1,0,0,0,false,false,false]})",
         ""},
        {R"({"version":2,"whatever":[1,2]})",
         "Файл сохранён более новой версией Vornex (формат v2, эта версия приложения поддерживает "
         "до v1). "
         "Обновите Vornex."},
        {R"({"version":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 14"},
        {R"({"version":1.5})",
         "invalid type: floating point `1.5`, expected u32 at line 1 column 15"},
        {R"({"version":4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 22"},
        {R"({"rows":[]})", "missing field `version` at line 1 column 11"},
        {"[]", "invalid length 0, expected struct VersionProbe with 1 element at line 1 column 2"},
        {"7", "invalid type: integer `7`, expected struct VersionProbe at line 1 column 1"},
        {R"({"version":1,"version":1})", "duplicate field `version` at line 1 column 22"},
        {without_columns, "missing field `columns_template` at line 1 column 228"},
        {file_text("[]", "", R"({"object_name":"x","created_at":"a"})"),
         "missing field `updated_at` at line 1 column 60"},
        {file_text("[]", "", R"(["x","a"])"),
         "invalid length 2, expected struct VrnxMetadata with 4 elements at line 1 column 33"},
        {R"({"version":1,"metadata":{"object_name":"x","created_at":"a","updated_at":"b"},"columns_template":[{"id":"a"}],"rows":[],"footer":{}})",
         "missing field `title` at line 1 column 108"},
        {R"({"version":1,"metadata":{"object_name":"x","created_at":"a","updated_at":"b"},"columns_template":7,"rows":[],"footer":{}})",
         "invalid type: integer `7`, expected a sequence at line 1 column 99"},
        {file_text(R"([{"estimate_id":1,"sort_order":1.0,"line_type":"full","name":"a"}])"),
         "invalid type: floating point `1.0`, expected i32 at line 1 column 149"},
        {file_text("[]") + " x",
         "parse error at line 1, column 252: syntax error while parsing value - invalid literal; "
         "last read: '\"show_advance\":false}} x'; expected end of input"},
    };
    for (const auto& c : cases) {
        auto file = read_exchange_file(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(file) << c.text << "\n" << file.error();
        } else {
            ASSERT_FALSE(file) << c.text;
            EXPECT_EQ(file.error(), c.error) << c.text;
        }
    }
}

// The tree of a text is bounded by its number of values, not only by the text's size; a file is
// counted before its tree is built, and may hold at most 50,000 lines and the values its lines
// need.
TEST(ExchangeFileLimits, TheTreeOfATextIsBoundedByItsValues) {
    // The text holds six values: the outer array, 1, the inner array, 2, the object and 3. Keys
    // are not counted, so a limit of 6 reads it and 5 refuses it at the end of the text.
    EXPECT_TRUE(parse_json_text("[1,[2],{\"a\":3}]", 6));
    auto refused = parse_json_text("[1,[2],{\"a\":3}]", 5);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the document holds more than 5 values at line 1 column 15");

    auto rows_of = [](std::size_t count, const std::string& one) {
        std::string rows = "[";
        for (std::size_t k = 0; k < count; ++k) rows += (k == 0 ? "" : ",") + one;
        return rows + "]";
    };
    const std::string line = row(1, "a");
    // Exactly exchange_max_rows lines are read, so the row limit is inclusive.
    auto lines = read_exchange_file(file_text(rows_of(exchange_max_rows, line)));
    ASSERT_TRUE(lines) << lines.error();
    EXPECT_EQ(lines->rows.size(), exchange_max_rows);

    const std::string too_many_rows =
        "в файле больше 50000 строк сметы: столько программа не открывает";
    const std::string too_much = "в файле больше данных, чем нужно его строкам: это не файл сметы";
    // One array of 100,001 zeros: far more values than a few lines need.
    std::string zeros = "[0";
    for (int k = 0; k < 100'000; ++k) zeros += ",0";
    zeros += "]";
    // One row over the limit is refused whether the rows are empty objects, full lines or the
    // top-level array form. Surplus values are refused wherever they sit: inside a line, under an
    // extra key, or in an array.
    const std::pair<std::string, std::string> cases[] = {
        {file_text(rows_of(exchange_max_rows + 1, "{}")), too_many_rows},
        {file_text(rows_of(exchange_max_rows + 1, line)), too_many_rows},
        // the same shape as an array of the five fields
        {"[1,{},[]," + rows_of(exchange_max_rows + 1, "0") + ",{}]", too_many_rows},
        // a few lines carrying what no line needs, under a key or a key of their own
        {file_text(rows_of(3, row(1, "a", ",\"x\":" + zeros))), too_much},
        {file_text("[]", ",\"extra\":" + zeros), too_much},
        {"[" + zeros + "]", too_much},
    };
    for (const auto& [text, error] : cases) {
        auto file = read_exchange_file(text);
        ASSERT_FALSE(file) << text.substr(0, 80);
        EXPECT_EQ(file.error(), error) << text.substr(0, 80);
    }

    // A file is refused before its tree is built: reading costs about its text.
    TempFolder folder;
    const auto path = folder / "rows.vrnx";
    std::ofstream(path, std::ios::binary)
        << gzip_compress(file_text(rows_of(4 * exchange_max_rows, line)));
    // The file holds four times the row limit. The refusal must come with under 32 MiB of growth,
    // which shows the rows are counted before any tree is built.
    const ChildText run = run_in_child_text([&] {
        auto file = read_exchange_path(path);
        return file ? std::string("read") : file.error();
    });
    EXPECT_EQ(run.text, too_many_rows);
    EXPECT_LT(run.grown_mib, 32);
}

// A reader error quotes at most 40 characters of the value it names or the text it stopped at.
TEST(ExchangeFileLimits, ErrorsQuoteShortExcerpts) {
    const std::string long_text(1u << 20, 'x');
    // The excerpt is the first 40 characters followed by an ellipsis.
    const std::string excerpt = std::string(40, 'x') + "\u2026";
    auto wrong_kind =
        read_exchange_file(file_text(R"([{"estimate_id":")" + long_text +
                                     R"(","sort_order":0,"line_type":"full","name":"a"}])"));
    ASSERT_FALSE(wrong_kind);
    EXPECT_TRUE(wrong_kind.error().starts_with("invalid type: string \"" + excerpt +
                                               "\", expected i64 at line 1 column "))
        << wrong_kind.error().substr(0, 200);
    // The 25-character prefix plus the 1,048,576 x's ends at column 1,048,601, and the parser
    // reports the next column. Its "last read" excerpt keeps 40 characters: the quote and 39 x's.
    auto unterminated = read_exchange_file(R"({"version":1,"metadata":")" + long_text);
    ASSERT_FALSE(unterminated);
    EXPECT_EQ(unterminated.error(),
              "parse error at line 1, column 1048602: syntax error while parsing value - invalid "
              "string: missing closing quote; last read: '\"" +
                  std::string(39, 'x') + "\u2026'")
        << unterminated.error().substr(0, 300);
}

TEST_F(ExchangeFile, RoundTripKeepsLinesFooterAndWorkingFormulas) {
    // The first catalogue item here, which the brick line references as id 1 below.
    sql("INSERT INTO catalog_items (name, category) VALUES ('Кирпич', 'material')");
    auto created = insert_new_estimate(db(), "Дом на Озёрной");
    ASSERT_TRUE(created);
    const auto no = std::nullopt;
    SaveEstimatePayload payload = payload_with_lines(
        *created,
        {make_line("section", "Стены", no, no, 10), make_line("full", "", no, 2, 10),
         with_format(make_line("full", "кирпич", no, 100, 10, no, "material"), R"({"bold":true})"),
         make_line("full", "Раствор", no, no, 10)});
    // Mode, kp_json and mode_mask_json are set so the test can show that import does not bring
    // them back.
    payload.estimate.mode = "private";
    payload.estimate.kp_json = R"({"title":"КП"})";
    payload.estimate.mode_mask_json = R"({"skuCost":true})";
    EstimateLine& brick = payload.lines[2];
    brick.catalog_item_id = 1;
    brick.sku = "K-1";
    brick.cost_price = 7.5;
    payload.footer.markup_formula = "works*0.1";
    payload.footer.extras_json = R"([{"id":"a","label":"Вывоз","amount":500,"enabled":true}])";
    payload.footer.advance = 1000;
    payload.footer.show_advance = true;
    auto saved = store_estimate(db(), payload);
    ASSERT_TRUE(saved) << saved.error();
    // The mortar's quantity follows the bricks by a line reference.
    payload.lines = saved->lines;
    // A second save is needed because the brick's id exists only after the first save has stored
    // it.
    payload.lines[3].formula = "line:" + std::to_string(*saved->lines[2].id) + ".qty / 50";
    saved = store_estimate(db(), payload);
    ASSERT_TRUE(saved);

    const auto path = dir / "дом.vrnx";
    // A successful export replies with JSON null.
    EXPECT_EQ(call("export_estimate_vrnx", {{"id", created->estimate.id}, {"path", path.string()}}),
              nullptr);
    EXPECT_EQ(read_whole_file(path).substr(0, 10),
              std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\xFF", 10));
    json reply = import(path);
    ASSERT_FALSE(reply.contains("error")) << reply;

    auto imported = load_estimate(db(), reply["estimate"]["id"].get<std::int64_t>());
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->estimate.object_name, "Дом на Озёрной");
    EXPECT_EQ(imported->estimate.mode, "simple");
    EXPECT_EQ(imported->estimate.kp_json, std::nullopt);
    EXPECT_EQ(imported->estimate.mode_mask_json, std::nullopt);
    ASSERT_EQ(imported->lines.size(), saved->lines.size());
    for (std::size_t k = 0; k < saved->lines.size(); ++k) {
        EstimateLine expected = saved->lines[k];
        expected.id = imported->lines[k].id;
        expected.estimate_id = imported->estimate.id;
        // After import, the reference must name the imported brick's new id, not the old one.
        if (k == 3)
            expected.formula = "line:" + std::to_string(*imported->lines[2].id) + ".qty / 50";
        EXPECT_EQ(imported->lines[k], expected) << k;
        EXPECT_NE(imported->lines[k].id, saved->lines[k].id);
    }
    EstimateFooter footer = saved->footer;
    footer.estimate_id = imported->estimate.id;
    EXPECT_EQ(imported->footer, footer);

    // A second export replaces the file.
    ASSERT_EQ(
        call("export_estimate_vrnx", {{"id", imported->estimate.id}, {"path", path.string()}}),
        nullptr);
    auto again = read_exchange_path(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->rows[3].formula, imported->lines[3].formula);
    // An unknown estimate id surfaces the database's "no rows" error.
    EXPECT_EQ(call("export_estimate_vrnx", {{"id", 999}, {"path", path.string()}})["error"],
              "Query returned no rows");
}

// Catalogue ids of another installation are kept only where they name the same item here.
TEST_F(ExchangeFile, ForeignCatalogueIdsAndRowNumbers) {
    // Items 5 and 6 exist here. The file names 5 with the same name in another case and with
    // spaces, names 6 with a different name, and names 77, which has no item here.
    sql("INSERT INTO catalog_items (id, name, category) VALUES (5, 'Кирпич', 'material'), (6, "
        "'Песок', 'material')");
    // Id 900 occurs twice. The last row uses the positional array form with a null id.
    const std::string rows =
        "[" + row(900, "  КИРПИЧ ", R"(,"catalog_item_id":5)") + "," +
        row(901, "Цемент", R"(,"catalog_item_id":6)") + "," +
        row(900, "Щебень",
            R"(,"catalog_item_id":77,"formula":"line:900.qty+line:901.qty+line:5.qty")") +
        "," + R"([null,1,2,"section","Раздел",null,null,null,null])" + "]";
    json reply = import(write_file("other.vrnx", gzip_compress(file_text(rows))));
    ASSERT_FALSE(reply.contains("error")) << reply;
    const json& lines = reply["lines"];
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0]["catalog_item_id"], 5);
    EXPECT_EQ(lines[1]["catalog_item_id"], nullptr);
    EXPECT_EQ(lines[2]["catalog_item_id"], nullptr);
    for (std::size_t k = 0; k < 4; ++k) {
        // Sort orders are renumbered from 0 in file order, ignoring the file's 40.
        EXPECT_EQ(lines[k]["sort_order"], k);
        EXPECT_EQ(lines[k]["estimate_id"], reply["estimate"]["id"]);
    }
    // The first row of a repeated id is the one its references name; an id of no row in the file
    // names no line here either.
    EXPECT_EQ(lines[2]["formula"], "line:" + lines[0]["id"].dump() +
                                       ".qty+line:" + lines[1]["id"].dump() + ".qty+line:0.qty");
    EXPECT_EQ(reply["footer"]["materials"], 5.0);
}

// The file carries no calculator values, so formulas naming them are dropped and their quantities
// kept; references follow the new ids, and one to an id the file lacks (which read 0 there) may not
// come to name the line that got that id here. The interface's tests recalculate the same lines
// (tests/fixtures/exchange_formulas.json) and find every quantity unchanged.
TEST_F(ExchangeFile, FormulasStayAsTheyComputedInTheFile) {
    // The same fixture file is recalculated by the interface's tests, so both sides compare
    // against one expected result.
    std::ifstream in(std::string(VORNEX_TEST_FIXTURES) + "/exchange_formulas.json");
    const json fixture = json::parse(in);
    json reply = import(write_file("other.vrnx", gzip_compress(file_text(fixture["rows"].dump()))));
    ASSERT_FALSE(reply.contains("error")) << reply;
    const json& lines = reply["lines"];
    ASSERT_EQ(lines.size(), fixture["imported"].size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const json& want = fixture["imported"][k];
        SCOPED_TRACE(k);
        EXPECT_EQ(lines[k]["id"], want["id"]);
        EXPECT_EQ(lines[k]["formula"], want["formula"]);
        // Quantities and prices are compared exactly, not within a tolerance.
        EXPECT_EQ(lines[k]["quantity"].get<double>(), want["quantity"].get<double>());
        EXPECT_EQ(lines[k]["unit_price"].get<double>(), want["unit_price"].get<double>());
    }
}

TEST_F(ExchangeFile, FailedImportLeavesNoEstimate) {
    // The trigger aborts every insert of a line, so the import fails after its estimate row has
    // been started.
    sql("CREATE TRIGGER no_lines BEFORE INSERT ON estimate_lines BEGIN SELECT RAISE(ABORT, 'disk "
        "is full'); END");
    json reply = import(write_file("a.vrnx", gzip_compress(file_text("[" + row(1, "a") + "]"))));
    EXPECT_EQ(reply["error"], "disk is full");
    // The estimate and its footer were rolled back together with the lines.
    EXPECT_EQ(count("estimates"), 0);
    EXPECT_EQ(count("estimate_footers"), 0);
    // Autocommit being on shows the failed import left no transaction open.
    EXPECT_TRUE(sqlite3_get_autocommit(db()));
}

}  // namespace
}  // namespace vornex
