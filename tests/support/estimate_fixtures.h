// Records built in tests: estimate lines of each kind, footers, whole estimates and save payloads,
// catalogue items and the items a catalogue file gives, without a database; and their JSON form
// for the commands that take them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/records.h"
#include "model/seed_item.h"

namespace vornex {

inline EstimateLine make_line(std::string line_type, std::string name,
                              std::optional<std::string> unit = {},
                              std::optional<double> quantity = {},
                              std::optional<double> unit_price = {},
                              std::optional<double> fixed_total = {},
                              std::string category = "work") {
    EstimateLine line;
    line.line_type = std::move(line_type);
    line.name = std::move(name);
    line.unit = std::move(unit);
    line.quantity = quantity;
    line.unit_price = unit_price;
    line.fixed_total = fixed_total;
    line.category = std::move(category);
    return line;
}

// A line as the totals read it: its kind, category and amounts, without a name or a unit.
inline EstimateLine amount_line(std::string line_type, std::string category,
                                std::optional<double> quantity, std::optional<double> unit_price,
                                std::optional<double> fixed_total = {}) {
    return make_line(std::move(line_type), "", std::nullopt, quantity, unit_price, fixed_total,
                     std::move(category));
}

// `line` with its stored format (font, bold and the like).
inline EstimateLine with_format(EstimateLine line, std::string format_json) {
    line.format_json = std::move(format_json);
    return line;
}

// Which of the footer's additions are shown.
struct FooterShown {
    bool materials = false;
    bool delivery = false;
    bool advance = false;
};

inline EstimateFooter make_footer(double materials, double delivery, double advance,
                                  FooterShown shown = {}) {
    EstimateFooter footer;
    footer.materials = materials;
    footer.delivery = delivery;
    footer.advance = advance;
    footer.show_materials = shown.materials;
    footer.show_delivery = shown.delivery;
    footer.show_advance = shown.advance;
    return footer;
}

// Lines take their order in the list as their sort order.
inline std::vector<EstimateLine> numbered(std::vector<EstimateLine> lines) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        lines[i].sort_order = static_cast<std::int32_t>(i);
    return lines;
}

inline EstimateData make_estimate(std::string object_name, std::vector<EstimateLine> lines,
                                  EstimateFooter footer = {}) {
    EstimateData data;
    data.estimate.id = 1;
    data.estimate.object_name = std::move(object_name);
    data.lines = numbered(std::move(lines));
    data.footer = std::move(footer);
    return data;
}

// A save of the estimate `stored` (its header and footer as they are) with `lines`, numbered.
inline SaveEstimatePayload payload_with_lines(const EstimateData& stored,
                                              std::vector<EstimateLine> lines) {
    return SaveEstimatePayload{stored.estimate, numbered(std::move(lines)), stored.footer};
}

// `payload` as the save command takes it (its argument "payload").
inline nlohmann::json payload_json(const SaveEstimatePayload& payload) {
    std::string text;
    write_estimate_data_json(text, payload);
    return nlohmann::json::parse(text);
}

inline CatalogItem make_catalog_item(std::string name, std::string category = "material",
                                     std::optional<std::string> unit = {},
                                     std::optional<double> default_price = {}) {
    CatalogItem item;
    item.name = std::move(name);
    item.category = std::move(category);
    item.unit = std::move(unit);
    item.default_price = default_price;
    return item;
}

inline SeedItem make_seed_item(std::string name, std::optional<std::string> sku = std::nullopt,
                               std::optional<double> price = std::nullopt,
                               std::optional<std::string> unit = std::nullopt) {
    SeedItem item;
    item.name = std::move(name);
    item.sku = std::move(sku);
    item.price = price;
    item.unit = std::move(unit);
    return item;
}

}  // namespace vornex
