// The SQLite connection the program keeps open, and small helpers over the C API so every store
// binds, steps and reports errors the same way.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vornex {

struct SqliteCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, SqliteCloser>;

// Opens (creating missing parent folders) and migrates the database; ":memory:" works too.
std::expected<Database, std::string> open_database(const std::filesystem::path& path);
// The same for a new file that is filled and only then made durable whole (a database rebuilt
// from a backup): its journal stays in memory and nothing is flushed to the disk statement by
// statement, so building the schema costs no sync of the disk for each of its steps. The caller
// flushes the file once its connection is closed.
std::expected<Database, std::string> open_scratch_database(const std::filesystem::path& path);

// How long a statement waits for another program's lock on the file (a second instance in the
// middle of a long import) before it fails with SQLite's "database is locked". Set on every
// connection.
inline constexpr int busy_timeout_ms = 5000;

// SQLite's own text for the connection's last error.
std::string sqlite_error(sqlite3* db);

// Runs one or more statements without results.
std::expected<void, std::string> exec_sql(sqlite3* db, std::string_view sql);

// The first column of the first row of a query without parameters; 0 when it gives no row.
std::expected<std::int64_t, std::string> query_integer(sqlite3* db, std::string_view sql);

// A prepared statement. Binding indexes start at 1, column indexes at 0, as in SQLite.
class Statement {
  public:
    static std::expected<Statement, std::string> prepare(sqlite3* db, std::string_view sql);

    Statement(Statement&& other) noexcept
        : db_(other.db_),
          stmt_(std::exchange(other.stmt_, nullptr)),
          bind_error_(other.bind_error_) {}
    Statement& operator=(Statement&& other) noexcept {
        std::swap(db_, other.db_);
        std::swap(stmt_, other.stmt_);
        std::swap(bind_error_, other.bind_error_);
        return *this;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }

    Statement& bind(int index, std::nullopt_t);
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const std::string& value) {
        return bind(index, std::string_view(value));
    }
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    template <class T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, std::nullopt);
    }

    // true: a row is ready; false: done. A binding error surfaces here too.
    std::expected<bool, std::string> step();
    // Steps to completion, for statements without rows.
    std::expected<void, std::string> run();
    void reset();

    bool is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::int64_t int64(int column) const { return sqlite3_column_int64(stmt_, column); }
    double real(int column) const { return sqlite3_column_double(stmt_, column); }
    std::string text(int column) const;
    std::optional<std::int64_t> opt_int64(int column) const;
    std::optional<double> opt_real(int column) const;
    std::optional<std::string> opt_text(int column) const;

    sqlite3_stmt* get() const { return stmt_; }

  private:
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    void note_bind(int rc);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    int bind_error_ = SQLITE_OK;
};

// SQLite's wording when a query that must find a row finds none.
inline constexpr std::string_view no_rows_error = "Query returned no rows";

// Steps a query to its end, mapping each row; the first step or mapping error ends it.
template <class Mapper>
auto collect_rows(Statement& query, Mapper map_row)
    -> std::expected<std::vector<typename std::invoke_result_t<Mapper, Statement&>::value_type>,
                     std::string> {
    std::vector<typename std::invoke_result_t<Mapper, Statement&>::value_type> rows;
    for (;;) {
        auto row = query.step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return rows;
        auto mapped = map_row(query);
        if (!mapped) return std::unexpected(mapped.error());
        rows.push_back(std::move(*mapped));
    }
}

// Runs `body` inside BEGIN/COMMIT; any failure rolls back and passes the error on. A failed
// COMMIT may have ended the transaction already, and the error reported is the step's own.
// Inside a transaction already, the body runs under a savepoint instead, so that steps that are
// each whole can be joined into one larger whole.
// An exception out of `body` rolls back the same way before it goes on.
template <class Body>
auto in_transaction(sqlite3* db, Body body) -> decltype(body()) {
    if (!sqlite3_get_autocommit(db)) {
        if (auto begun = exec_sql(db, "SAVEPOINT nested"); !begun)
            return std::unexpected(begun.error());
        auto result = [&] {
            try {
                return body();
            } catch (...) {
                (void)exec_sql(db, "ROLLBACK TO nested");
                (void)exec_sql(db, "RELEASE nested");
                throw;
            }
        }();
        if (!result) (void)exec_sql(db, "ROLLBACK TO nested");
        if (auto released = exec_sql(db, "RELEASE nested"); !released && result)
            result = std::unexpected(released.error());
        return result;
    }
    if (auto begun = exec_sql(db, "BEGIN DEFERRED"); !begun) return std::unexpected(begun.error());
    auto result = [&] {
        try {
            return body();
        } catch (...) {
            if (!sqlite3_get_autocommit(db)) (void)exec_sql(db, "ROLLBACK");
            throw;
        }
    }();
    if (result) {
        if (auto committed = exec_sql(db, "COMMIT"); !committed)
            result = std::unexpected(committed.error());
    }
    if (!result && !sqlite3_get_autocommit(db)) (void)exec_sql(db, "ROLLBACK");
    return result;
}

}  // namespace vornex
