#include "store/row_values.h"

#include <limits>

namespace vornex {

namespace {

const char* storage_class_name(int type) {
    switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
    }
}

int storage_class(const Statement& row, int column) { return sqlite3_column_type(row.get(), column); }

std::string invalid_column_type(const Statement& row, int column) {
    const char* name = sqlite3_column_name(row.get(), column);
    return std::string("Invalid column type ") + storage_class_name(storage_class(row, column)) +
           " at index: " + std::to_string(column) + ", name: " + (name ? name : "");
}

template <class T, class Read>
std::expected<std::optional<T>, std::string> optional_column(const Statement& row, int column, Read read) {
    if (storage_class(row, column) == SQLITE_NULL) return std::optional<T>();
    auto value = read(row, column);
    if (!value) return std::unexpected(value.error());
    return std::optional<T>(std::move(*value));
}

}  // namespace

std::expected<std::int64_t, std::string> column_i64(const Statement& row, int column) {
    if (storage_class(row, column) != SQLITE_INTEGER) return std::unexpected(invalid_column_type(row, column));
    return row.int64(column);
}

std::expected<std::int32_t, std::string> column_i32(const Statement& row, int column) {
    auto value = column_i64(row, column);
    if (!value) return std::unexpected(value.error());
    if (*value < std::numeric_limits<std::int32_t>::min() || *value > std::numeric_limits<std::int32_t>::max()) {
        return std::unexpected("Integer " + std::to_string(*value) + " out of range at index " +
                               std::to_string(column));
    }
    return static_cast<std::int32_t>(*value);
}

std::expected<double, std::string> column_f64(const Statement& row, int column) {
    const int type = storage_class(row, column);
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return std::unexpected(invalid_column_type(row, column));
    return type == SQLITE_INTEGER ? static_cast<double>(row.int64(column)) : row.real(column);
}

std::expected<bool, std::string> column_bool(const Statement& row, int column) {
    auto value = column_i64(row, column);
    if (!value) return std::unexpected(value.error());
    return *value != 0;
}

std::expected<std::string, std::string> column_text(const Statement& row, int column) {
    if (storage_class(row, column) != SQLITE_TEXT) return std::unexpected(invalid_column_type(row, column));
    return row.text(column);
}

std::expected<std::optional<std::int64_t>, std::string> column_opt_i64(const Statement& row, int column) {
    return optional_column<std::int64_t>(row, column, column_i64);
}

std::expected<std::optional<double>, std::string> column_opt_f64(const Statement& row, int column) {
    return optional_column<double>(row, column, column_f64);
}

std::expected<std::optional<std::string>, std::string> column_opt_text(const Statement& row, int column) {
    return optional_column<std::string>(row, column, column_text);
}

}  // namespace vornex
