// Typed, checked reading of one column of the current row: a value of the wrong storage class,
// a NULL where a value is needed or an integer out of range is an error, never a silent
// conversion.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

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
std::expected<std::string, std::string> column_string(const Statement& row, int column);

// NULL gives none; anything else as the plain readers above.
std::expected<std::optional<std::int64_t>, std::string> column_opt_i64(const Statement& row,
                                                                       int column);
std::expected<std::optional<double>, std::string> column_opt_f64(const Statement& row, int column);
std::expected<std::optional<std::string>, std::string> column_opt_string(const Statement& row,
                                                                         int column);

// Holds the connection's mutex while one row is mapped: the column reads then re-enter a mutex
// their thread already owns instead of taking it afresh each time.
class RowLock {
  public:
    explicit RowLock(const Statement& row)
        : mutex_(sqlite3_db_mutex(sqlite3_db_handle(row.get()))) {
        sqlite3_mutex_enter(mutex_);
    }
    ~RowLock() { sqlite3_mutex_leave(mutex_); }
    RowLock(const RowLock&) = delete;
    RowLock& operator=(const RowLock&) = delete;

  private:
    sqlite3_mutex* mutex_;
};

// Maps the columns of one row into record fields, column 0 first: after the first column that
// cannot be read, the others are left alone and that column's error is the row's.
class RowMapper {
  public:
    explicit RowMapper(const Statement& row) : row_(row), lock_(row) {}

    template <class T, class Read>
    RowMapper& take(T& field, Read read) {
        if (!error_) {
            auto value = read(row_, column_);
            if (value)
                field = std::move(*value);
            else
                error_ = std::move(value.error());
        }
        ++column_;
        return *this;
    }

    // The record, or the error of the first unreadable column.
    template <class Record>
    std::expected<Record, std::string> result(Record&& record) {
        if (error_) return std::unexpected(std::move(*error_));
        return std::forward<Record>(record);
    }

  private:
    const Statement& row_;
    RowLock lock_;
    int column_ = 0;
    std::optional<std::string> error_;
};

}  // namespace vornex
