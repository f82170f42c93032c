#include "files/catalog_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "files/csv_reader.h"
#include "model/catalog_category.h"
#include "model/line_kinds.h"
#include "model/unicode_text.h"
#include "platform/file_read.h"

namespace vornex {

namespace {

bool has_csv_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot - 1 != 3) return false;
    auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    return lower(name[dot + 1]) == 'c' && lower(name[dot + 2]) == 's' &&
           lower(name[dot + 3]) == 'v';
}

std::optional<HeaderRole> header_role(std::string_view title) {
    title = unicode_trim(title);
    if (title.empty()) return std::nullopt;
    std::string folded = unicode_lower(title);
    replace_all(folded, "ё", "е");
    for (const HeaderRoleWord& entry : header_role_words) {
        if (folded == entry.word) return entry.role;
    }
    return std::nullopt;
}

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

std::optional<std::string>& role_text(RoleTexts& texts, HeaderRole role) {
    return texts[static_cast<std::size_t>(role)];
}

HeaderLayoutResult start_header_layout(const HeaderRoles& roles) {
    HeaderLayoutResult result;
    result.titled = {roles[HeaderRole::sku].has_value(), roles[HeaderRole::unit].has_value(),
                     roles[HeaderRole::price].has_value(), roles[HeaderRole::cost].has_value()};
    return result;
}

// One data row of the header layout: an item, or a skipped row when it has no name.
void add_header_row(RowValues values, HeaderLayoutResult& result) {
    RoleTexts& texts = values.texts;
    std::optional<std::string>& name = role_text(texts, HeaderRole::name);
    if (!name) {
        ++result.skipped;
        return;
    }
    SeedItem item = named_item(std::move(*name));
    item.sku = std::move(role_text(texts, HeaderRole::sku));
    item.unit = std::move(role_text(texts, HeaderRole::unit));
    item.price = values.price;
    if (const auto& price = role_text(texts, HeaderRole::price)) item.price = parse_decimal(*price);
    item.cost_price = values.cost;
    if (const auto& cost = role_text(texts, HeaderRole::cost))
        item.cost_price = parse_decimal(*cost);
    if (auto type = column_word(type_column_words, role_text(texts, HeaderRole::type)))
        item.line_type = std::string(*type);
    if (auto category = column_word(category_column_words, role_text(texts, HeaderRole::category)))
        item.category = std::string(*category);
    result.items.push_back(std::move(item));
}

std::expected<CatalogFileData, std::string> read_csv_file(const std::filesystem::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    if (!is_valid_utf8(*bytes)) return std::unexpected("file is not valid UTF-8 text");
    std::string_view text = *bytes;
    std::string_view first_line = text.substr(0, text.find('\n'));
    char delimiter = first_line.find(';') != std::string_view::npos ? ';' : ',';

    // Record by record, keeping only the fields of the titled columns. A field longer than a
    // spreadsheet cell holds refuses the file before anything is made of it.
    CsvReader reader(text, delimiter);
    std::size_t record = 1;
    std::optional<std::string> too_long;
    auto fits = [&](std::size_t column, std::string_view field) {
        if (too_long || !xlsx::too_long_for_a_cell(field)) return !too_long;
        too_long = fmt::format(
            "record {}, field {}: the text is longer than {} characters, more than a cell holds",
            record, column + 1, xlsx::max_cell_characters);
        return false;
    };
    HeaderRoles roles;
    reader.next([&](std::size_t column, std::string_view title) {
        if (fits(column, title)) roles.note(column, title);
    });
    if (too_long) return std::unexpected(*too_long);
    CatalogFileData data;
    data.header_layout = true;
    if (!roles[HeaderRole::name]) return data;
    HeaderLayoutResult read = start_header_layout(roles);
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
        values = {};
        if (read.items.size() > max_csv_items) {
            return std::unexpected(fmt::format(
                "the file holds more than {} items, more than this program imports at once",
                max_csv_items));
        }
    }
    data.items = std::move(read.items);
    data.skipped = read.skipped;
    data.titled = read.titled;
    return data;
}

std::expected<CatalogFileData, std::string> read_workbook_file(const std::filesystem::path& path) {
    auto workbook = xlsx::Workbook::open(path.string());
    if (!workbook) return std::unexpected(workbook.error());
    auto sheet = workbook->read_first_worksheet();
    if (!sheet) return std::unexpected(sheet.error());
    if (!*sheet) return std::unexpected(std::string(no_sheet_error));
    const xlsx::Range& range = **sheet;
    CatalogFileData data;
    if (range.empty()) return data;

    // Rows are read through the cells they hold: a title far to the right does not widen
    // every row.
    HeaderRoles roles;
    const xlsx::Row header = range.row(0);
    for (std::size_t i = 0; i < header.stored(); ++i) {
        const xlsx::Cell& cell = header.stored_cell(i);
        if (cell.kind == xlsx::CellKind::text) roles.note(header.stored_column(i), cell.text);
    }
    if (roles[HeaderRole::name]) {
        HeaderLayoutResult read = start_header_layout(roles);
        read.items.reserve(std::min(range.height() - 1, range.stored()));
        for (std::size_t r = 1; r < range.height(); ++r) {
            const xlsx::Row row = range.row(r);
            if (row.stored() == 0) {  // no name: a gap costs a count, not a row of texts
                ++read.skipped;
                continue;
            }
            RowValues values;
            for (std::size_t role = 0; role < header_role_count; ++role) {
                if (!roles.columns[role]) continue;
                const xlsx::Cell* cell = row.get(*roles.columns[role]);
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
        data.items = std::move(read.items);
        data.skipped = read.skipped;
        data.header_layout = true;
        data.titled = read.titled;
        return data;
    }
    const auto title = range.height() > 1 ? cell_text(range.row(1).get(1)) : std::nullopt;
    const bool export_layout =
        title && unicode_lower(*title).find("наименование") != std::string::npos;
    data.items = export_layout ? read_export_layout_rows(range) : read_single_column_rows(range);
    return data;
}

}  // namespace

std::expected<CatalogFileData, std::string> read_catalog_file(const std::filesystem::path& path) {
    return has_csv_extension(path) ? read_csv_file(path) : read_workbook_file(path);
}

void HeaderRoles::note(std::size_t column, std::string_view title) {
    if (auto role = header_role(title)) {
        auto& at = columns[static_cast<std::size_t>(*role)];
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

HeaderLayoutResult read_header_layout_rows(std::span<const TextRow> rows) {
    if (rows.empty()) return {};
    HeaderRoles roles = map_header_roles(rows[0]);
    if (!roles[HeaderRole::name]) return {};
    HeaderLayoutResult result = start_header_layout(roles);
    for (const TextRow& row : rows.subspan(1)) {
        RowValues values;
        for (std::size_t role = 0; role < header_role_count; ++role)
            values.texts[role] = column_text(row, roles.columns[role]);
        add_header_row(std::move(values), result);
    }
    return result;
}

std::vector<SeedItem> read_export_layout_rows(const xlsx::Range& rows) {
    std::vector<SeedItem> items;
    for (std::size_t r = 2; r < rows.height(); ++r) {
        if (auto item = parse_export_layout_row(rows.row(r))) items.push_back(std::move(*item));
    }
    return items;
}

std::optional<SeedItem> parse_export_layout_row(const xlsx::Row& row) {
    std::optional<std::string> name = trimmed_cell_text(row.get(1));
    if (!name) return std::nullopt;
    std::optional<std::string> unit = trimmed_cell_text(row.get(2));
    std::optional<double> quantity = cell_number(row.get(3));
    std::optional<double> price = cell_number(row.get(4));
    std::optional<double> sum = cell_number(row.get(5));

    SeedItem item = named_item(std::move(*name));
    item.unit = std::move(unit);
    if (!quantity && !item.unit) {
        if (!sum || *sum <= 0) return std::nullopt;
        item.line_type = line_type::fixed;
        item.price = sum;
    } else if (!price && sum == 0.0) {
        item.line_type = line_type::quantity_only;
    } else {
        item.line_type = line_type::full;
        if (price && *price > 0) item.price = price;
    }
    return item;
}

std::vector<SeedItem> read_single_column_rows(const xlsx::Range& rows) {
    std::vector<SeedItem> items;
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
            return parse_decimal(cell->text);
        default:
            return std::nullopt;
    }
}

std::optional<std::string> column_text(std::span<const std::string> row,
                                       std::optional<std::size_t> column) {
    if (!column || *column >= row.size()) return std::nullopt;
    std::string_view trimmed = unicode_trim(row[*column]);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::optional<double> parse_decimal(std::string_view text) {
    std::string s(text);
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
    if (i != s.size()) return std::nullopt;

    double value = 0;
    const char* first = s.data() + number_start;
    auto [end, ec] = std::from_chars(first, s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return number_start > 0 && s[0] == '-' ? -value : value;
}

}  // namespace vornex
