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
    bool header_layout = false;   // rows were read through a header row
};

// The roles a header title can name; type and category read back what the catalogue export
// writes in its "Тип" and "Категория" columns.
enum class HeaderRole { sku, name, unit, price, cost, type, category };
inline constexpr std::size_t header_role_count = 7;

struct HeaderRoleWord {
    HeaderRole role;
    std::string_view word;
};

// Titles name a role once trimmed, lower-cased, with "ё" read as "е", runs of white space read
// as one blank, anything from the first comma or opening bracket on dropped ("Цена, руб.",
// "Цена (руб.)") and a trailing dot dropped ("Ед."). Besides the words a user types, the titles
// of the catalogue export ("Ед.изм.", "Тип", "Категория"), so an exported catalogue reads back
// whole, and the longer forms price lists carry ("Ед. изм.", "Наименование работ").
inline constexpr std::array<HeaderRoleWord, 24> header_role_words = {{
    {HeaderRole::sku, "sku"},
    {HeaderRole::sku, "код"},
    {HeaderRole::sku, "article"},
    {HeaderRole::sku, "артикул"},
    {HeaderRole::name, "name"},
    {HeaderRole::name, "работа"},
    {HeaderRole::name, "название"},
    {HeaderRole::name, "наименование"},
    {HeaderRole::name, "наименование работ"},
    {HeaderRole::unit, "ед"},
    {HeaderRole::unit, "unit"},
    {HeaderRole::unit, "единица"},
    {HeaderRole::unit, "ед.изм"},
    {HeaderRole::unit, "ед. изм"},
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

// A title as it is compared with the role words (see header_role_words).
std::string header_title_key(std::string_view title);

// The header row is the first of this many rows that names a name column; the rows above it
// (a price list's title, a blank row) are no items.
inline constexpr std::size_t header_search_rows = 20;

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
    std::size_t skipped = 0;  // the rows above the header and the data rows without a name
};

using TextRow = std::vector<std::string>;

// A CSV file that is not UTF-8 (a spreadsheet's plain CSV is in the Windows code page).
inline constexpr std::string_view csv_not_utf8_error =
    "Файл не в кодировке UTF-8, его не прочитать. Сохраните его в табличной программе как "
    "«CSV UTF-8» и загрузите снова.";

// A CSV file (by its extension "csv", any ASCII case) or else an XLSX workbook. Fails only on
// the file itself: it cannot be read, is not UTF-8 text (CSV, csv_not_utf8_error; a byte order
// mark at its start is skipped), is not a readable workbook, or has no worksheet
// (no_sheet_error).
std::expected<CatalogFileData, std::string> read_catalog_file(const std::filesystem::path& path);

// When several columns name one role, the leftmost wins. The XLSX reader takes a row's titles
// from the cells it holds and the CSV reader keeps only the fields of the titled columns, so a
// header far to the right costs no more than the cells the file holds.
HeaderRoles map_header_roles(std::span<const std::string> row);
bool has_name_column(std::span<const std::string> row);
// All rows; the header is the first of the first header_search_rows that has a name column.
HeaderLayoutResult read_header_layout_rows(std::span<const TextRow> rows);

// The estimate export's header (its second row, the first of the CSV export): a name title in
// the second column and "Сумма" in the sixth.
bool is_estimate_header(std::span<const std::string> row);

// The cells of one row in the estimate layout: number, name, unit, quantity, price, sum; the
// label of a footer row stands in the name column (CSV) or the price column (workbook).
struct EstimateLayoutRow {
    bool numbered = false;  // the first cell holds something
    std::optional<std::string> name;
    std::optional<std::string> unit;
    std::optional<double> quantity;
    std::optional<std::string> price_text;  // what the price column holds as text
    std::optional<double> price;
    std::optional<double> sum;
};

// The rows of the estimate layout, one at a time, up to the footer block of the program's own
// exports: rows without a number labelled "Работы", "Материалы" and "Техника", in the name
// column (CSV) or the price column (workbook). Only the rows that may begin the block are held.
class EstimateLayoutReader {
  public:
    // False once the footer block has begun: no later row gives an item.
    bool add(EstimateLayoutRow row);
    const std::vector<SeedItem>& items() const { return items_; }
    std::vector<SeedItem> finish() &&;

  private:
    std::vector<EstimateLayoutRow> pending_;
    std::vector<SeedItem> items_;
    bool ended_ = false;
};

// Estimate layout of a workbook: data from the third row on.
std::vector<SeedItem> read_export_layout_rows(const xlsx::Range& rows);
std::optional<SeedItem> parse_export_layout_row(const xlsx::Row& row);
std::optional<SeedItem> parse_export_layout_row(const EstimateLayoutRow& row);

std::vector<SeedItem> read_single_column_rows(const xlsx::Range& rows);
std::optional<SeedItem> parse_single_column_row(const xlsx::Row& row);

// Cell readers. A null cell stands for no cell.
// The texts of the first `count` cells (all when the row is shorter).
TextRow row_cell_texts(const xlsx::Row& row, std::size_t count = SIZE_MAX);
std::optional<std::string> cell_text(const xlsx::Cell* cell);
std::optional<double> cell_number(const xlsx::Cell* cell);
std::optional<std::string> column_text(std::span<const std::string> row,
                                       std::optional<std::size_t> column);
// A decimal number with "," or "." as the decimal separator, and, as Russian spreadsheets write
// them, digits in groups of three marked by a blank, a no-break space or a narrow no-break
// space ("1 350,50"); with `digit_groups` false such a mark gives none. Anything else (blanks
// around the number, "1,350.50", units) gives none.
std::optional<double> parse_decimal(std::string_view text, bool digit_groups = true);

}  // namespace vornex
