#include "files/xlsx_import.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "files/catalog_file.h"
#include "model/catalog_category.h"
#include "model/line_kinds.h"
#include "model/totals.h"
#include "model/unicode_text.h"

namespace vornex {

namespace {

constexpr std::string_view materials_label = "Материалы";
constexpr std::string_view delivery_label = "Доставка материала";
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
    if (!unit && !quantity) {
        if (!sum) return std::nullopt;
        line.line_type = line_type::fixed;
        line.fixed_total = sum;
        line.unit_price = price;
    } else if (!price && sum == 0.0) {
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

}  // namespace

ImportedEstimate read_estimate_rows(const xlsx::Range& rows) {
    ImportedEstimate estimate;
    if (rows.empty()) return estimate;
    if (auto name = cell_text(rows.row(0).get(1))) estimate.object_name = std::move(*name);

    std::optional<double> materials_amount;
    double works_amount = 0;
    double equipment_amount = 0;
    bool written_by_us = false;
    EstimateFooter& footer = estimate.footer;
    for (std::size_t r = 2; r < rows.height(); ++r) {
        const xlsx::Row row = rows.row(r);
        std::optional<std::string> name = cell_text(row.get(1));
        if (name && !unicode_trim(*name).empty()) {
            auto sort_order = static_cast<std::int32_t>(estimate.lines.size());
            if (auto line = line_from_row(row, std::move(*name), sort_order))
                estimate.lines.push_back(std::move(*line));
            continue;
        }
        const std::optional<std::string> label = cell_text(row.get(4));
        if (!label) continue;
        const double amount = cell_number(row.get(5)).value_or(0);
        if (*label == materials_label) {
            materials_amount = amount;
        } else if (*label == delivery_label) {
            footer.delivery = amount;
            footer.show_delivery = true;
        } else if (*label == advance_label) {
            footer.advance = amount;
            footer.show_advance = true;
        } else if (*label == grand_total_label) {
            written_by_us = true;
        } else if (*label == works_label) {
            works_amount = amount;
        } else if (*label == equipment_label) {
            equipment_amount = amount;
        }
    }
    if (materials_amount && !written_by_us) {
        footer.materials = *materials_amount;
        footer.show_materials = true;
    } else if (materials_amount) {
        // Our export writes the three category sums, the lines included: the addition is what
        // they hold beyond the lines. Categories are not compared, since those guessed again
        // from the names may differ from the ones the lines had.
        double lines = 0;
        for (const EstimateLine& line : estimate.lines) lines += line_amount(line);
        const double sheet = works_amount + *materials_amount + equipment_amount;
        double addition = sheet - lines;
        // The numbers went through decimal text; what is left of the lines' own sum is noise.
        if (addition <= 1e-9 * std::max(1.0, std::fabs(sheet))) addition = 0;
        footer.materials = addition;
        footer.show_materials = addition > 0;
    }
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
