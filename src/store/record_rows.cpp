#include "store/record_rows.h"

#include "store/row_values.h"

namespace vornex {

std::expected<Estimate, std::string> estimate_from_row(const Statement& row) {
    Estimate e;
    RowMapper map(row);
    map.take(e.id, column_i64)
        .take(e.object_name, column_text)
        .take(e.created_at, column_text)
        .take(e.updated_at, column_text)
        .take(e.mode, column_text)
        .take(e.mode_mask_json, column_opt_text)
        .take(e.calc_params_json, column_opt_text)
        .take(e.kp_json, column_opt_text);
    return map.result(std::move(e));
}

std::expected<EstimateLine, std::string> line_from_row(const Statement& row) {
    EstimateLine l;
    std::int64_t id = 0;
    RowMapper map(row);
    map.take(id, column_i64)
        .take(l.estimate_id, column_i64)
        .take(l.sort_order, column_i32)
        .take(l.line_type, column_text)
        .take(l.name, column_text)
        .take(l.unit, column_opt_text)
        .take(l.quantity, column_opt_f64)
        .take(l.unit_price, column_opt_f64)
        .take(l.fixed_total, column_opt_f64)
        .take(l.catalog_item_id, column_opt_i64)
        .take(l.name_bold, column_bool)
        .take(l.category, column_text)
        .take(l.format_json, column_opt_text)
        .take(l.sku, column_opt_text)
        .take(l.cost_price, column_opt_f64)
        .take(l.formula, column_opt_text);
    l.id = id;
    return map.result(std::move(l));
}

std::expected<EstimateFooter, std::string> footer_from_row(const Statement& row) {
    EstimateFooter f;
    RowMapper map(row);
    map.take(f.estimate_id, column_i64)
        .take(f.materials, column_f64)
        .take(f.delivery, column_f64)
        .take(f.advance, column_f64)
        .take(f.show_materials, column_bool)
        .take(f.show_delivery, column_bool)
        .take(f.show_advance, column_bool)
        .take(f.markup_formula, column_opt_text)
        .take(f.extras_json, column_opt_text);
    return map.result(std::move(f));
}

std::expected<std::optional<Estimate>, std::string> next_estimate_row(Statement& query) {
    auto row = query.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<Estimate>();
    auto estimate = estimate_from_row(query);
    if (!estimate) return std::unexpected(estimate.error());
    return std::optional<Estimate>(std::move(*estimate));
}

}  // namespace vornex
