/*
 * Reads one column of a statement's current row as a typed value and checks SQLite's storage class
 * instead of letting SQLite convert it. Each public reader fetches the column's sqlite3_value once
 * through value_at and passes it to a per-type checker. The optional readers test that value for
 * NULL first and then use the same checkers. column_i32 and column_bool build on column_i64. Every
 * error is a message that names the storage class found, the column index and the column name.
 */
#include "store/row_values.h"

#include <limits>

namespace vornex {

namespace {

// Each sqlite3_column_* call takes the connection's mutex, so a column is fetched once as its
// value and read from there: the callers hold the program's own connection lock, which is what
// keeps the unprotected value safe.
sqlite3_value* value_at(const Statement& row, int column) {
    // The returned value belongs to the statement and stays valid only until the statement is
    // stepped, reset or finalized, so callers read it within the current row.
    return sqlite3_column_value(row.get(), column);
}

// Gives the storage class name used in error messages; SQLITE_NULL and any code not listed both
// give "Null".
const char* storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "Integer";
        case SQLITE_FLOAT:
            return "Real";
        case SQLITE_TEXT:
            return "Text";
        case SQLITE_BLOB:
            return "Blob";
        default:
            return "Null";
    }
}

// For example, a REAL found in column 3 named unit gives "Invalid column type Real at index: 3,
// name: unit". A null column name leaves the name empty.
std::string invalid_column_type(const Statement& row, int column, int type) {
    const char* name = sqlite3_column_name(row.get(), column);
    return std::string("Invalid column type ") + storage_class_name(type) +
           " at index: " + std::to_string(column) + ", name: " + (name ? name : "");
}

std::expected<std::int64_t, std::string> integer_of(const Statement& row, int column,
                                                    sqlite3_value* value) {
    const int type = sqlite3_value_type(value);
    // Nothing is coerced: a REAL 3.0 or a TEXT "3" is an error here, not 3.
    if (type != SQLITE_INTEGER) return std::unexpected(invalid_column_type(row, column, type));
    return sqlite3_value_int64(value);
}

std::expected<double, std::string> real_of(const Statement& row, int column, sqlite3_value* value) {
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_FLOAT) return sqlite3_value_double(value);
    // An INTEGER is widened to double, so a quantity stored as 5 reads as 5.0. Integers beyond
    // 2^53 lose precision in the cast.
    if (type == SQLITE_INTEGER) return static_cast<double>(sqlite3_value_int64(value));
    return std::unexpected(invalid_column_type(row, column, type));
}

std::expected<std::string, std::string> text_of(const Statement& row, int column,
                                                sqlite3_value* value) {
    const int type = sqlite3_value_type(value);
    if (type != SQLITE_TEXT) return std::unexpected(invalid_column_type(row, column, type));
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    // A null text pointer yields an empty string rather than an error.
    if (!text) return std::string();
    // The byte count is taken after sqlite3_value_text, so it measures the UTF-8 text just
    // produced, and the length-based copy keeps any embedded NUL bytes.
    return std::string(text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

template <class T, class Read>
std::expected<std::optional<T>, std::string> optional_of(const Statement& row, int column,
                                                         Read read) {
    sqlite3_value* value = value_at(row, column);
    // NULL is handled before the reader runs, because every reader rejects a NULL as a wrong
    // storage class.
    if (sqlite3_value_type(value) == SQLITE_NULL) return std::optional<T>();
    auto read_value = read(row, column, value);
    if (!read_value) return std::unexpected(std::move(read_value.error()));
    return std::optional<T>(std::move(*read_value));
}

}  // namespace

std::expected<std::int64_t, std::string> column_i64(const Statement& row, int column) {
    return integer_of(row, column, value_at(row, column));
}

std::expected<std::int32_t, std::string> column_i32(const Statement& row, int column) {
    auto value = column_i64(row, column);
    if (!value) return std::unexpected(value.error());
    // For example, 3000000000 is above 2147483647, so it gives "Integer 3000000000 out of range at
    // index 2" instead of a truncated value.
    if (*value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max()) {
        return std::unexpected("Integer " + std::to_string(*value) + " out of range at index " +
                               std::to_string(column));
    }
    return static_cast<std::int32_t>(*value);
}

std::expected<double, std::string> column_f64(const Statement& row, int column) {
    return real_of(row, column, value_at(row, column));
}

std::expected<bool, std::string> column_bool(const Statement& row, int column) {
    auto value = column_i64(row, column);
    if (!value) return std::unexpected(value.error());
    // Any non-zero integer, 2 or -1 for example, is true. A REAL 1.0 is a type error because only
    // INTEGER is accepted.
    return *value != 0;
}

std::expected<std::string, std::string> column_string(const Statement& row, int column) {
    return text_of(row, column, value_at(row, column));
}

std::expected<std::optional<std::int64_t>, std::string> column_opt_i64(const Statement& row,
                                                                       int column) {
    // The checker is passed as a function and called with the value that optional_of fetched once.
    return optional_of<std::int64_t>(row, column, integer_of);
}

std::expected<std::optional<double>, std::string> column_opt_f64(const Statement& row, int column) {
    return optional_of<double>(row, column, real_of);
}

std::expected<std::optional<std::string>, std::string> column_opt_string(const Statement& row,
                                                                         int column) {
    return optional_of<std::string>(row, column, text_of);
}

}  // namespace vornex
