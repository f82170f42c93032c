// The estimate and catalogue records and their JSON form (readers and writers). Each record's
// fields are listed once, in model/record_fields.h; JSON keys, field order and column order
// follow that table everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/json_reader.h"
#include "model/line_kinds.h"

namespace vornex {

inline std::string default_estimate_mode() { return std::string(estimate_mode::simple); }
inline std::string default_line_category() { return std::string(line_category::work); }
inline std::string default_catalog_line_type() { return std::string(line_type::full); }

// The estimate header, one row of `estimates`.
struct Estimate {
    std::int64_t id = 0;
    std::string object_name;
    std::string created_at;
    std::string updated_at;
    std::string mode = default_estimate_mode();
    std::optional<std::string> mode_mask_json;
    std::optional<std::string> calc_params_json;
    std::optional<std::string> kp_json;

    bool operator==(const Estimate&) const = default;
};

// One line of an estimate, one row of `estimate_lines`.
struct EstimateLine {
    std::optional<std::int64_t> id;
    std::int64_t estimate_id = 0;
    std::int32_t sort_order = 0;
    std::string line_type;
    std::string name;
    std::optional<std::string> unit;
    std::optional<double> quantity;
    std::optional<double> unit_price;
    std::optional<double> fixed_total;
    std::optional<std::int64_t> catalog_item_id;
    bool name_bold = false;
    std::string category = default_line_category();
    std::optional<std::string> format_json;
    std::optional<std::string> sku;
    std::optional<double> cost_price;
    std::optional<std::string> formula;

    bool operator==(const EstimateLine&) const = default;
};

// The footer of an estimate, one row of `estimate_footers`.
struct EstimateFooter {
    std::int64_t estimate_id = 0;
    double materials = 0;
    double delivery = 0;
    double advance = 0;
    bool show_materials = false;
    bool show_delivery = false;
    bool show_advance = false;
    std::optional<std::string> markup_formula;
    std::optional<std::string> extras_json;

    bool operator==(const EstimateFooter&) const = default;
};

// One catalogue item, one row of `catalog_items` (without its time stamps).
struct CatalogItem {
    std::optional<std::int64_t> id;
    std::string name;
    std::optional<std::string> unit;
    std::optional<double> default_price;
    std::string line_type = default_catalog_line_type();
    std::string category;
    std::int32_t usage_count = 0;
    std::optional<std::string> last_used;
    std::optional<std::string> sku;
    std::optional<double> cost_price;

    bool operator==(const CatalogItem&) const = default;
};

// A whole estimate: as the estimate commands reply it (lines in `sort_order` order) and as
// `save_estimate` takes it (its argument `payload`).
struct EstimateData {
    Estimate estimate;
    std::vector<EstimateLine> lines;
    EstimateFooter footer;

    bool operator==(const EstimateData&) const = default;
};
using SaveEstimatePayload = EstimateData;

// One entry of the estimates list.
struct EstimateSummary {
    std::int64_t id = 0;
    std::string object_name;
    std::string created_at;
    std::string updated_at;
    double total = 0;
    std::string mode;
};

// One element of a footer's `extras_json` list, as the totals read it.
struct FooterExtraRow {
    double amount = 0;
    bool enabled = true;

    bool operator==(const FooterExtraRow&) const = default;
};

// ---- readers from parsed JSON values (command arguments) ----

std::expected<Estimate, std::string> read_estimate_value(const nlohmann::json& value);
// A JSON array of lines.
std::expected<std::vector<EstimateLine>, std::string> read_line_value(const nlohmann::json& value);
std::expected<EstimateFooter, std::string> read_footer_value(const nlohmann::json& value);
std::expected<SaveEstimatePayload, std::string> read_save_payload(const nlohmann::json& value);
std::expected<CatalogItem, std::string> read_catalog_item_value(const nlohmann::json& value);
// Field index of a `CatalogItem` key; none for a key the record does not have.
std::optional<std::size_t> catalog_item_field_index(std::string_view key);

// ---- readers from JSON text (errors carry the position) ----

// A JSON array of lines.
std::expected<std::vector<EstimateLine>, std::string> read_line_json(std::string_view text);
std::expected<EstimateFooter, std::string> read_footer_json(std::string_view text);
// A JSON array of extra rows (a footer's `extras_json`).
std::expected<std::vector<FooterExtraRow>, std::string> read_footer_extras_json(
    std::string_view text);

// ---- readers from a tree, for documents that embed these records ----

std::expected<Estimate, std::string> read_estimate_node(const JsonNode& node,
                                                        const JsonSource& source);
std::expected<EstimateLine, std::string> read_line_node(const JsonNode& node,
                                                        const JsonSource& source);
std::expected<std::vector<EstimateLine>, std::string> read_lines_node(const JsonNode& node,
                                                                      const JsonSource& source);
std::expected<EstimateFooter, std::string> read_footer_node(const JsonNode& node,
                                                            const JsonSource& source);
std::expected<SaveEstimatePayload, std::string> read_save_payload_node(const JsonNode& node,
                                                                       const JsonSource& source);
std::expected<CatalogItem, std::string> read_catalog_item_node(const JsonNode& node,
                                                               const JsonSource& source);
std::expected<FooterExtraRow, std::string> read_footer_extra_node(const JsonNode& node,
                                                                  const JsonSource& source);

// ---- writers: compact JSON appended to `out` ----

// One object each.
void write_estimate_json(std::string& out, const Estimate& estimate);
void write_line_object_json(std::string& out, const EstimateLine& line);
void write_footer_object_json(std::string& out, const EstimateFooter& footer);
void write_catalog_item_json(std::string& out, const CatalogItem& item);
void write_estimate_summary_json(std::string& out, const EstimateSummary& summary);
// `"key":[line,...]` — the key is "lines" in replies and "rows" in the exchange file.
void write_lines_json(std::string& out, std::string_view key, std::span<const EstimateLine> lines);
// `"footer":{...}`
void write_footer_json(std::string& out, const EstimateFooter& footer);
// `{"estimate":{...},"lines":[...],"footer":{...}}`
void write_estimate_data_json(std::string& out, const EstimateData& data);

// `{"estimate":{...},"footer":{...},"fields":["id",...],"rows":[[...],...]}`: the lines as rows of
// their values in field order, the same values `write_estimate_data_json` writes in objects, in a
// third of the text (a long estimate opens faster).
void write_estimate_rows_json(std::string& out, const EstimateData& data);

// Command replies: the JSON text of the reply on success, the error text otherwise.
std::expected<std::string, std::string> reply_estimate_data(
    const std::expected<EstimateData, std::string>& result);
std::expected<std::string, std::string> reply_estimate_rows(
    const std::expected<EstimateData, std::string>& result);
std::expected<std::string, std::string> reply_estimate_summaries(
    const std::expected<std::vector<EstimateSummary>, std::string>& result);

}  // namespace vornex
