#include "files/xlsx_import.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "files/catalog_file.h"
#include "files/export_text.h"
#include "model/catalog_category.h"
#include "model/line_kinds.h"
#include "model/totals.h"
#include "model/unicode_text.h"

namespace vornex {

namespace {

constexpr std::string_view materials_label = "Материалы";
constexpr std::string_view delivery_label = "Доставка материала";
constexpr std::string_view short_delivery_label = "Доставка";
constexpr std::string_view markup_label = "Наценка";
constexpr std::string_view advance_label = "Аванс";
constexpr std::string_view grand_total_label = "Общий итог";
constexpr std::string_view works_label = "Работы";
constexpr std::string_view equipment_label = "Техника";

std::optional<EstimateLine> line_from_row(const xlsx::Row& row, std::string name,
                                          std::int32_t sort_order) {
    const std::optional<std::string> unit = cell_text(row.get(2));
    const std::optional<double> quantity = cell_number(row.get(3));
    const std::optional<double> price = cell_number(row.get(4));
    const std::optional<double> sum = cell_number(row.get(5));

    EstimateLine line;
    // Our workbooks write a section heading as its name alone, and before that wrote it with a
    // sum formula (and a unit when it had an empty one); they write the sum of a priced line as a
    // formula, and that of a fixed sum or a quantity-only line as a plain number. Read by their
    // cells alone, an older heading would turn into a fixed sum of 0 or a quantity-only line, and a
    // priced line whose price was cleared into a quantity-only one.
    const xlsx::Cell* sum_cell = row.get(5);
    const bool sum_formula = sum_cell != nullptr && sum_cell->formula;
    const bool no_unit = !unit || unicode_trim(*unit).empty();
    if (!unit && !quantity && !price && !sum) {
        line.line_type = line_type::section;
    } else if (no_unit && !quantity && !price && sum_formula && sum.value_or(0) == 0.0) {
        line.line_type = line_type::section;
        line.unit = unit;
    } else if (!unit && !quantity) {
        if (!sum) return std::nullopt;
        line.line_type = line_type::fixed;
        line.fixed_total = sum;
        line.unit_price = price;
    } else if (!price && sum == 0.0 && !sum_formula) {
        line.line_type = line_type::quantity_only;
        line.unit = unit;
        line.quantity = quantity;
    } else {
        line.line_type = line_type::full;
        line.unit = unit;
        line.quantity = quantity;
        line.unit_price = price;
    }
    line.category = std::string(classify_catalog_category(name));
    line.name = std::move(name);
    line.sort_order = sort_order;
    return line;
}

// A row without a name: a label in E and its amount in F.
struct LabelRow {
    std::optional<std::string> label;
    std::optional<double> amount;

    bool is(std::string_view text) const { return label == text; }
};

bool is_delivery(const LabelRow& row) {
    return row.is(delivery_label) || row.is(short_delivery_label);
}

// The markup as a formula the user can read: the amount as the exports print it.
std::string formula_of(double value) {
    std::string text = number_text(value);
    return text.empty() ? std::string("0") : text;
}

// Where the estimate export's footer block lies among the label rows: "Работы", "Материалы"
// and "Техника", then the rows up to "Общий итог".
struct FooterBlock {
    std::size_t first;  // "Работы"
    std::size_t total;  // "Общий итог"
};

std::optional<FooterBlock> find_footer_block(const std::vector<LabelRow>& labels) {
    // The last one: an extra may carry the same word above it, while below it only the advance
    // rows follow.
    const auto total =
        std::ranges::find_if(labels.rbegin(), labels.rend(),
                             [](const LabelRow& row) { return row.is(grand_total_label); });
    if (total == labels.rend()) return std::nullopt;
    const auto at = static_cast<std::size_t>(labels.rend() - total) - 1;
    // The nearest category sums above the total.
    for (std::size_t end = at; end >= 3; --end) {
        const std::size_t first = end - 3;
        if (labels[first].is(works_label) && labels[first + 1].is(materials_label) &&
            labels[first + 2].is(equipment_label))
            return FooterBlock{first, at};
    }
    return std::nullopt;
}

// The footer of a sheet written by this program: the three category sums already hold the
// lines, so only what they hold beyond the lines' amounts is the materials addition; between
// them and "Общий итог" stand the delivery, the extras and the markup, in this order; the
// advance follows the total.
void read_our_footer(const std::vector<LabelRow>& labels, const FooterBlock& block,
                     const std::vector<EstimateLine>& lines, EstimateFooter& footer) {
    const double sheet = labels[block.first].amount.value_or(0) +
                         labels[block.first + 1].amount.value_or(0) +
                         labels[block.first + 2].amount.value_or(0);
    // Categories are not compared, since those guessed again from the names may differ from the
    // ones the lines had.
    double amounts = 0;
    double magnitude = std::fabs(labels[block.first].amount.value_or(0)) +
                       std::fabs(labels[block.first + 1].amount.value_or(0)) +
                       std::fabs(labels[block.first + 2].amount.value_or(0));
    for (const EstimateLine& line : lines) {
        const double amount = line_amount(line);
        amounts += amount;
        magnitude += std::fabs(amount);
    }
    // A discount typed as a negative addition is an addition too.
    double addition = sheet - amounts;
    // The numbers went through 16-digit decimal text and were summed again: what that leaves is
    // a few units of the last place of the sums (measured: at most 5 of a double's epsilon of the
    // magnitude over 1,000 lines), a thousandth of a kopek in billions; within a margin above
    // that the difference is noise, and anything more is the addition.
    const double noise = 64 * std::numeric_limits<double>::epsilon() * magnitude;
    if (!std::isfinite(addition) || std::fabs(addition) <= noise) addition = 0;
    footer.materials = addition;
    footer.show_materials = addition != 0;

    std::size_t from = block.first + 3;
    std::size_t to = block.total;
    if (from < to && is_delivery(labels[from])) {
        footer.delivery = labels[from].amount.value_or(0);
        footer.show_delivery = true;
        ++from;
    }
    if (from < to && labels[to - 1].is(markup_label)) {
        if (auto amount = labels[to - 1].amount) footer.markup_formula = formula_of(*amount);
        --to;
    }
    nlohmann::ordered_json extras = nlohmann::ordered_json::array();
    for (std::size_t k = from; k < to; ++k) {
        extras.push_back({{"id", "import-" + std::to_string(extras.size() + 1)},
                          {"label", labels[k].label.value_or("")},
                          {"amount", labels[k].amount.value_or(0)},
                          {"enabled", true}});
    }
    if (!extras.empty()) footer.extras_json = extras.dump();
    for (std::size_t k = block.total + 1; k < labels.size(); ++k) {
        if (labels[k].is(advance_label)) {
            footer.advance = labels[k].amount.value_or(0);
            footer.show_advance = true;
        }
    }
}

// Any other sheet: each known label sets its footer field; a later one overwrites an earlier.
void read_labelled_footer(const std::vector<LabelRow>& labels, EstimateFooter& footer) {
    for (const LabelRow& row : labels) {
        const double amount = row.amount.value_or(0);
        if (row.is(materials_label)) {
            footer.materials = amount;
            footer.show_materials = true;
        } else if (is_delivery(row)) {
            footer.delivery = amount;
            footer.show_delivery = true;
        } else if (row.is(advance_label)) {
            footer.advance = amount;
            footer.show_advance = true;
        } else if (row.is(markup_label) && row.amount) {
            footer.markup_formula = formula_of(*row.amount);
        }
    }
}

}  // namespace

ImportedEstimate read_estimate_rows(const xlsx::Range& rows) {
    ImportedEstimate estimate;
    if (rows.empty()) return estimate;
    if (auto name = cell_text(rows.row(0).get(1))) estimate.object_name = std::move(*name);

    std::vector<LabelRow> labels;
    for (std::size_t r = 2; r < rows.height(); ++r) {
        const xlsx::Row row = rows.row(r);
        std::optional<std::string> name = cell_text(row.get(1));
        if (name && !unicode_trim(*name).empty()) {
            auto sort_order = static_cast<std::int32_t>(estimate.lines.size());
            if (auto line = line_from_row(row, std::move(*name), sort_order))
                estimate.lines.push_back(std::move(*line));
            continue;
        }
        LabelRow label{cell_text(row.get(4)), cell_number(row.get(5))};
        if (label.label || label.amount) labels.push_back(std::move(label));
    }
    if (auto block = find_footer_block(labels))
        read_our_footer(labels, *block, estimate.lines, estimate.footer);
    else
        read_labelled_footer(labels, estimate.footer);
    return estimate;
}

std::expected<ImportedEstimate, std::string> read_estimate_workbook(
    const std::filesystem::path& path) {
    auto workbook = xlsx::Workbook::open(path.string());
    if (!workbook) return std::unexpected(workbook.error());
    auto sheet = workbook->read_first_worksheet();
    if (!sheet) return std::unexpected(sheet.error());
    if (!*sheet) return std::unexpected(std::string(no_sheet_error));
    return read_estimate_rows(**sheet);
}

std::string catalog_dedupe_key(const SeedItem& item) {
    const std::string_view sku = unicode_trim(item.sku.value_or(""));
    if (!sku.empty()) return "sku:" + std::string(sku);
    return "name:" + unicode_lower(item.name);
}

}  // namespace vornex
