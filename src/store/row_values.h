// Typed, checked reading of one column of the current row: a value of the wrong storage class,
// a NULL where a value is needed or an integer out of range is an error, never a silent
// conversion.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "store/database.h"

namespace vornex {

// INTEGER only.
std::expected<std::int64_t, std::string> column_i64(const Statement& row, int column);
// INTEGER within 32 bits.
std::expected<std::int32_t, std::string> column_i32(const Statement& row, int column);
// REAL or INTEGER.
std::expected<double, std::string> column_f64(const Statement& row, int column);
// INTEGER; non-zero is true.
std::expected<bool, std::string> column_bool(const Statement& row, int column);
// TEXT only.
std::expected<std::string, std::string> column_text(const Statement& row, int column);

// NULL gives none; anything else as the plain readers above.
std::expected<std::optional<std::int64_t>, std::string> column_opt_i64(const Statement& row, int column);
std::expected<std::optional<double>, std::string> column_opt_f64(const Statement& row, int column);
std::expected<std::optional<std::string>, std::string> column_opt_text(const Statement& row, int column);

}  // namespace vornex
