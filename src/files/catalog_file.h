// Reading catalogue item candidates from a spreadsheet or a CSV file. Three row layouts are
// understood: a table under a header row whose columns are found by their titles, the layout
// of the program's own estimate export, and a plain list of names in the first column.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/xlsx_reader.h"
#include "model/seed_item.h"

namespace vornex {

inline constexpr std::string_view no_sheet_error = "no sheet";

// What one catalogue file gave.
struct CatalogFileData {
    std::vector<SeedItem> items;  // in the order of the file's rows
    std::size_t skipped = 0;      // header layout only: data rows without a name
    bool header_layout = false;   // rows were read through a header row (always for CSV)
    TitledColumns titled;         // header layout only
};

// The roles a header title can name; type and category read back what the catalogue export
// writes in its "Тип" and "Категория" columns.
enum class HeaderRole { sku, name, unit, price, cost, type, category };
inline constexpr std::size_t header_role_count = 7;

struct HeaderRoleWord {
    HeaderRole role;
    std::string_view word;
};

// Titles, once trimmed, lower-cased and with "ё" read as "е", that name each role. Besides the
// words a user types, the titles of the catalogue export ("Ед.изм.", "Тип", "Категория"), so an
// exported catalogue reads back whole.
inline constexpr std::array<HeaderRoleWord, 22> header_role_words = {{
    {HeaderRole::sku, "sku"},
    {HeaderRole::sku, "код"},
    {HeaderRole::sku, "article"},
    {HeaderRole::sku, "артикул"},
    {HeaderRole::name, "name"},
    {HeaderRole::name, "работа"},
    {HeaderRole::name, "название"},
    {HeaderRole::name, "наименование"},
    {HeaderRole::unit, "ед"},
    {HeaderRole::unit, "unit"},
    {HeaderRole::unit, "единица"},
    {HeaderRole::unit, "ед.изм."},
    {HeaderRole::price, "price"},
    {HeaderRole::price, "цена"},
    {HeaderRole::price, "default_price"},
    {HeaderRole::price, "продажа"},
    {HeaderRole::cost, "cost"},
    {HeaderRole::cost, "закуп"},
    {HeaderRole::cost, "cost_price"},
    {HeaderRole::cost, "себестоимость"},
    {HeaderRole::type, "тип"},
    {HeaderRole::category, "категория"},
}};

// The words of the catalogue export's type and category columns (and the stored words), in
// the roles' columns; any other text leaves the default (type "full", category by the name).
struct ColumnWord {
    std::string_view word;  // lower-cased
    std::string_view value;
};
inline constexpr std::array<ColumnWord, 6> type_column_words = {{
    {"полная", "full"},
    {"фикс. сумма", "fixed"},
    {"без цены", "quantity_only"},
    {"full", "full"},
    {"fixed", "fixed"},
    {"quantity_only", "quantity_only"},
}};
inline constexpr std::array<ColumnWord, 6> category_column_words = {{
    {"работа", "work"},
    {"материал", "material"},
    {"техника", "equipment"},
    {"work", "work"},
    {"material", "material"},
    {"equipment", "equipment"},
}};

// A CSV file gives at most this many items; past it the read fails rather than hold them all.
inline constexpr std::size_t max_csv_items = 1'000'000;

// Column position of each role found in a header row.
struct HeaderRoles {
    std::array<std::optional<std::size_t>, header_role_count> columns;

    std::optional<std::size_t> operator[](HeaderRole role) const {
        return columns[static_cast<std::size_t>(role)];
    }
    // Takes the title of `column`; called from left to right, so the leftmost column wins.
    void note(std::size_t column, std::string_view title);
};

struct HeaderLayoutResult {
    std::vector<SeedItem> items;
    std::size_t skipped = 0;
    TitledColumns titled;
};

using TextRow = std::vector<std::string>;

// A CSV file (by its extension "csv", any ASCII case) or else an XLSX workbook. Fails only on
// the file itself: it cannot be read, is not UTF-8 text (CSV), is not a readable workbook, or
// has no worksheet (no_sheet_error).
std::expected<CatalogFileData, std::string> read_catalog_file(const std::filesystem::path& path);

// When several columns name one role, the leftmost wins. The XLSX reader takes a row's titles
// from the cells it holds and the CSV reader keeps only the fields of the titled columns, so a
// header far to the right costs no more than the cells the file holds.
HeaderRoles map_header_roles(std::span<const std::string> row);
bool has_name_column(std::span<const std::string> row);
// All rows, the header first.
HeaderLayoutResult read_header_layout_rows(std::span<const TextRow> rows);

// Estimate layout: number, name, unit, quantity, price, sum; data from the third row on.
std::vector<SeedItem> read_export_layout_rows(const xlsx::Range& rows);
std::optional<SeedItem> parse_export_layout_row(const xlsx::Row& row);

std::vector<SeedItem> read_single_column_rows(const xlsx::Range& rows);
std::optional<SeedItem> parse_single_column_row(const xlsx::Row& row);

// Cell readers. A null cell stands for no cell.
// The texts of the first `count` cells (all when the row is shorter).
TextRow row_cell_texts(const xlsx::Row& row, std::size_t count = SIZE_MAX);
std::optional<std::string> cell_text(const xlsx::Cell* cell);
std::optional<double> cell_number(const xlsx::Cell* cell);
std::optional<std::string> column_text(std::span<const std::string> row,
                                       std::optional<std::size_t> column);
// A decimal number with "," or "." as the separator; anything else (blanks, thousands
// separators) gives none.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace vornex
