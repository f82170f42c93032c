#include "model/records.h"

#include <array>

#include "model/json_writer.h"

namespace vornex {

namespace {

using Presence = RecordShape::Presence;
constexpr Presence req = Presence::required;
constexpr Presence def = Presence::defaulted;

template <class T>
std::expected<void, ReadError> assign(T& field, std::expected<T, ReadError> value) {
    if (!value) return std::unexpected(std::move(value.error()));
    field = std::move(*value);
    return {};
}

auto opt_text(const JsonNode& node, const JsonSource& source) {
    return json_optional(node, source, json_string);
}
auto opt_f64(const JsonNode& node, const JsonSource& source) {
    return json_optional(node, source, json_f64);
}
auto opt_i64(const JsonNode& node, const JsonSource& source) {
    return json_optional(node, source, json_i64);
}

// ---- Estimate ----

constexpr std::array<std::string_view, 8> estimate_fields = {
    "id",   "object_name",    "created_at",       "updated_at",
    "mode", "mode_mask_json", "calc_params_json", "kp_json"};
constexpr std::array<Presence, 8> estimate_presence = {req, req, req, req, def, def, def, def};
const RecordShape estimate_shape{"struct Estimate", estimate_fields, estimate_presence, 4};

std::expected<void, ReadError> read_estimate_field(Estimate& e, std::size_t field,
                                                   const JsonNode& v, const JsonSource& s) {
    switch (field) {
        case 0:
            return assign(e.id, json_i64(v, s));
        case 1:
            return assign(e.object_name, json_string(v, s));
        case 2:
            return assign(e.created_at, json_string(v, s));
        case 3:
            return assign(e.updated_at, json_string(v, s));
        case 4:
            return assign(e.mode, json_string(v, s));
        case 5:
            return assign(e.mode_mask_json, opt_text(v, s));
        case 6:
            return assign(e.calc_params_json, opt_text(v, s));
        default:
            return assign(e.kp_json, opt_text(v, s));
    }
}

// ---- EstimateLine ----

constexpr std::array<std::string_view, 16> line_fields = {
    "id",          "estimate_id", "sort_order",  "line_type",       "name",      "unit",
    "quantity",    "unit_price",  "fixed_total", "catalog_item_id", "name_bold", "category",
    "format_json", "sku",         "cost_price",  "formula"};
constexpr std::array<Presence, 16> line_presence = {def, req, req, req, req, def, def, def,
                                                    def, def, def, def, def, def, def, def};
const RecordShape line_shape{"struct EstimateLine", line_fields, line_presence, 9};

std::expected<void, ReadError> read_line_field(EstimateLine& l, std::size_t field,
                                               const JsonNode& v, const JsonSource& s) {
    switch (field) {
        case 0:
            return assign(l.id, opt_i64(v, s));
        case 1:
            return assign(l.estimate_id, json_i64(v, s));
        case 2:
            return assign(l.sort_order, json_i32(v, s));
        case 3:
            return assign(l.line_type, json_string(v, s));
        case 4:
            return assign(l.name, json_string(v, s));
        case 5:
            return assign(l.unit, opt_text(v, s));
        case 6:
            return assign(l.quantity, opt_f64(v, s));
        case 7:
            return assign(l.unit_price, opt_f64(v, s));
        case 8:
            return assign(l.fixed_total, opt_f64(v, s));
        case 9:
            return assign(l.catalog_item_id, opt_i64(v, s));
        case 10:
            return assign(l.name_bold, json_bool(v, s));
        case 11:
            return assign(l.category, json_string(v, s));
        case 12:
            return assign(l.format_json, opt_text(v, s));
        case 13:
            return assign(l.sku, opt_text(v, s));
        case 14:
            return assign(l.cost_price, opt_f64(v, s));
        default:
            return assign(l.formula, opt_text(v, s));
    }
}

// ---- EstimateFooter ----

constexpr std::array<std::string_view, 9> footer_fields = {
    "estimate_id",   "materials",    "delivery",       "advance",    "show_materials",
    "show_delivery", "show_advance", "markup_formula", "extras_json"};
constexpr std::array<Presence, 9> footer_presence = {req, req, req, req, req, req, req, def, def};
const RecordShape footer_shape{"struct EstimateFooter", footer_fields, footer_presence, 7};

std::expected<void, ReadError> read_footer_field(EstimateFooter& f, std::size_t field,
                                                 const JsonNode& v, const JsonSource& s) {
    switch (field) {
        case 0:
            return assign(f.estimate_id, json_i64(v, s));
        case 1:
            return assign(f.materials, json_f64(v, s));
        case 2:
            return assign(f.delivery, json_f64(v, s));
        case 3:
            return assign(f.advance, json_f64(v, s));
        case 4:
            return assign(f.show_materials, json_bool(v, s));
        case 5:
            return assign(f.show_delivery, json_bool(v, s));
        case 6:
            return assign(f.show_advance, json_bool(v, s));
        case 7:
            return assign(f.markup_formula, opt_text(v, s));
        default:
            return assign(f.extras_json, opt_text(v, s));
    }
}

// ---- CatalogItem ----

constexpr std::array<std::string_view, 10> catalog_fields = {
    "id",       "name",        "unit",      "default_price", "line_type",
    "category", "usage_count", "last_used", "sku",           "cost_price"};
constexpr std::array<Presence, 10> catalog_presence = {def, req, def, def, def,
                                                       req, def, def, def, def};
const RecordShape catalog_shape{"struct CatalogItem", catalog_fields, catalog_presence, 6};

std::expected<void, ReadError> read_catalog_field(CatalogItem& c, std::size_t field,
                                                  const JsonNode& v, const JsonSource& s) {
    switch (field) {
        case 0:
            return assign(c.id, opt_i64(v, s));
        case 1:
            return assign(c.name, json_string(v, s));
        case 2:
            return assign(c.unit, opt_text(v, s));
        case 3:
            return assign(c.default_price, opt_f64(v, s));
        case 4:
            return assign(c.line_type, json_string(v, s));
        case 5:
            return assign(c.category, json_string(v, s));
        case 6:
            return assign(c.usage_count, json_i32(v, s));
        case 7:
            return assign(c.last_used, opt_text(v, s));
        case 8:
            return assign(c.sku, opt_text(v, s));
        default:
            return assign(c.cost_price, opt_f64(v, s));
    }
}

// ---- SaveEstimatePayload ----

constexpr std::array<std::string_view, 3> payload_fields = {"estimate", "lines", "footer"};
constexpr std::array<Presence, 3> payload_presence = {req, req, req};
const RecordShape payload_shape{"struct SaveEstimatePayload", payload_fields, payload_presence, 3};

std::expected<void, ReadError> read_payload_field(SaveEstimatePayload& p, std::size_t field,
                                                  const JsonNode& v, const JsonSource& s) {
    switch (field) {
        case 0:
            return assign(p.estimate, read_estimate_node(v, s));
        case 1:
            return assign(p.lines, read_lines_node(v, s));
        default:
            return assign(p.footer, read_footer_node(v, s));
    }
}

// ---- FooterExtraRow ----

constexpr std::array<std::string_view, 2> extra_fields = {"amount", "enabled"};
constexpr std::array<Presence, 2> extra_presence = {def, def};
const RecordShape extra_shape{"struct FooterExtraRow", extra_fields, extra_presence, 0};

std::expected<void, ReadError> read_extra_field(FooterExtraRow& x, std::size_t field,
                                                const JsonNode& v, const JsonSource& s) {
    if (field == 0) return assign(x.amount, json_f64(v, s));
    return assign(x.enabled, json_bool(v, s));
}

template <class Record, class ReadNode>
std::expected<Record, std::string> read_from_value(const nlohmann::json& value,
                                                   ReadNode read_node) {
    return read_node(json_node_from_value(value), JsonSource{});
}

template <class Record, class ReadNode>
std::expected<Record, std::string> read_from_text(std::string_view text, ReadNode read_node) {
    auto node = parse_json_text(text);
    if (!node) return std::unexpected(node.error());
    return read_node(*node, JsonSource{text, true});
}

}  // namespace

// ---- readers ----

std::expected<Estimate, std::string> read_estimate_node(const JsonNode& node,
                                                        const JsonSource& source) {
    return read_record<Estimate>(node, source, estimate_shape, Estimate{}, read_estimate_field);
}

std::expected<EstimateLine, std::string> read_line_node(const JsonNode& node,
                                                        const JsonSource& source) {
    return read_record<EstimateLine>(node, source, line_shape, EstimateLine{}, read_line_field);
}

std::expected<std::vector<EstimateLine>, std::string> read_lines_node(const JsonNode& node,
                                                                      const JsonSource& source) {
    return read_list<EstimateLine>(node, source, read_line_node);
}

std::expected<EstimateFooter, std::string> read_footer_node(const JsonNode& node,
                                                            const JsonSource& source) {
    return read_record<EstimateFooter>(node, source, footer_shape, EstimateFooter{},
                                       read_footer_field);
}

std::expected<SaveEstimatePayload, std::string> read_save_payload_node(const JsonNode& node,
                                                                       const JsonSource& source) {
    return read_record<SaveEstimatePayload>(node, source, payload_shape, SaveEstimatePayload{},
                                            read_payload_field);
}

std::expected<CatalogItem, std::string> read_catalog_item_node(const JsonNode& node,
                                                               const JsonSource& source) {
    return read_record<CatalogItem>(node, source, catalog_shape, CatalogItem{}, read_catalog_field);
}

std::expected<FooterExtraRow, std::string> read_footer_extra_node(const JsonNode& node,
                                                                  const JsonSource& source) {
    return read_record<FooterExtraRow>(node, source, extra_shape, FooterExtraRow{},
                                       read_extra_field);
}

std::optional<std::size_t> catalog_item_field_index(std::string_view key) {
    return catalog_shape.field_index(key);
}

std::expected<Estimate, std::string> read_estimate_value(const nlohmann::json& value) {
    return read_from_value<Estimate>(value, read_estimate_node);
}

std::expected<std::vector<EstimateLine>, std::string> read_line_value(const nlohmann::json& value) {
    return read_from_value<std::vector<EstimateLine>>(value, read_lines_node);
}

std::expected<EstimateFooter, std::string> read_footer_value(const nlohmann::json& value) {
    return read_from_value<EstimateFooter>(value, read_footer_node);
}

std::expected<SaveEstimatePayload, std::string> read_save_payload(const nlohmann::json& value) {
    return read_from_value<SaveEstimatePayload>(value, read_save_payload_node);
}

std::expected<CatalogItem, std::string> read_catalog_item_value(const nlohmann::json& value) {
    return read_from_value<CatalogItem>(value, read_catalog_item_node);
}

std::expected<std::vector<EstimateLine>, std::string> read_line_json(std::string_view text) {
    return read_from_text<std::vector<EstimateLine>>(text, read_lines_node);
}

std::expected<EstimateFooter, std::string> read_footer_json(std::string_view text) {
    return read_from_text<EstimateFooter>(text, read_footer_node);
}

std::expected<std::vector<FooterExtraRow>, std::string> read_footer_extras_json(
    std::string_view text) {
    return read_from_text<std::vector<FooterExtraRow>>(
        text, [](const JsonNode& node, const JsonSource& source) {
            return read_list<FooterExtraRow>(node, source, read_footer_extra_node);
        });
}

// ---- writers ----

void write_estimate_json(std::string& out, const Estimate& e) {
    JsonObjectWriter(out)
        .field("id", e.id)
        .field("object_name", e.object_name)
        .field("created_at", e.created_at)
        .field("updated_at", e.updated_at)
        .field("mode", e.mode)
        .field("mode_mask_json", e.mode_mask_json)
        .field("calc_params_json", e.calc_params_json)
        .field("kp_json", e.kp_json);
}

void write_line_object_json(std::string& out, const EstimateLine& l) {
    JsonObjectWriter(out)
        .field("id", l.id)
        .field("estimate_id", l.estimate_id)
        .field("sort_order", l.sort_order)
        .field("line_type", l.line_type)
        .field("name", l.name)
        .field("unit", l.unit)
        .field("quantity", l.quantity)
        .field("unit_price", l.unit_price)
        .field("fixed_total", l.fixed_total)
        .field("catalog_item_id", l.catalog_item_id)
        .field("name_bold", l.name_bold)
        .field("category", l.category)
        .field("format_json", l.format_json)
        .field("sku", l.sku)
        .field("cost_price", l.cost_price)
        .field("formula", l.formula);
}

void write_footer_object_json(std::string& out, const EstimateFooter& f) {
    JsonObjectWriter(out)
        .field("estimate_id", f.estimate_id)
        .field("materials", f.materials)
        .field("delivery", f.delivery)
        .field("advance", f.advance)
        .field("show_materials", f.show_materials)
        .field("show_delivery", f.show_delivery)
        .field("show_advance", f.show_advance)
        .field("markup_formula", f.markup_formula)
        .field("extras_json", f.extras_json);
}

void write_catalog_item_json(std::string& out, const CatalogItem& c) {
    JsonObjectWriter(out)
        .field("id", c.id)
        .field("name", c.name)
        .field("unit", c.unit)
        .field("default_price", c.default_price)
        .field("line_type", c.line_type)
        .field("category", c.category)
        .field("usage_count", c.usage_count)
        .field("last_used", c.last_used)
        .field("sku", c.sku)
        .field("cost_price", c.cost_price);
}

void write_estimate_summary_json(std::string& out, const EstimateSummary& s) {
    JsonObjectWriter(out)
        .field("id", s.id)
        .field("object_name", s.object_name)
        .field("created_at", s.created_at)
        .field("updated_at", s.updated_at)
        .field("total", s.total)
        .field("mode", s.mode);
}

void write_lines_json(std::string& out, std::string_view key, std::span<const EstimateLine> lines) {
    json_write_string(out, key);
    out += ":[";
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k > 0) out += ',';
        write_line_object_json(out, lines[k]);
    }
    out += ']';
}

void write_footer_json(std::string& out, const EstimateFooter& footer) {
    out += "\"footer\":";
    write_footer_object_json(out, footer);
}

void write_estimate_data_json(std::string& out, const EstimateData& data) {
    out += "{\"estimate\":";
    write_estimate_json(out, data.estimate);
    out += ',';
    write_lines_json(out, "lines", data.lines);
    out += ',';
    write_footer_json(out, data.footer);
    out += '}';
}

std::expected<std::string, std::string> reply_estimate_data(
    const std::expected<EstimateData, std::string>& result) {
    if (!result) return std::unexpected(result.error());
    std::string out;
    write_estimate_data_json(out, *result);
    return out;
}

std::expected<std::string, std::string> reply_estimate_summaries(
    const std::expected<std::vector<EstimateSummary>, std::string>& result) {
    if (!result) return std::unexpected(result.error());
    std::string out = "[";
    for (std::size_t k = 0; k < result->size(); ++k) {
        if (k > 0) out += ',';
        write_estimate_summary_json(out, (*result)[k]);
    }
    out += ']';
    return out;
}

}  // namespace vornex
