// The records and the database: rows mapped into records and records bound to statements, both
// by the records' field tables (model/record_fields.h), so columns follow the field order.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "model/record_fields.h"
#include "model/records.h"
#include "store/database.h"
#include "store/row_values.h"

namespace vornex {

namespace detail {

// The checked reader of a column that holds a T.
template <class T>
constexpr auto plain_column() {
    if constexpr (std::is_same_v<T, std::int64_t>)
        return &column_i64;
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return &column_i32;
    else if constexpr (std::is_same_v<T, double>)
        return &column_f64;
    else if constexpr (std::is_same_v<T, bool>)
        return &column_bool;
    else
        return &column_string;
}

// The checked reader of a column that holds a T or NULL.
template <class T>
constexpr auto nullable_column() {
    if constexpr (std::is_same_v<T, std::int64_t>)
        return &column_opt_i64;
    else if constexpr (std::is_same_v<T, double>)
        return &column_opt_f64;
    else
        return &column_opt_string;
}

template <class>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

}  // namespace detail

// The record in columns 0..N-1 of the current row, in field order.
template <TabledRecord Record>
std::expected<Record, std::string> record_from_row(const Statement& row) {
    Record record;
    RowMapper map(row);
    for_each_field<Record>([&](const auto& field) {
        using T = typename std::remove_cvref_t<decltype(field)>::value_type;
        auto& member = record.*field.member;
        if constexpr (detail::is_optional<T>) {
            using V = typename T::value_type;
            if (field.row_key)
                map.take(member, detail::plain_column<V>());
            else
                map.take(member, detail::nullable_column<V>());
        } else {
            map.take(member, detail::plain_column<T>());
        }
    });
    return map.result(std::move(record));
}

// Binds the fields `Index...` of `record` to the parameters from `first_parameter` on.
template <TabledRecord Record, std::size_t... Index>
Statement& bind_fields(Statement& statement, const Record& record, int first_parameter) {
    int parameter = first_parameter;
    (statement.bind(parameter++, record.*std::get<Index>(RecordFields<Record>::fields).member),
     ...);
    return statement;
}

// Binds the fields `From` to `To - 1` of `record` to the parameters from `first_parameter` on.
template <TabledRecord Record, std::size_t From, std::size_t To>
Statement& bind_field_range(Statement& statement, const Record& record, int first_parameter) {
    return [&]<std::size_t... I>(std::index_sequence<I...>)->Statement& {
        return bind_fields<Record, (From + I)...>(statement, record, first_parameter);
    }
    (std::make_index_sequence<To - From>{});
}

// Columns 0-7 of the header query.
std::expected<Estimate, std::string> estimate_from_row(const Statement& row);
// Columns 0-15 of the line query.
std::expected<EstimateLine, std::string> line_from_row(const Statement& row);
// Columns 0-8 of the footer query.
std::expected<EstimateFooter, std::string> footer_from_row(const Statement& row);
// Steps a header query: the next header, none when the rows are done.
std::expected<std::optional<Estimate>, std::string> next_estimate_row(Statement& query);

}  // namespace vornex
