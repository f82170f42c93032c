#include "files/xlsx_export.h"

#include <fmt/core.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "files/atomic_write.h"
#include "files/export_text.h"
#include "model/line_kinds.h"
#include "model/totals.h"
#include "platform/os_error.h"

namespace vornex {
namespace {

namespace fs = std::filesystem;
using Result = std::expected<void, std::string>;

// The writer skips an empty string, which would drop B1 of an unnamed estimate and shift the
// sheet by a row on import. Empty texts are written as this stand-in and the shared string is
// emptied just before saving; no real text can equal it, being invalid UTF-8.
constexpr const char* empty_text_stand_in = "\xFF\xFE";

// A cell holds at most this many characters, counted in UTF-16 units; a longer text would fail
// the whole workbook.
constexpr std::size_t max_cell_units = 32767;

// The characters XML 1.0 can hold; any other, and a byte that is not UTF-8, would make a part
// of the workbook that no reader opens.
bool allowed_in_xml(UChar32 c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The text as a cell can hold it: what XML cannot hold becomes U+FFFD, and the text is cut at the
// cell's limit.
std::string cell_safe_text(std::string_view text) {
    // No more bytes than the longest text within the limit can take.
    text = text.substr(0, 4 * max_cell_units);
    const auto length = static_cast<std::int32_t>(text.size());
    std::string out;
    out.reserve(text.size());
    std::size_t units = 0;
    for (std::int32_t at = 0; at < length;) {
        UChar32 c;
        U8_NEXT(text.data(), at, length, c);
        if (c < 0 || !allowed_in_xml(c)) c = 0xFFFD;
        units += U16_LENGTH(c);
        if (units > max_cell_units) break;
        char bytes[U8_MAX_LENGTH];
        std::int32_t size = 0;
        U8_APPEND_UNSAFE(bytes, size, c);
        out.append(bytes, static_cast<std::size_t>(size));
    }
    return out;
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Readers take "_xHHHH_" in a cell's text for the character U+HHHH. A text that holds one as
// it stands keeps it by writing its "_" as "_x005F_", so "_x0041_" reads back as itself, not "A".
std::string escape_literal_escapes(std::string text) {
    auto escape_at = [&](std::size_t i) {
        return i + 7 <= text.size() && text[i + 1] == 'x' && text[i + 6] == '_' &&
               is_hex(text[i + 2]) && is_hex(text[i + 3]) && is_hex(text[i + 4]) &&
               is_hex(text[i + 5]);
    };
    std::size_t at = text.find('_');
    if (at == std::string::npos) return text;
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '_' && escape_at(i)) out += "x005F_";
    }
    return out;
}

struct WorkbookCloser {
    void operator()(lxw_workbook* workbook) const noexcept {
        // Only reached when the workbook was never saved: it is freed, never written.
        if (workbook) lxw_workbook_free(workbook);
    }
};

// The workbook writer with its first error kept, so building reads as a list of cells and the
// error surfaces once at saving.
class Sheet {
  public:
    explicit Sheet(lxw_worksheet* sheet) : sheet_(sheet) {
        if (!sheet) note(LXW_ERROR_MEMORY_MALLOC_FAILED);
    }

    void width(lxw_col_t column, double characters) {
        if (sheet_) note(worksheet_set_column(sheet_, column, column, characters, nullptr));
    }
    void text(lxw_row_t row, lxw_col_t column, std::string_view given,
              lxw_format* format = nullptr) {
        if (!sheet_) return;
        const std::string value = escape_literal_escapes(cell_safe_text(given));
        if (value.empty()) {
            has_empty_text_ = true;
            note(worksheet_write_string(sheet_, row, column, empty_text_stand_in, format));
        } else {
            note(worksheet_write_string(sheet_, row, column, value.c_str(), format));
        }
    }
    // A number that is not finite would make the workbook unreadable: the cell stays empty.
    void number(lxw_row_t row, lxw_col_t column, std::optional<double> value) {
        if (sheet_ && value && std::isfinite(*value))
            note(worksheet_write_number(sheet_, row, column, *value, nullptr));
    }
    // With its computed value, so viewers that do not recalculate show the right sum; without a
    // finite value the cached result is left empty, which asks for a recalculation.
    void formula(lxw_row_t row, lxw_col_t column, const std::string& formula, double value) {
        if (!sheet_) return;
        if (std::isfinite(value))
            note(worksheet_write_formula_num(sheet_, row, column, formula.c_str(), nullptr, value));
        else
            note(worksheet_write_formula_str(sheet_, row, column, formula.c_str(), nullptr, ""));
    }

    bool has_empty_text() const { return has_empty_text_; }
    lxw_error error() const { return error_; }
    void note(lxw_error error) {
        if (error_ == LXW_NO_ERROR) error_ = error;
    }

  private:
    lxw_worksheet* sheet_;
    lxw_error error_ = LXW_NO_ERROR;
    bool has_empty_text_ = false;
};

// What a written number cell counts as in a formula: an empty cell is 0.
double as_written(std::optional<double> value) {
    return value && std::isfinite(*value) ? *value : 0;
}

void empty_the_stand_in(lxw_workbook* workbook) {
    if (!workbook->sst || !workbook->sst->order_list) return;
    struct sst_element* element;
    STAILQ_FOREACH(element, workbook->sst->order_list, sst_order_pointers) {
        if (element->string && std::strcmp(element->string, empty_text_stand_in) == 0) {
            element->string[0] = '\0';
            return;
        }
    }
}

// A file error of the writer is the operating system's, and reads as such.
std::string close_error_text(lxw_error error, int system_error) {
    switch (error) {
        case LXW_ERROR_CREATING_XLSX_FILE:
        case LXW_ERROR_CREATING_TMPFILE:
        case LXW_ERROR_READING_TMPFILE:
        case LXW_ERROR_ZIP_FILE_OPERATION:
        case LXW_ERROR_ZIP_FILE_ADD:
        case LXW_ERROR_ZIP_CLOSE:
            if (system_error != 0) return os_error_text(system_error);
            break;
        default:
            break;
    }
    return lxw_strerror(error);
}

using Builder = std::function<Result(lxw_workbook*)>;

// Builds the workbook into the temporary file of an atomic write and saves it there.
Result save_workbook(const fs::path& path, const Builder& build) {
    return write_file_atomically(path, [&build](const fs::path& temporary) -> Result {
        std::unique_ptr<lxw_workbook, WorkbookCloser> workbook(workbook_new(temporary.c_str()));
        if (!workbook)
            return std::unexpected(std::string(lxw_strerror(LXW_ERROR_MEMORY_MALLOC_FAILED)));
        if (auto built = build(workbook.get()); !built) return built;
        errno = 0;
        const lxw_error error = workbook_close(workbook.release());
        const int system_error = errno;
        if (error != LXW_NO_ERROR) return std::unexpected(close_error_text(error, system_error));
        return {};
    });
}

Result finish(lxw_workbook* workbook, const Sheet& sheet) {
    if (sheet.error() != LXW_NO_ERROR)
        return std::unexpected(std::string(lxw_strerror(sheet.error())));
    if (sheet.has_empty_text()) empty_the_stand_in(workbook);
    return {};
}

Sheet add_sheet(lxw_workbook* workbook, const char* name) {
    return Sheet(workbook_add_worksheet(workbook, name));
}

void write_line_row(Sheet& sheet, lxw_row_t row, const EstimateLine& line) {
    const std::uint32_t sheet_row = row + 1;
    if (line.line_type == line_type::section) {
        // A heading: the editor shows no numbers on it and the sums count none, so the sheet shows
        // none either. A quantity and price it kept from an earlier kind would otherwise show an
        // amount here that no total holds, and come back from the sheet as a priced line.
        return;
    }
    if (line.line_type == line_type::quantity_only) {
        if (line.unit) sheet.text(row, 2, *line.unit);
        sheet.number(row, 3, line.quantity);
        sheet.number(row, 5, 0.0);
    } else if (line.line_type == line_type::fixed) {
        sheet.number(row, 5, line.fixed_total);
    } else {
        if (line.unit) sheet.text(row, 2, *line.unit);
        sheet.number(row, 3, line.quantity);
        sheet.number(row, 4, line.unit_price);
        sheet.formula(row, 5, fmt::format("=D{0}*$E${0}", sheet_row),
                      as_written(line.quantity) * as_written(line.unit_price));
    }
}

Result build_estimate_sheet(lxw_workbook* workbook, const EstimateData& data) {
    Sheet sheet = add_sheet(workbook, "Лист1");
    const double widths[] = {3, 40, 10, 12, 12, 12};
    for (lxw_col_t column = 0; column < 6; ++column) sheet.width(column, widths[column]);

    lxw_format* header = workbook_add_format(workbook);
    if (header) {
        format_set_bold(header);
        format_set_font_size(header, 11);
    } else {
        sheet.note(LXW_ERROR_MEMORY_MALLOC_FAILED);
    }

    sheet.text(0, 1, data.estimate.object_name);
    const char* titles[] = {
        "№", "Наименование\u00A0работ\u00A0", "Ед.изм.", "Объем работ", "Стоимость", "Сумма"};
    for (lxw_col_t column = 0; column < 6; ++column) sheet.text(1, column, titles[column], header);

    lxw_row_t row = 2;
    for (std::size_t i = 0; i < data.lines.size(); ++i, ++row) {
        sheet.number(row, 0, static_cast<double>(i + 1));
        sheet.text(row, 1, data.lines[i].name);
        write_line_row(sheet, row, data.lines[i]);
    }

    const EstimateTotals totals = compute_totals(data.lines, data.footer);
    const lxw_row_t first = row;
    double sum = 0;
    auto footer_row = [&](const std::string& label, double value) {
        sheet.text(row, 4, label);
        sheet.number(row, 5, value);
        sum += as_written(value);
        ++row;
    };
    footer_row("Работы", totals.works);
    footer_row("Материалы", totals.materials);
    footer_row("Техника", totals.equipment);
    const bool delivery = data.footer.show_delivery;
    if (delivery) footer_row("Доставка", totals.delivery);
    for (const auto& extra : extras_rows(data.footer.extras_json))
        footer_row(extra.label, extra.amount);
    const bool markup = shows_markup(data.footer);
    if (markup) footer_row("Наценка", totals.markup);

    const lxw_row_t total = row++;
    sheet.text(total, 4, "Общий итог");
    sheet.formula(total, 5, fmt::format("=SUM(F{}:F{})", first + 1, total), sum);
    const bool advance = data.footer.show_advance;
    if (advance) {
        const lxw_row_t advance_row = row++;
        sheet.text(advance_row, 4, "Аванс");
        sheet.number(advance_row, 5, data.footer.advance);
        sheet.text(row, 4, "Остаток");
        sheet.formula(row, 5, fmt::format("=F{}-F{}", total + 1, advance_row + 1),
                      sum - as_written(data.footer.advance));
        ++row;
    }

    std::size_t number =
        data.lines.size() + 5 + (delivery ? 1 : 0) + (markup ? 1 : 0) + (advance ? 2 : 0);
    for (; number <= 80; ++number, ++row) sheet.number(row, 0, static_cast<double>(number));

    for (const char* name : {"Лист2", "Лист3"})
        if (!workbook_add_worksheet(workbook, name)) sheet.note(LXW_ERROR_MEMORY_MALLOC_FAILED);
    return finish(workbook, sheet);
}

const char* catalog_type_word(const std::string& line_type) {
    if (line_type == line_type::quantity_only) return "Без цены";
    if (line_type == line_type::fixed) return "Фикс. сумма";
    return "Полная";
}

const char* catalog_category_word(const std::string& category) {
    if (category == line_category::material) return "Материал";
    if (category == line_category::equipment) return "Техника";
    return "Работа";
}

Result build_catalog_sheet(lxw_workbook* workbook, std::span<const CatalogItem> items) {
    Sheet sheet = add_sheet(workbook, "Лист1");
    const char* titles[] = {"Наименование", "Ед.изм.", "Цена", "Тип", "Категория"};
    for (lxw_col_t column = 0; column < 5; ++column) sheet.text(0, column, titles[column]);
    const double widths[] = {60, 10, 12, 14, 12};
    for (lxw_col_t column = 0; column < 5; ++column) sheet.width(column, widths[column]);

    lxw_row_t row = 1;
    for (const CatalogItem& item : items) {
        sheet.text(row, 0, item.name);
        if (item.unit) sheet.text(row, 1, *item.unit);
        sheet.number(row, 2, item.default_price);
        sheet.text(row, 3, catalog_type_word(item.line_type));
        sheet.text(row, 4, catalog_category_word(item.category));
        ++row;
    }
    return finish(workbook, sheet);
}

}  // namespace

Result write_estimate_workbook(const EstimateData& data, const fs::path& path) {
    return save_workbook(
        path, [&data](lxw_workbook* workbook) { return build_estimate_sheet(workbook, data); });
}

Result write_catalog_workbook(std::span<const CatalogItem> items, const fs::path& path) {
    return save_workbook(
        path, [items](lxw_workbook* workbook) { return build_catalog_sheet(workbook, items); });
}

}  // namespace vornex
