// Workbooks built inside tests: zip archives assembled from XML texts (for exact control of
// the parts) and a spreadsheet written through libxlsxwriter (as a user's program would).
#pragma once

#include <xlsxwriter.h>
#include <zip.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace vornex {

struct ZipEntry {
    std::string name;
    std::string data;
    bool stored = false;  // written uncompressed, so a test can damage its bytes in place
};

inline void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (zip == nullptr) throw std::runtime_error("zip_open failed");
    for (const ZipEntry& entry : entries) {
        zip_source_t* source = zip_source_buffer(zip, entry.data.data(), entry.data.size(), 0);
        zip_int64_t index = zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) throw std::runtime_error("zip_file_add failed");
        if (entry.stored)
            zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(zip) != 0) throw std::runtime_error("zip_close failed");
}

inline constexpr const char* spreadsheet_ns =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* relationships_ns =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The package around one worksheet "xl/worksheets/sheet1.xml" holding `sheet_data` (the
// inside of <sheetData>); shared strings and styles are added when given.
inline std::vector<ZipEntry> single_sheet_workbook(const std::string& sheet_data,
                                                   const std::string& shared_strings = "",
                                                   const std::string& styles = "") {
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::string workbook_rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
        rel + "worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    if (!shared_strings.empty())
        workbook_rels += "<Relationship Id=\"rId2\" Type=\"" + rel +
                         "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    if (!styles.empty())
        workbook_rels +=
            "<Relationship Id=\"rId3\" Type=\"" + rel + "styles\" Target=\"styles.xml\"/>";
    workbook_rels += "</Relationships>";

    std::vector<ZipEntry> entries = {
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             rel +
             "officeDocument\" Target=\"xl/workbook.xml\"/>"
             "</Relationships>"},
        {"xl/workbook.xml",
         std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"") +
             spreadsheet_ns + "\" xmlns:r=\"" + relationships_ns +
             "\"><sheets><sheet name=\"Лист1\" sheetId=\"1\" r:id=\"rId1\"/>"
             "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", workbook_rels},
        {"xl/worksheets/sheet1.xml",
         std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
                     "xmlns=\"") +
             spreadsheet_ns + "\"><sheetData>" + sheet_data + "</sheetData></worksheet>"},
    };
    if (!shared_strings.empty())
        entries.push_back({"xl/sharedStrings.xml", std::string("<sst xmlns=\"") + spreadsheet_ns +
                                                       "\">" + shared_strings + "</sst>"});
    if (!styles.empty())
        entries.push_back({"xl/styles.xml", std::string("<styleSheet xmlns=\"") + spreadsheet_ns +
                                                "\">" + styles + "</styleSheet>"});
    return entries;
}

// A formula cell with the result a spreadsheet program would have cached for it.
struct SheetFormula {
    std::string formula;  // "=D3*$E$3"
    double result = 0;
};

// One value of a generated sheet: nothing, a text, a number or a formula.
using SheetValue = std::variant<std::monostate, std::string, double, SheetFormula>;
using SheetRows = std::vector<std::vector<SheetValue>>;

// Writes `rows` into the first sheet with libxlsxwriter, the first value at (first_row,
// first_column), both counted from 0.
inline void write_xlsx(const std::filesystem::path& path, const SheetRows& rows,
                       lxw_row_t first_row = 0, lxw_col_t first_column = 0) {
    lxw_workbook* workbook = workbook_new(path.c_str());
    if (workbook == nullptr) throw std::runtime_error("workbook_new failed");
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            lxw_row_t row = first_row + static_cast<lxw_row_t>(r);
            lxw_col_t column = first_column + static_cast<lxw_col_t>(c);
            if (const auto* text = std::get_if<std::string>(&rows[r][c]))
                worksheet_write_string(sheet, row, column, text->c_str(), nullptr);
            else if (const auto* number = std::get_if<double>(&rows[r][c]))
                worksheet_write_number(sheet, row, column, *number, nullptr);
            else if (const auto* formula = std::get_if<SheetFormula>(&rows[r][c]))
                worksheet_write_formula_num(sheet, row, column, formula->formula.c_str(), nullptr,
                                            formula->result);
        }
    }
    if (workbook_close(workbook) != LXW_NO_ERROR) throw std::runtime_error("workbook_close failed");
}

}  // namespace vornex
