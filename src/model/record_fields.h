// One field table per record: its JSON keys, members, JSON presence and column order. The JSON
// readers and writers (records.cpp), the row mappers and the statement binders
// (store/record_rows.h) all walk these tables, so a field is named once.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/json_reader.h"
#include "model/records.h"

namespace vornex {

// One field of `Record`: JSON key (also the column name), member and JSON presence. `row_key`
// marks an optional member whose column is never NULL (the row id): it is none only in records
// not yet stored.
template <class Record, class T>
struct Field {
    using record_type = Record;
    using value_type = T;

    // The JSON key and the column name. record_shape copies these names in tuple order, so
    // position k in the tuple is field k for read_record. In array form, element k fills field k.
    std::string_view name;
    // A pointer to the record's member of type T, through which field readers and writers reach
    // the value.
    T Record::*member;
    // Only required fields absent from an object make read_record fail with "missing field". In
    // array form presence is not consulted; min_elements alone sets the shortest accepted array.
    RecordShape::Presence presence = RecordShape::Presence::defaulted;
    // Set only on "id" fields of type optional<int64_t>, next to defaulted presence, so a record
    // read from JSON may lack the id while a stored row always has one.
    bool row_key = false;
};

namespace field_presence {
// Short names so the tables below can write plain `required` and `defaulted` after a
// using-directive.
inline constexpr auto required = RecordShape::Presence::required;
inline constexpr auto defaulted = RecordShape::Presence::defaulted;
}  // namespace field_presence

// Specialised for every record: `type_text` (as JSON errors name the record), `min_elements`
// (the shortest array form) and `fields`, a tuple of Field in JSON and column order.
template <class Record>
struct RecordFields;

// A record qualifies once its RecordFields specialisation has a `fields` member; the helpers below
// accept only such records.
template <class Record>
concept TabledRecord = requires {
    RecordFields<Record>::fields;
};

template <>
struct RecordFields<Estimate> {
    // A record given as a JSON array needs at least 4 elements, which are the four required fields
    // at the front. An array of 3 fails with "invalid length 3, expected struct Estimate with 8
    // elements", the 8 being the tuple's size.
    static constexpr std::string_view type_text = "struct Estimate";
    static constexpr std::size_t min_elements = 4;
    static constexpr auto fields = [] {
        using namespace field_presence;
        using R = Estimate;
        return std::tuple{
            Field<R, std::int64_t>{"id", &R::id, required},
            Field<R, std::string>{"object_name", &R::object_name, required},
            Field<R, std::string>{"created_at", &R::created_at, required},
            Field<R, std::string>{"updated_at", &R::updated_at, required},
            Field<R, std::string>{"mode", &R::mode},
            Field<R, std::optional<std::string>>{"mode_mask_json", &R::mode_mask_json},
            Field<R, std::optional<std::string>>{"calc_params_json", &R::calc_params_json},
            Field<R, std::optional<std::string>>{"kp_json", &R::kp_json},
        };
    }();
};

template <>
struct RecordFields<EstimateLine> {
    static constexpr std::string_view type_text = "struct EstimateLine";
    // Nine elements reach fixed_total, more than the five fields an object must hold. An array of
    // 17 elements read from text fails with "trailing characters" at the 17th element's position.
    static constexpr std::size_t min_elements = 9;
    static constexpr auto fields = [] {
        using namespace field_presence;
        using R = EstimateLine;
        // Defaulted because lines arrive before they are stored; row_key keeps the stored id's
        // column non-NULL.
        return std::tuple{
            Field<R, std::optional<std::int64_t>>{"id", &R::id, defaulted, true},
            Field<R, std::int64_t>{"estimate_id", &R::estimate_id, required},
            Field<R, std::int32_t>{"sort_order", &R::sort_order, required},
            Field<R, std::string>{"line_type", &R::line_type, required},
            Field<R, std::string>{"name", &R::name, required},
            Field<R, std::optional<std::string>>{"unit", &R::unit},
            Field<R, std::optional<double>>{"quantity", &R::quantity},
            Field<R, std::optional<double>>{"unit_price", &R::unit_price},
            Field<R, std::optional<double>>{"fixed_total", &R::fixed_total},
            Field<R, std::optional<std::int64_t>>{"catalog_item_id", &R::catalog_item_id},
            Field<R, bool>{"name_bold", &R::name_bold},
            Field<R, std::string>{"category", &R::category},
            Field<R, std::optional<std::string>>{"format_json", &R::format_json},
            Field<R, std::optional<std::string>>{"sku", &R::sku},
            Field<R, std::optional<double>>{"cost_price", &R::cost_price},
            Field<R, std::optional<std::string>>{"formula", &R::formula},
        };
    }();
};

template <>
struct RecordFields<EstimateFooter> {
    static constexpr std::string_view type_text = "struct EstimateFooter";
    // Seven equals the number of required fields, which come first, so the shortest array holds
    // exactly the required values.
    static constexpr std::size_t min_elements = 7;
    static constexpr auto fields = [] {
        using namespace field_presence;
        using R = EstimateFooter;
        return std::tuple{
            Field<R, std::int64_t>{"estimate_id", &R::estimate_id, required},
            Field<R, double>{"materials", &R::materials, required},
            Field<R, double>{"delivery", &R::delivery, required},
            Field<R, double>{"advance", &R::advance, required},
            Field<R, bool>{"show_materials", &R::show_materials, required},
            Field<R, bool>{"show_delivery", &R::show_delivery, required},
            Field<R, bool>{"show_advance", &R::show_advance, required},
            Field<R, std::optional<std::string>>{"markup_formula", &R::markup_formula},
            Field<R, std::optional<std::string>>{"extras_json", &R::extras_json},
        };
    }();
};

template <>
struct RecordFields<CatalogItem> {
    static constexpr std::string_view type_text = "struct CatalogItem";
    // Category sits at index 5 and is required, so the shortest array must reach it. Its form also
    // covers line_type, which an object may leave out.
    static constexpr std::size_t min_elements = 6;
    static constexpr auto fields = [] {
        using namespace field_presence;
        using R = CatalogItem;
        return std::tuple{
            Field<R, std::optional<std::int64_t>>{"id", &R::id, defaulted, true},
            Field<R, std::string>{"name", &R::name, required},
            Field<R, std::optional<std::string>>{"unit", &R::unit},
            Field<R, std::optional<double>>{"default_price", &R::default_price},
            Field<R, std::string>{"line_type", &R::line_type},
            Field<R, std::string>{"category", &R::category, required},
            Field<R, std::int32_t>{"usage_count", &R::usage_count},
            Field<R, std::optional<std::string>>{"last_used", &R::last_used},
            Field<R, std::optional<std::string>>{"sku", &R::sku},
            Field<R, std::optional<double>>{"cost_price", &R::cost_price},
        };
    }();
};

// The whole estimate; as a command argument it is the `payload` of `save_estimate`.
template <>
struct RecordFields<EstimateData> {
    // Errors name the command payload's type, not this record's, so a failed `save_estimate`
    // argument reads in the payload's terms.
    static constexpr std::string_view type_text = "struct SaveEstimatePayload";
    static constexpr std::size_t min_elements = 3;
    static constexpr auto fields = [] {
        using namespace field_presence;
        using R = EstimateData;
        return std::tuple{
            Field<R, Estimate>{"estimate", &R::estimate, required},
            Field<R, std::vector<EstimateLine>>{"lines", &R::lines, required},
            Field<R, EstimateFooter>{"footer", &R::footer, required},
        };
    }();
};

// Written only.
template <>
struct RecordFields<EstimateSummary> {
    static constexpr std::string_view type_text = "struct EstimateSummary";
    static constexpr std::size_t min_elements = 6;
    static constexpr auto fields = [] {
        using namespace field_presence;
        using R = EstimateSummary;
        return std::tuple{
            Field<R, std::int64_t>{"id", &R::id, required},
            Field<R, std::string>{"object_name", &R::object_name, required},
            Field<R, std::string>{"created_at", &R::created_at, required},
            Field<R, std::string>{"updated_at", &R::updated_at, required},
            Field<R, double>{"total", &R::total, required},
            Field<R, std::string>{"mode", &R::mode, required},
        };
    }();
};

template <>
struct RecordFields<FooterExtraRow> {
    static constexpr std::string_view type_text = "struct FooterExtraRow";
    // Both fields are defaulted and no element is needed, so `{}` and `[]` each give the record
    // exactly as it arrived with its defaults. An array of three elements fails as too long.
    static constexpr std::size_t min_elements = 0;
    static constexpr auto fields = [] {
        using R = FooterExtraRow;
        return std::tuple{
            Field<R, double>{"amount", &R::amount},
            Field<R, bool>{"enabled", &R::enabled},
        };
    }();
};

// decltype of the static constexpr member yields a const tuple type, so the const is removed
// before the size is taken.
template <TabledRecord Record>
inline constexpr std::size_t field_count =
    std::tuple_size_v<std::remove_const_t<decltype(RecordFields<Record>::fields)>>;

// Calls `visit(field)` for each field in order.
template <TabledRecord Record, class Visit>
constexpr void for_each_field(Visit&& visit) {
    // The comma fold calls visit on each element left to right, which keeps the tuple's order.
    std::apply([&](const auto&... field) { (visit(field), ...); }, RecordFields<Record>::fields);
}

// Calls `visit(field)` for the field at `index` only.
template <TabledRecord Record, class Visit>
constexpr void visit_field(std::size_t index, Visit&& visit) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((index == I ? (visit(std::get<I>(RecordFields<Record>::fields)), 0) : 0), ...);
    }
    (std::make_index_sequence<field_count<Record>>{});
}

// The record's shape as the JSON record reader sees it.
template <TabledRecord Record>
const RecordShape& record_shape() {
    // Built at compile time in tuple order, so a key's index in this array is the index
    // visit_field takes for the same field.
    static constexpr auto names = [] {
        std::array<std::string_view, field_count<Record>> out{};
        std::size_t k = 0;
        for_each_field<Record>([&](const auto& field) { out[k++] = field.name; });
        return out;
    }();
    // Filled in the same order as the names, so presence[k] belongs to fields[k].
    static constexpr auto presence = [] {
        std::array<RecordShape::Presence, field_count<Record>> out{};
        std::size_t k = 0;
        for_each_field<Record>([&](const auto& field) { out[k++] = field.presence; });
        return out;
    }();
    // Static, so the spans point at arrays that outlive every caller. One shape is built per
    // record type and shared by every read.
    static const RecordShape shape{RecordFields<Record>::type_text, names, presence,
                                   RecordFields<Record>::min_elements};
    return shape;
}

}  // namespace vornex
