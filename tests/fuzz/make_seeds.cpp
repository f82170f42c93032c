// Writes the small starting files of each fuzz target into <folder>/<target>/.
#include <filesystem>
#include <fstream>
#include <string>

#include "files/exchange_file.h"
#include "support/xlsx_fixtures.h"

namespace fs = std::filesystem;
using namespace vornex;

namespace {

// Creates the parent folders first, so each seed can go into a target folder that does not exist
// yet. It writes in binary mode, so CR, LF and BOM bytes in the CSV seeds reach the file as they
// stand.
void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Builds one estimate with two lines and a footer. The exchange seeds use it twice: once as the
// encoded file and once as its JSON text. The estimate's id 7 is repeated as each line's
// estimate_id and as the footer's first value.
EstimateData sample_estimate() {
    EstimateData data;
    // Brace initialisation is positional, so these values must stay in the declaration order of
    // the estimate record's fields.
    data.estimate = {7,         "Дом", "2026-01-01T00:00:00Z", "2026-01-02T00:00:00Z",
                     "private", "{}",  std::nullopt,           "{}"};
    EstimateLine wall;
    wall.id = 11;
    wall.estimate_id = 7;
    wall.line_type = "full";
    wall.name = "Кладка";
    wall.unit = "м3";
    wall.quantity = 2;
    wall.unit_price = 1500;
    // Copying wall keeps estimate_id 7, type "full", unit, quantity 2 and price 1500. Only the id,
    // order, name, formula, catalogue link and format are changed. The formula names "line:11",
    // which is wall's id, so the sample carries a reference from one line to another.
    EstimateLine mortar = wall;
    mortar.id = 12;
    mortar.sort_order = 1;
    mortar.name = "Раствор";
    mortar.formula = "line:11.qty / 4";
    mortar.catalog_item_id = 3;
    mortar.format_json = R"({"bold":true})";
    data.lines = {wall, mortar};
    // Positional like the estimate above. The last text is the extras list stored as JSON text,
    // with one entry whose amount is 5.
    data.footer = {
        7, 10, 0, 500, true, false, true, "works*0.1", R"([{"id":"a","label":"x","amount":5}])"};
    return data;
}

}  // namespace

// The output root comes from the first argument, or "seeds" when none is given. put makes its own
// folders, but write_xlsx and write_zip are handed paths under root/workbook, so that folder is
// created before them.
int main(int argc, char** argv) {
    const fs::path root = argc > 1 ? argv[1] : "seeds";
    fs::create_directories(root / "workbook");
    // Rows are lists of cells, and std::monostate leaves a cell empty. The line row's formula
    // =D3*$E$3 carries the cached result 3000, which is quantity 2.0 times price 1500.0. The total
    // row's SUM carries the 10 from the materials row above it.
    write_xlsx(root / "workbook/estimate.xlsx",
               {{std::monostate{}, std::string("Дом")},
                {std::string("№"), std::string("Наименование работ"), std::string("Ед.изм.")},
                {1.0, std::string("Кладка"), std::string("м3"), 2.0, 1500.0,
                 SheetFormula{"=D3*$E$3", 3000}},
                {std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{},
                 std::string("Материалы"), 10.0},
                {std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{},
                 std::string("Общий итог"), SheetFormula{"=SUM(F4:F4)", 10}}});
    // A catalogue-style sheet: a header row of article, name and price over one item row.
    write_xlsx(root / "workbook/header.xlsx",
               {{std::string("Артикул"), std::string("Наименование"), std::string("Цена")},
                {std::string("K-1"), std::string("Кирпич"), 18.5}},
               2, 1);
    // Stored, not deflated: the mutations then reach the XML itself.
    auto stored = [](std::vector<ZipEntry> entries) {
        // The lambda takes the entries by value and returns the changed copy. A vector passed to
        // it, such as other_producer below, therefore keeps its own flags.
        for (ZipEntry& entry : entries) entry.stored = true;
        return entries;
    };
    // Covers each cell kind in one row: inline text, a shared-string index, a numeric value with
    // style 1, a boolean and an error. Style 1 points through cellXfs to custom format 164, a date
    // format, so 45000.5 is read as a date.
    write_zip(
        root / "workbook/inline.xlsx",
        stored(single_sheet_workbook(
            "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Наименование</t></is></c>"
            "<c r=\"B1\" t=\"s\"><v>0</v></c></row>"
            "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>Песок</t></is></c>"
            "<c r=\"B2\" s=\"1\"><v>45000.5</v></c><c r=\"C2\" t=\"b\"><v>1</v></c>"
            "<c r=\"D2\" t=\"e\"><v>#DIV/0!</v></c></row>",
            "<si><t>Цена</t></si>",
            "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"dd.mm.yyyy\"/></numFmts>"
            "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs>")));
    // Shapes that claim more than they hold: a title in the last column over a value far down,
    // many empty shared strings of which a cell names the last, many empty rows.
    const std::string name_cell =
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Наименование</t></is></c>";
    // XFD is the last column a sheet can have. The row number 200000 lies far below the title row,
    // so any grid sized from these references grows very large.
    write_zip(root / "workbook/far-columns.xlsx",
              single_sheet_workbook(name_cell +
                                    "<c r=\"XFD1\" t=\"inlineStr\"><is><t>Цена</t></is></c></row>"
                                    "<row r=\"200000\"><c r=\"A200000\"><v>1</v></c></row>"));
    // Index 299999 is the last of the 300000 empty strings, which are numbered from 0.
    std::string strings;
    for (int i = 0; i < 300'000; ++i) strings += "<si><t/></si>";
    write_zip(
        root / "workbook/shared-string-bomb.xlsx",
        single_sheet_workbook(
            name_cell + "</row><row r=\"2\"><c r=\"A2\" t=\"s\"><v>299999</v></c></row>", strings));
    // Every one of the 300000 rows repeats the same number, r="2".
    std::string rows = name_cell + "</row>";
    for (int i = 0; i < 300'000; ++i) rows += "<row r=\"2\"/>";
    write_zip(root / "workbook/row-bomb.xlsx", single_sheet_workbook(rows));
    // Other producers: an empty shared-string value, and entry names with "\" as separator.
    auto other_producer = single_sheet_workbook(
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"B2\" t=\"s\"><v/></c></row>",
        "<si><t>Наименование</t></si><si><t>Кирпич</t></si>");
    // Written first with "/" separators. The loop below then turns every "/" in each entry name
    // into "\" and writes the same workbook a second time.
    write_zip(root / "workbook/empty-shared-value.xlsx", stored(other_producer));
    for (ZipEntry& entry : other_producer) {
        for (char& c : entry.name) {
            if (c == '/') c = '\\';
        }
    }
    write_zip(root / "workbook/backslashes.xlsx", stored(other_producer));
    // Files made to hurt, in forms small enough to mutate: one shared string named by many cells,
    // texts at and past what a cell holds, a sheet list all naming the last relationship, runs of
    // empty elements in the workbook, its relationships and its styles, values quoted by errors,
    // and texts that hold "_xHHHH_" as they stand.
    auto repeat = [](std::string_view piece, std::size_t count) {
        // Joins count copies of piece. Used for inputs too long to write out by hand.
        std::string out;
        for (std::size_t k = 0; k < count; ++k) out += piece;
        return out;
    };
    {
        std::string cells = name_cell + "</row>";
        // Rows 2 to 999, that is 998 cells, each naming shared string 0, a 20-character text. A
        // reader that copies the text per cell repeats it 998 times.
        for (int r = 2; r < 1000; ++r)
            cells += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) +
                     "\" t=\"s\"><v>0</v></c></row>";
        write_zip(
            root / "workbook/per-cell-text.xlsx",
            stored(single_sheet_workbook(cells, "<si><t>" + std::string(20, 'x') + "</t></si>")));
        // 32768 characters is one more than the 32767 a cell can hold. The first shared string has
        // 32767 "Ж", each two bytes in UTF-8. The second has 32767 "_x0416_" escapes of 7
        // characters each.
        write_zip(root / "workbook/long-cells.xlsx",
                  single_sheet_workbook(
                      name_cell + "</row><row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>" +
                          std::string(32768, 'x') +
                          "</t></is></c><c r=\"B2\" t=\"s\"><v>0</v></c>"
                          "<c r=\"C2\" t=\"s\"><v>1</v></c></row>",
                      "<si><t>" + repeat("Ж", 32767) + "</t></si><si><t>" +
                          repeat("_x0416_", 32767) + "</t></si>"));
        auto sheets = single_sheet_workbook(name_cell + "</row>");
        std::string list, rels;
        for (int k = 0; k < 1000; ++k) {
            list += "<sheet name=\"S" + std::to_string(k) + "\" sheetId=\"" +
                    std::to_string(k + 1) + "\" r:id=\"rId1999\"/>";
            rels += "<Relationship Id=\"rId" + std::to_string(k + 1000) +
                    "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                    "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
        }
        // Replaces entry 1 with a workbook of 1000 sheets that all name rId1999. The loop adds
        // relationships rId1000 to rId1999, so only the last one added (k = 999) matches.
        sheets[1].data = std::string("<workbook xmlns=\"") + spreadsheet_ns + "\" xmlns:r=\"" +
                         relationships_ns + "\"><sheets>" + list + "</sheets></workbook>";
        // Inserts the new relationships just before the closing tag, so entry 2 stays well-formed
        // XML.
        const std::size_t end = sheets[2].data.rfind("</Relationships>");
        sheets[2].data.insert(end, rels);
        write_zip(root / "workbook/sheets-naming-the-last.xlsx", sheets);
        const std::string empties = repeat("<x/>", 10000);
        const char* parts[] = {"rels", "workbook", "workbook-rels", "styles"};
        // The names in parts assume entries 0 to 2 are the package relationships, the workbook and
        // its relationships, with the styles last. For that reason, part 3 picks the last entry
        // rather than index 3.
        for (std::size_t part = 0; part < 4; ++part) {
            auto entries = single_sheet_workbook(
                name_cell + "</row>", "", "<cellXfs count=\"1\"><xf numFmtId=\"14\"/></cellXfs>");
            ZipEntry& entry = entries[part == 3 ? entries.size() - 1 : part];
            // Finds the end of the XML declaration, then the root element's "<", then its ">". The
            // 10000 empty elements become the root's first children. If there is no "?>", npos + 1
            // wraps to 0 and the search starts at the beginning.
            const std::size_t at =
                entry.data.find('>', entry.data.find("<", entry.data.find("?>") + 1));
            entry.data.insert(at + 1, empties);
            write_zip(root / (std::string("workbook/empty-elements-") + parts[part] + ".xlsx"),
                      stored(entries));
        }
        // A value written with a decimal comma and followed by 2000 digits, next to a type
        // attribute 2000 characters long.
        write_zip(root / "workbook/quoted-values.xlsx",
                  stored(single_sheet_workbook("<row r=\"1\"><c r=\"A1\"><v>1,5" +
                                               std::string(2000, '7') + "</v></c><c r=\"B1\" t=\"" +
                                               std::string(2000, 't') + "\"><v>1</v></c></row>")));
        // One escape preceded by "_x005F_" and one bare escape side by side, so the reader must
        // treat them differently.
        write_zip(root / "workbook/escapes.xlsx",
                  stored(single_sheet_workbook(name_cell + "</row><row r=\"2\"><c r=\"A2\" "
                                                           "t=\"inlineStr\"><is><t>_x005F_x0041_ "
                                                           "_x0041_</t></is></c></row>")));
    }
    // workbook_xml seeds are cut at "\n--\n": sheet rows first, then shared strings, then styles.
    // These 1000 rows have no r attribute, and each holds two cells naming string 1, a
    // 40-character text.
    put(root / "workbook_xml/per-cell-text.txt",
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>" +
            repeat("<row><c t=\"s\"><v>1</v></c><c t=\"s\"><v>1</v></c></row>", 1000) +
            "\n--\n<si><t>Наименование</t></si><si><t>" + std::string(40, 'x') + "</t></si>");
    put(root / "workbook_xml/long-cell.txt",
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>name</t></is></c></row><row "
        "r=\"2\"><c t=\"inlineStr\"><is><t>" +
            std::string(32767, 'x') + "</t></is></c><c t=\"s\"><v>0</v></c></row>\n--\n<si><t>" +
            repeat("Ж", 16000) + "</t></si>");
    // The two separators with nothing between them leave the shared strings empty. The styles
    // begin with 10000 empty elements before cellXfs, where style 1 is the built-in format 14.
    put(root / "workbook_xml/empty-styles.txt",
        "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45000</v></c></row>\n--\n\n--\n" +
            repeat("<x/>", 10000) +
            "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>");
    // Fields of 32768 characters: a value in one file and a column title in the other.
    put(root / "csv/long-field.csv", "Наименование;Цена\nКирпич;" + std::string(32768, 'x') + "\n");
    put(root / "csv/long-title.csv", std::string(32768, 'x') + ";Наименование\nКирпич\n");
    // Row 1048576 is the last row a sheet can have. Together with XFD1, the claimed area is the
    // whole sheet, though the file holds only four cells.
    put(root / "workbook_xml/far-columns.txt",
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"XFD1\" t=\"s\"><v>1</v></c></row>"
        "<row r=\"1048576\"><c r=\"A1048576\" t=\"s\"><v/></c><c r=\"B1048576\" "
        "t=\"s\"><v>2</v></c></row>"
        "\n--\n<si><t>Наименование</t></si><si><t>Цена</t></si><si><t>Кирпич</t></si>");
    // String 0 is the title, and the loop below adds 3000 empty strings at indexes 1 to 3000. A2
    // therefore names the last of them.
    std::string small_strings =
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row><row "
        "r=\"2\"><c r=\"A2\" t=\"s\"><v>3000</v></c></row>\n--\n"
        "<si><t>Наименование</t></si>";
    for (int i = 0; i < 3000; ++i) small_strings += "<si><t/></si>";
    put(root / "workbook_xml/shared-string-bomb.txt", small_strings);
    std::string small_rows =
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>name</t></is></c></row>";
    for (int i = 0; i < 3000; ++i) small_rows += "<row/>";
    put(root / "workbook_xml/row-bomb.txt", small_rows);
    // One line with no newline. Split at ";", it gives 60001 empty fields.
    put(root / "csv/semicolons.csv", std::string(60'000, ';'));
    put(root / "csv/export-titles.csv",
        "Наименование;Ед.изм.;Цена;Тип;Категория\nВывоз;;7000;Фикс. сумма;Работа\n");
    // Shared string 1 is rich text in two runs, "Пе" and "сок " with preserved space. The row also
    // holds a cached string formula, a value of 1E+300 in the last column, and an elapsed-time
    // format on style 1.
    put(root / "workbook_xml/cells.txt",
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" "
        "t=\"inlineStr\"><is><t>Цена</t></is></c></row>"
        "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>1</v></c><c r=\"B3\" s=\"1\"><v>45000.5</v></c>"
        "<c r=\"C3\" t=\"str\"><f>A3&amp;\"x\"</f><v>Песокx</v></c><c "
        "r=\"XFD3\"><v>1E+300</v></c></row>"
        "\n--\n<si><t>Наименование</t></si><si><r><t>Пе</t></r><r><t xml:space=\"preserve\">сок "
        "</t></r></si>"
        "\n--\n<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"[h]:mm\"/></numFmts>"
        "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs>");
    // Covers a decimal comma, a quoted field with doubled quotes, an empty first field, CRLF, and
    // a blank line at the end.
    put(root / "csv/semicolon.csv",
        "Артикул;Наименование;Ед;Цена;Закуп\nK-1;Кирпич;шт;18,5;12\n;\"Песок "
        "\"\"речной\"\"\";м3;900;\r\n\n");
    // Starts with the UTF-8 byte order mark EF BB BF, and mixes CRLF with LF.
    put(root / "csv/comma.csv", "\xEF\xBB\xBFname,unit,price\r\nЦемент,мешок,450\n");
    // Both exchange seeds come from the same sample, one as the encoded file and one as its JSON
    // text. The exchange target reads every input both ways.
    const std::string text = write_exchange_json(sample_estimate());
    put(root / "exchange/estimate.vrnx", encode_exchange_file(sample_estimate()));
    put(root / "exchange/estimate.json", text);
    put(root / "exchange/future.json", R"({"version":2})");
    // One line given as an object with named fields and one given as a positional array, so both
    // shapes are exercised.
    put(root / "records/lines.json",
        R"([{"id":1,"estimate_id":2,"sort_order":0,"line_type":"full","name":"a","quantity":3},)"
        R"([null,2,1,"fixed","b",null,null,null,100.5,null,true,"material"]])");
    put(root / "records/footer.json",
        R"({"estimate_id":1,"materials":1,"delivery":2,"advance":3,"show_materials":true,)"
        R"("show_delivery":false,"show_advance":true,"markup_formula":"works*2"})");
    put(root / "records/extras.json", R"([{"amount":5},[7,true],{"enabled":false,"label":"x"}])");
    // The footer is given as a positional array and not as an object.
    put(root / "records/payload.json",
        R"({"estimate":{"id":1,"object_name":"x","created_at":"a","updated_at":"b"},"lines":[],)"
        R"("footer":[1,0,0,0,false,false,false]})");
    // Deep nesting in every stored JSON text and service answer: past the readers' limit, and
    // just within it.
    auto nested = [](std::size_t depth, const std::string& inner) {
        // Wraps inner in depth opening and closing brackets, so the result is always balanced.
        return std::string(depth, '[') + inner + std::string(depth, ']');
    };
    put(root / "stored_json/extras.json",
        R"([{"id":"a","label":"Вывоз","amount":1500,"enabled":true},{"amount":5}])");
    put(root / "stored_json/format.json", R"({"font":"Georgia","bold":true,"size":12})");
    put(root / "stored_json/deep.json", nested(100000, ""));
    put(root / "stored_json/at_limit.json", nested(128, "{\"amount\":1}"));
    put(root / "stored_json/deep_object.json", "{\"font\":" + nested(5000, "") + "}");
    put(root / "records/deep_extras.json", nested(100000, ""));
    // The deep brackets sit inside the extras_json string. The outer parse sees only a long
    // string, and the depth is reached only when that string is parsed as JSON in turn.
    put(root / "exchange/deep_extras.json",
        R"({"version":1,"metadata":{"object_name":"x","created_at":"a","updated_at":"b"},)"
        R"("columns_template":[],"rows":[],"footer":{"estimate_id":1,"materials":0,)"
        R"("delivery":0,"advance":0,"show_materials":false,"show_delivery":false,)"
        R"("show_advance":false,"markup_formula":null,"extras_json":")" +
            nested(100000, "") + R"("}})");
    // 5001 zeros in all: the first one plus 5000 more.
    std::string many_zeros = "[0";
    for (int k = 0; k < 5000; ++k) many_zeros += ",0";
    many_zeros += "]";
    put(root / "exchange/values-past-the-rows.json",
        R"({"version":1,"metadata":{"object_name":"x","created_at":"a","updated_at":"b"},)"
        R"("columns_template":[],"rows":[{"estimate_id":1,"sort_order":0,"line_type":"full",)"
        R"("name":"a","x":)" +
            many_zeros +
            R"(}],"footer":{"estimate_id":1,"materials":0,)"
            R"("delivery":0,"advance":0,"show_materials":false,"show_delivery":false,)"
            R"("show_advance":false}})");
    // The input ends inside the object_name string, with no closing quote or braces.
    put(root / "exchange/long-string.json",
        R"({"version":1,"metadata":{"object_name":")" + std::string(20000, 'x'));
    put(root / "exchange/no-break-space-reference.json",
        R"({"version":1,"metadata":{"object_name":"x","created_at":"a","updated_at":"b"},)"
        R"("columns_template":[],"rows":[{"id":5,"estimate_id":1,"sort_order":0,"line_type":"full",)"
        R"("name":"a","quantity":2},{"id":6,"estimate_id":1,"sort_order":1,"line_type":"full",)"
        R"("name":"b","formula":"2 *\u00a0line:5.qty + 1\u202fline:5.price"}],"footer":{"estimate_id":1,)"
        R"("materials":0,"delivery":0,"advance":0,"show_materials":false,"show_delivery":false,)"
        R"("show_advance":false}})");
    // The comments list ends up with 20001 empty objects: the first plus 20000 more.
    std::string objects_list = R"({"ok":true,"token":"abc","comments":[{})";
    for (int k = 0; k < 20000; ++k) objects_list += ",{}";
    put(root / "service_answer/many-values.json", objects_list + "]}");
    // The token holds a space, a percent escape and an escaped NUL character.
    put(root / "service_answer/odd-token.json", R"({"ok":true,"token":"a b%2e\u0000"})");
    put(root / "service_answer/publish.json", R"({"ok":true,"token":"abc","reason":null})");
    put(root / "service_answer/poll.json",
        R"({"comments":[{"text":"Хорошо","at":"2026-01-01"}],"decision":"approved",)"
        R"("snapshot":{"title":"КП","lines":[]},"reason":"нет"})");
    put(root / "service_answer/deep.json", "{\"comments\":" + nested(50000, "") + "}");
    std::string objects;
    // Opens 20000 objects, each through a "decision" key, with 1 as the innermost value. The 20000
    // closing braces then balance them.
    for (int k = 0; k < 20000; ++k) objects += "{\"decision\":";
    put(root / "service_answer/deep_objects.json", objects + "1" + std::string(20000, '}'));
    return 0;
}
