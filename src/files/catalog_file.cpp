/*
 * Reads the items of a catalog file the user picks into SeedItems: a CSV file by its extension,
 * any other file as a workbook. A workbook is tried against three layouts: a header row that names
 * a name column, found among the first header_search_rows rows; the program's own estimate export,
 * whose lines end at a footer block; and a list of names in the first column. A CSV file yields
 * items only under such a header row, which may turn out to be the estimate export's. Both sources
 * turn rows into RowValues or EstimateLayoutRows, so add_header_row and EstimateLayoutReader build
 * the items the same way. Numbers go through parse_decimal, which takes a comma as the decimal
 * point.
 */
#include "files/catalog_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "files/csv_export.h"
#include "files/csv_reader.h"
#include "model/catalog_category.h"
#include "model/line_kinds.h"
#include "model/unicode_text.h"
#include "platform/file_read.h"

namespace vornex {

namespace {

// True only when the last extension is exactly three letters spelling csv in any ASCII case:
// "prices.CSV" passes, while "prices.csv.bak" and "prices.csvx" do not.
bool has_csv_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot - 1 != 3) return false;
    auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    return lower(name[dot + 1]) == 'c' && lower(name[dot + 2]) == 's' &&
           lower(name[dot + 3]) == 'v';
}

// The normalized title must equal an entry of header_role_words, and the first match wins; a title
// that normalizes to nothing has no role, so a blank cell never claims a column.
std::optional<HeaderRole> header_role(std::string_view title) {
    const std::string key = header_title_key(title);
    if (key.empty()) return std::nullopt;
    for (const HeaderRoleWord& entry : header_role_words) {
        if (key == entry.word) return entry.role;
    }
    return std::nullopt;
}

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";
// The export's columns in order are number, name, unit, quantity, price and sum; fields past the
// sixth are ignored in that layout.
constexpr std::size_t estimate_columns = 6;
// Compared with header_title_key of the sixth title, so "Сумма, руб." matches because the key is
// cut at the comma.
constexpr std::string_view estimate_sum_title = "сумма";
// The first rows of the footer block the estimate exports write under the lines.
constexpr std::array<std::string_view, 3> estimate_footer_labels = {"Работы", "Материалы",
                                                                    "Техника"};

// Only an exact match of the whole lowercased text counts; any other word, or no text, leaves the
// caller's default in place.
template <std::size_t N>
std::optional<std::string_view> column_word(const std::array<ColumnWord, N>& words,
                                            const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string folded = unicode_lower(*text);
    for (const ColumnWord& entry : words) {
        if (folded == entry.word) return entry.value;
    }
    return std::nullopt;
}

SeedItem named_item(std::string name) {
    SeedItem item;
    // The category is classified before the name is moved into the item; the reverse order would
    // classify a moved-from string.
    item.category = std::string(classify_catalog_category(name));
    item.name = std::move(name);
    return item;
}

std::optional<std::string> trimmed_nonempty(std::optional<std::string> text) {
    if (!text) return std::nullopt;
    std::string_view trimmed = unicode_trim(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// cell_text, trimmed of Unicode white space, none when that is empty; a text cell is trimmed
// where it lies rather than copied first.
std::optional<std::string> trimmed_cell_text(const xlsx::Cell* cell) {
    // A null or non-text cell goes through cell_text, so a number cell in a text column reads as
    // its digits, such as 12.5.
    if (cell == nullptr || cell->kind != xlsx::CellKind::text)
        return trimmed_nonempty(cell_text(cell));
    std::string_view trimmed = unicode_trim(cell->text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

// The trimmed, non-empty text of each role's column in one data row; a price or cost taken
// from a number cell as it stands, not through its text.
using RoleTexts = std::array<std::optional<std::string>, header_role_count>;
struct RowValues {
    RoleTexts texts;
    std::optional<double> price;
    std::optional<double> cost;
};

// Indexes by the role's enum value, so roles must run from 0 to header_role_count - 1.
std::optional<std::string>& role_text(RoleTexts& texts, HeaderRole role) {
    return texts[static_cast<std::size_t>(role)];
}

// One data row of the header layout: an item, or a skipped row when it has no name.
void add_header_row(RowValues values, HeaderLayoutResult& result) {
    RoleTexts& texts = values.texts;
    std::optional<std::string>& name = role_text(texts, HeaderRole::name);
    // A row whose name column is absent or blank adds no item and counts as skipped, whatever its
    // other columns hold.
    if (!name) {
        ++result.skipped;
        return;
    }
    SeedItem item = named_item(std::move(*name));
    item.sku = std::move(role_text(texts, HeaderRole::sku));
    item.unit = std::move(role_text(texts, HeaderRole::unit));
    // A number cell's price stands unless the price column held text, which is parsed instead;
    // text that parse_decimal rejects leaves the price absent. The workbook reader fills only one
    // of the two per role, and the CSV reader fills only texts.
    item.price = values.price;
    if (const auto& price = role_text(texts, HeaderRole::price)) item.price = parse_decimal(*price);
    item.cost_price = values.cost;
    if (const auto& cost = role_text(texts, HeaderRole::cost))
        item.cost_price = parse_decimal(*cost);
    // Type and category are taken only from a recognized word, and the _given flag marks them as
    // stated in the file; otherwise the category classified from the name stays.
    if (auto type = column_word(type_column_words, role_text(texts, HeaderRole::type))) {
        item.line_type = std::string(*type);
        item.line_type_given = true;
    }
    if (auto category =
            column_word(category_column_words, role_text(texts, HeaderRole::category))) {
        item.category = std::string(*category);
        item.category_given = true;
    }
    result.items.push_back(std::move(item));
}

// A text of our estimate CSV as it was stored: without the apostrophe that keeps a text that
// starts like a formula from computing in a spreadsheet.
std::string_view without_formula_guard(std::string_view field) {
    // The guard comes off only when the rest would itself need one, so a stored text that really
    // began with the guard character keeps it.
    if (field.starts_with(formula_guard) && needs_formula_guard(field.substr(1)))
        field.remove_prefix(1);
    return field;
}

// The estimate layout of a CSV file: the first six fields of each record, trimmed.
EstimateLayoutRow estimate_row_of_fields(std::span<const std::string> fields) {
    auto field = [&](std::size_t i) -> std::optional<std::string> {
        if (i >= fields.size()) return std::nullopt;
        return trimmed_nonempty(std::string(without_formula_guard(fields[i])));
    };
    auto number = [&](std::size_t i) -> std::optional<double> {
        auto text = field(i);
        return text ? parse_decimal(*text) : std::nullopt;
    };
    EstimateLayoutRow row;
    // A line counts as numbered when its first field is not blank; is_footer_row relies on this to
    // tell footer rows from lines.
    row.numbered = field(0).has_value();
    row.name = field(1);
    row.unit = field(2);
    row.quantity = number(3);
    row.price_text = field(4);
    // The price column is kept both as text and as a number: the text lets a footer label placed
    // in that column be recognized.
    row.price = number(4);
    row.sum = number(5);
    return row;
}

std::expected<CatalogFileData, std::string> read_csv_file(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    std::string_view text = *bytes;
    // Spreadsheets save «CSV UTF-8» with a byte order mark.
    if (text.starts_with(utf8_bom)) text.remove_prefix(utf8_bom.size());
    if (!is_valid_utf8(text)) return std::unexpected(std::string(csv_not_utf8_error));
    std::string_view first_line = text.substr(0, text.find('\n'));
    // The delimiter is a semicolon when the first line holds one anywhere, otherwise a comma.
    char delimiter = first_line.find(';') != std::string_view::npos ? ';' : ',';

    // The header: the first of the first records that names a name column. Record by record,
    // keeping only the fields of the titled columns. A field longer than a spreadsheet cell holds
    // refuses the file before anything is made of it.
    CsvReader reader(text, delimiter);
    std::size_t record = 0;  // the one being read, from 1
    std::optional<std::string> too_long;
    // Returns false for the field that is too long and for every field after it, so the loops stop
    // keeping data; the first such field fixes the message with a 1-based field number, and each
    // loop checks too_long after its record.
    auto fits = [&](std::size_t column, std::string_view field) {
        if (too_long || !xlsx::too_long_for_a_cell(field)) return !too_long;
        too_long = fmt::format(
            "record {}, field {}: the text is longer than {} characters, more than a cell holds",
            record, column + 1, xlsx::max_cell_characters);
        return false;
    };
    CatalogFileData data;
    data.header_layout = true;
    HeaderRoles roles;
    TextRow titles;  // the header's first fields, to tell the estimate export's own
    std::size_t above = 0;
    // Each candidate record starts with fresh roles and titles, so a title from a row above the
    // header never joins it; above ends as the number of records before the header.
    for (;; ++above) {
        // No name title within header_search_rows records, or a file that ends first, yields no
        // items and no error.
        if (above == header_search_rows) return data;
        titles.clear();
        ++record;
        const bool read = reader.next([&](std::size_t column, std::string_view title) {
            if (!fits(column, title)) return;
            roles.note(column, title);
            if (column < estimate_columns) titles.emplace_back(title);
        });
        if (too_long) return std::unexpected(*too_long);
        if (!read) return data;
        if (roles[HeaderRole::name]) break;
        roles = {};
    }

    auto too_many = [] {
        return std::unexpected(
            fmt::format("the file holds more than {} items, more than this program imports at once",
                        max_csv_items));
    };
    // The estimate test sees only the header's first six fields, and that header has already named
    // a name column to get here.
    if (is_estimate_header(titles)) {
        // The program's own estimate CSV: its lines, as the workbook export's are read.
        EstimateLayoutReader lines;
        TextRow fields;
        auto keep = [&](std::size_t column, std::string_view field) {
            if (column < estimate_columns && fits(column, field)) fields.emplace_back(field);
        };
        for (;;) {
            ++record;
            if (!reader.next(keep)) break;
            if (too_long) return std::unexpected(*too_long);
            // add returns false once the three footer rows have been seen in order; the lines end
            // there and later records are not read.
            if (!lines.add(estimate_row_of_fields(fields))) break;
            fields.clear();
            // Checked after each record, so exactly max_csv_items items are accepted and one more
            // refuses the whole file.
            if (lines.items().size() > max_csv_items) return too_many();
        }
        data.header_layout = false;
        data.items = std::move(lines).finish();
        return data;
    }

    HeaderLayoutResult read;
    read.skipped = above;
    // Fields right of the last titled column are neither checked for length nor trimmed, so a long
    // text to the right of every titled column does not refuse the file.
    std::size_t last_column = 0;
    for (const auto& column : roles.columns) {
        if (column) last_column = std::max(last_column, *column);
    }
    RowValues values;
    RoleTexts& texts = values.texts;
    auto keep_field = [&](std::size_t column, std::string_view field) {
        if (column > last_column || !fits(column, field)) return;
        for (std::size_t r = 0; r < header_role_count; ++r) {
            if (roles.columns[r] == column) {
                std::string_view trimmed = unicode_trim(field);
                if (!trimmed.empty()) texts[r] = std::string(trimmed);
            }
        }
    };
    for (;;) {
        ++record;
        if (!reader.next(keep_field)) break;
        if (too_long) return std::unexpected(*too_long);
        add_header_row(std::move(values), read);
        // Reset after each move: a moved-from optional stays engaged, so a blank field in the next
        // record would otherwise look present.
        values = {};
        if (read.items.size() > max_csv_items) return too_many();
    }
    data.items = std::move(read.items);
    data.skipped = read.skipped;
    return data;
}

// The roles a workbook row's text cells name, read through the cells it holds.
HeaderRoles titled_roles(const xlsx::Row& row) {
    HeaderRoles roles;
    for (std::size_t i = 0; i < row.stored(); ++i) {
        const xlsx::Cell& cell = row.stored_cell(i);
        // Only text cells can title a column; a number in the header row never maps a role.
        if (cell.kind == xlsx::CellKind::text) roles.note(row.stored_column(i), cell.text);
    }
    return roles;
}

// The rows under the header at `header`; the rows above it count as skipped.
CatalogFileData read_workbook_header_layout(const xlsx::Range& range, std::size_t header,
                                            const HeaderRoles& roles) {
    HeaderLayoutResult read;
    read.skipped = header;
    // The reservation is capped by the stored rows, so a sheet whose last used row lies far below
    // reserves no more than it holds.
    read.items.reserve(std::min(range.height() - header - 1, range.stored()));
    for (std::size_t r = header + 1; r < range.height(); ++r) {
        const xlsx::Row row = range.row(r);
        if (row.stored() == 0) {  // no name: a gap costs a count, not a row of texts
            ++read.skipped;
            continue;
        }
        RowValues values;
        for (std::size_t role = 0; role < header_role_count; ++role) {
            if (!roles.columns[role]) continue;
            const xlsx::Cell* cell = row.get(*roles.columns[role]);
            // Only a number cell in the price or cost column is read as a number; every other
            // cell, even a number in the name column, becomes trimmed text.
            const bool number = cell != nullptr && (cell->kind == xlsx::CellKind::integer ||
                                                    cell->kind == xlsx::CellKind::number);
            if (number && role == static_cast<std::size_t>(HeaderRole::price))
                values.price = cell_number(cell);
            else if (number && role == static_cast<std::size_t>(HeaderRole::cost))
                values.cost = cell_number(cell);
            else
                values.texts[role] = trimmed_cell_text(cell);
        }
        add_header_row(std::move(values), read);
    }
    CatalogFileData data;
    data.items = std::move(read.items);
    data.skipped = read.skipped;
    data.header_layout = true;
    return data;
}

std::expected<CatalogFileData, std::string> read_workbook_file(const std::filesystem::path& path) {
    auto workbook = xlsx::Workbook::open(path.string());
    if (!workbook) return std::unexpected(workbook.error());
    auto sheet = workbook->read_first_worksheet();
    if (!sheet) return std::unexpected(sheet.error());
    // A workbook with no worksheet is an error, while an empty first sheet yields no items.
    if (!*sheet) return std::unexpected(std::string(no_sheet_error));
    const xlsx::Range& range = **sheet;
    CatalogFileData data;
    if (range.empty()) return data;

    // Rows are read through the cells they hold: a title far to the right does not widen
    // every row.
    if (HeaderRoles roles = titled_roles(range.row(0)); roles[HeaderRole::name])
        return read_workbook_header_layout(range, 0, roles);
    // The layouts are tried in this order: a header in the first row, a lone row read as one name,
    // the estimate export with its header in the second row, a header further down, and last a
    // list of names in the first column.
    if (range.height() == 1) {
        data.items = read_single_column_rows(range);
        return data;
    }
    // Only the second row's first six cells are compared, so a row with fewer than six cells never
    // looks like the export header.
    if (is_estimate_header(row_cell_texts(range.row(1), estimate_columns))) {
        data.items = read_export_layout_rows(range);
        return data;
    }
    // A price list under a title: its header further down.
    for (std::size_t r = 1; r < std::min(range.height(), header_search_rows); ++r) {
        if (HeaderRoles roles = titled_roles(range.row(r)); roles[HeaderRole::name])
            return read_workbook_header_layout(range, r, roles);
    }
    // No header was found, so every row, the first included, is read as a name in the first
    // column.
    data.items = read_single_column_rows(range);
    return data;
}

}  // namespace

std::expected<CatalogFileData, std::string> read_catalog_file(const std::filesystem::path& path) {
    // The choice rests only on the extension: a CSV file saved under another extension goes to the
    // workbook reader.
    return has_csv_extension(path) ? read_csv_file(path) : read_workbook_file(path);
}

void HeaderRoles::note(std::size_t column, std::string_view title) {
    if (auto role = header_role(title)) {
        auto& at = columns[static_cast<std::size_t>(*role)];
        // The first column with a given role keeps it; a later column whose title maps to the same
        // role is ignored.
        if (!at) at = column;
    }
}

HeaderRoles map_header_roles(std::span<const std::string> row) {
    HeaderRoles roles;
    for (std::size_t i = 0; i < row.size(); ++i) roles.note(i, row[i]);
    return roles;
}

bool has_name_column(std::span<const std::string> row) {
    return map_header_roles(row)[HeaderRole::name].has_value();
}

// "  Ед.  изм. (шт)" becomes "ед. изм. (шт)", is cut before the parenthesis to "ед. изм. ", is
// trimmed, and loses its last dot to give "ед. изм". The letter ё is folded into е so both
// spellings match.
std::string header_title_key(std::string_view title) {
    std::string key;
    for (std::string_view word : unicode_split_whitespace(title)) {
        if (!key.empty()) key += ' ';
        key += word;
    }
    key = unicode_lower(key);
    replace_all(key, "ё", "е");
    key.resize(std::min(key.find_first_of(",("), key.size()));
    key = std::string(unicode_trim(key));
    if (key.ends_with('.')) key.pop_back();
    return std::string(unicode_trim(key));
}

// The second title only has to contain the word, so "Наименование работ" passes; the first, third,
// fourth and fifth titles are not checked.
bool is_estimate_header(std::span<const std::string> row) {
    return row.size() >= estimate_columns &&
           unicode_lower(row[1]).find("наименование") != std::string::npos &&
           header_title_key(row[5]) == estimate_sum_title;
}

HeaderLayoutResult read_header_layout_rows(std::span<const TextRow> rows) {
    std::size_t header = 0;
    HeaderRoles roles;
    for (; header < std::min(rows.size(), header_search_rows); ++header) {
        roles = map_header_roles(rows[header]);
        if (roles[HeaderRole::name]) break;
    }
    // No name title within the first header_search_rows rows gives an empty result, with nothing
    // counted as skipped.
    if (!roles[HeaderRole::name]) return {};
    HeaderLayoutResult result;
    result.skipped = header;
    for (const TextRow& row : rows.subspan(header + 1)) {
        RowValues values;
        // Every value here, prices included, stays text and is parsed by add_header_row.
        for (std::size_t role = 0; role < header_role_count; ++role)
            values.texts[role] = column_text(row, roles.columns[role]);
        add_header_row(std::move(values), result);
    }
    return result;
}

namespace {

EstimateLayoutRow estimate_row_of_cells(const xlsx::Row& row) {
    const xlsx::Cell* number = row.get(0);
    EstimateLayoutRow values;
    // Any cell in the first column that is not empty marks a line, whatever its kind.
    values.numbered = number != nullptr && number->kind != xlsx::CellKind::empty;
    values.name = trimmed_cell_text(row.get(1));
    values.unit = trimmed_cell_text(row.get(2));
    values.quantity = cell_number(row.get(3));
    values.price_text = trimmed_cell_text(row.get(4));
    // cell_number also parses a text price, so a price typed as text still counts.
    values.price = cell_number(row.get(4));
    values.sum = cell_number(row.get(5));
    return values;
}

bool is_footer_row(const EstimateLayoutRow& row, std::string_view label) {
    // A footer label may sit in the name column or, when that is blank, in the price column; it
    // must match the label exactly after trimming and stand in an unnumbered row.
    const std::optional<std::string>& text = row.name ? row.name : row.price_text;
    return !row.numbered && text == label;
}

}  // namespace

bool EstimateLayoutReader::add(EstimateLayoutRow row) {
    // Once the footer has been seen, every further row is refused.
    if (ended_) return false;
    auto line = [this](const EstimateLayoutRow& held) {
        if (auto item = parse_export_layout_row(held)) items_.push_back(std::move(*item));
    };
    // pending_ holds the footer rows matched so far, always fewer than three, so its size indexes
    // the label expected next. Rows Работы, Материалы and Техника in turn end the lines; Работы
    // followed by an ordinary line releases Работы as a line of its own.
    if (!is_footer_row(row, estimate_footer_labels[pending_.size()])) {
        // The rows held begin no footer block: they are lines.
        for (const EstimateLayoutRow& held : pending_) line(held);
        pending_.clear();
        // A row that breaks a partial footer may itself start a new one.
        if (!is_footer_row(row, estimate_footer_labels[0])) {
            line(row);
            return true;
        }
    }
    pending_.push_back(std::move(row));
    // The third label ends reading; the footer rows are dropped rather than turned into items.
    if (pending_.size() < estimate_footer_labels.size()) return true;
    ended_ = true;
    pending_.clear();
    return false;
}

// Rows still held when the input ends never completed a footer, so they are read as lines; the
// reader is consumed by this call.
std::vector<SeedItem> EstimateLayoutReader::finish() && {
    for (const EstimateLayoutRow& held : pending_) {
        if (auto item = parse_export_layout_row(held)) items_.push_back(std::move(*item));
    }
    pending_.clear();
    return std::move(items_);
}

std::vector<SeedItem> read_export_layout_rows(const xlsx::Range& rows) {
    EstimateLayoutReader reader;
    // Lines start at the third row: the second holds the header that read_workbook_file checked,
    // and the first sits above it.
    for (std::size_t r = 2; r < rows.height(); ++r) {
        if (!reader.add(estimate_row_of_cells(rows.row(r)))) break;
    }
    return std::move(reader).finish();
}

std::optional<SeedItem> parse_export_layout_row(const xlsx::Row& row) {
    return parse_export_layout_row(estimate_row_of_cells(row));
}

std::optional<SeedItem> parse_export_layout_row(const EstimateLayoutRow& row) {
    if (!row.name) return std::nullopt;
    const std::optional<double>& quantity = row.quantity;
    const std::optional<double>& price = row.price;
    const std::optional<double>& sum = row.sum;

    SeedItem item = named_item(*row.name);
    item.unit = row.unit;
    // With neither quantity nor unit, the row is a lump-sum line priced at its sum; a heading with
    // no positive sum gives no item.
    if (!quantity && !item.unit) {
        if (!sum || *sum <= 0) return std::nullopt;
        item.line_type = line_type::fixed;
        item.price = sum;
    } else if (sum == 0.0 && (!price || (quantity && *quantity != 0 && *price != 0))) {
        // A sum of 0 beside a quantity and a price that make more is a quantity-only line that
        // kept a price (our CSV shows it): the item takes no price it never charged.
        item.line_type = line_type::quantity_only;
    } else {
        // Example: quantity 2, price 150 and sum 0 give a quantity-only line with no price, while
        // quantity 0, price 150 and sum 0 land here as a full line priced 150, since that sum
        // agrees. A zero or negative price is dropped.
        item.line_type = line_type::full;
        if (price && *price > 0) item.price = price;
    }
    return item;
}

std::vector<SeedItem> read_single_column_rows(const xlsx::Range& rows) {
    std::vector<SeedItem> items;
    // Every row counts, the first included; rows whose first cell is blank are left out and not
    // counted.
    for (std::size_t r = 0; r < rows.height(); ++r) {
        if (auto item = parse_single_column_row(rows.row(r))) items.push_back(std::move(*item));
    }
    return items;
}

std::optional<SeedItem> parse_single_column_row(const xlsx::Row& row) {
    std::optional<std::string> name = trimmed_cell_text(row.get(0));
    if (!name) return std::nullopt;
    return named_item(std::move(*name));
}

TextRow row_cell_texts(const xlsx::Row& row, std::size_t count) {
    // Fewer texts come back when the row is shorter than count; empty or unreadable cells give
    // empty strings.
    count = std::min(count, row.size());
    TextRow texts;
    texts.reserve(count);
    for (std::size_t c = 0; c < count; ++c)
        texts.push_back(cell_text(&row[c]).value_or(std::string()));
    return texts;
}

std::optional<std::string> cell_text(const xlsx::Cell* cell) {
    if (cell == nullptr) return std::nullopt;
    switch (cell->kind) {
        case xlsx::CellKind::integer:
            return std::to_string(cell->integer);
        case xlsx::CellKind::number: {
            // Shortest text that reads back as the same number, never in exponent form.
            char buffer[400];
            auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, cell->number,
                                           std::chars_format::fixed);
            // The conversion fails only when the text would not fit the buffer; the cell then has
            // no text.
            if (ec != std::errc()) return std::nullopt;
            return std::string(buffer, end);
        }
        case xlsx::CellKind::text:
            return std::string(cell->text);
        default:
            return std::nullopt;
    }
}

std::optional<double> cell_number(const xlsx::Cell* cell) {
    if (cell == nullptr) return std::nullopt;
    switch (cell->kind) {
        case xlsx::CellKind::integer:
            return static_cast<double>(cell->integer);
        case xlsx::CellKind::number:
            return cell->number;
        case xlsx::CellKind::text:
            // A text cell counts as a number when parse_decimal reads it.
            return parse_decimal(cell->text);
        default:
            return std::nullopt;
    }
}

std::optional<std::string> column_text(std::span<const std::string> row,
                                       std::optional<std::size_t> column) {
    // A role with no column, or a row too short to reach it, gives none.
    if (!column || *column >= row.size()) return std::nullopt;
    std::string_view trimmed = unicode_trim(row[*column]);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

namespace {

// The length of the digit-group mark at `at`: a blank, a no-break space or a narrow no-break
// space; 0 for anything else.
std::size_t group_mark_length(std::string_view text, std::size_t at) {
    // In UTF-8 a blank is one byte and the two no-break spaces are two and three bytes, so the
    // returned length tells how far to skip.
    for (std::string_view mark : {" ", "\u00a0", "\u202f"}) {
        if (text.substr(at).starts_with(mark)) return mark.size();
    }
    return 0;
}

bool is_digit(std::string_view text, std::size_t at) {
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

// The text with the marks between digit groups of its whole part taken out: one to three
// digits, then groups of exactly three, each after one mark. Marks elsewhere stay, so the text
// does not read as a number.
std::string without_digit_groups(std::string_view text) {
    std::size_t i = text.starts_with('+') || text.starts_with('-') ? 1 : 0;
    const std::size_t first = i;
    while (is_digit(text, i)) ++i;
    // A whole part with no digits, or more than three before the first mark, is returned
    // unchanged: "1234 567" stays as it is and fails to parse.
    if (i == first || i - first > 3) return std::string(text);
    std::string plain(text.substr(0, i));
    for (;;) {
        const std::size_t mark = group_mark_length(text, i);
        const std::size_t group = i + mark;
        // A group needs one mark and exactly three digits: "1 234 567,5" becomes "1234567,5",
        // while "12 34" stops at the first mark and stays unreadable.
        if (mark == 0 || !is_digit(text, group) || !is_digit(text, group + 1) ||
            !is_digit(text, group + 2) || is_digit(text, group + 3))
            break;
        plain.append(text.substr(group, 3));
        i = group + 3;
    }
    plain.append(text.substr(i));
    return plain;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text, bool digit_groups) {
    // Every comma becomes a point, so "12,5" reads as 12.5 but "1,234.5" turns into "1.234.5" and
    // is refused.
    std::string s = digit_groups ? without_digit_groups(text) : std::string(text);
    for (char& c : s) {
        if (c == ',') c = '.';
    }
    // [+-] digits [. digits] [e [+-] digits], with digits on at least one side of the point.
    std::size_t i = 0;
    auto digits = [&] {
        std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        return i - start;
    };
    // The sign is stepped over because std::from_chars takes no leading plus; a minus is applied
    // at the end.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t number_start = i;
    std::size_t whole = digits();
    std::size_t fraction = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        fraction = digits();
    }
    if (whole + fraction == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (digits() == 0) return std::nullopt;
    }
    // Anything after the number, white space included, refuses the text, so callers trim first.
    if (i != s.size()) return std::nullopt;

    double value = 0;
    const char* first = s.data() + number_start;
    // A value too large for a double, such as 1e400, fails here and gives none.
    auto [end, ec] = std::from_chars(first, s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return number_start > 0 && s[0] == '-' ? -value : value;
}

}  // namespace vornex
