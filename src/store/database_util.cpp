/*
 * Wraps the SQLite C API in helpers that return std::expected with an error text instead of raw
 * result codes: one-shot execution, single-integer queries, and a Statement that prepares, binds,
 * steps and reads columns. A bind failure is remembered on the Statement and reported by its next
 * step, so chained bind calls need no checks of their own. reset clears that failure along with
 * the bindings, so one prepared statement can be reused for many rows.
 */
#include "store/database.h"

namespace vornex {

std::string sqlite_error(sqlite3* db) {
    // A null connection, or a connection with no message, both yield the fixed out-of-memory text.
    const char* message = db ? sqlite3_errmsg(db) : nullptr;
    return message ? message : "out of memory";
}

std::expected<void, std::string> exec_sql(sqlite3* db, std::string_view sql) {
    // sqlite3_exec needs a NUL-terminated string, which a string_view does not promise, hence the
    // copy.
    std::string text(sql);
    char* message = nullptr;
    if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // The message sqlite allocated is copied before sqlite3_free releases it; when sqlite left
        // none, the connection's own message is used.
        std::string error = message ? message : sqlite_error(db);
        sqlite3_free(message);
        return std::unexpected(error);
    }
    return {};
}

std::expected<Statement, std::string> Statement::prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // The explicit length lets a view that is not NUL-terminated be prepared; on failure stmt may
    // still be null, and finalizing null does nothing.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(stmt);
        return std::unexpected(sqlite_error(db));
    }
    return Statement(db, stmt);
}

std::expected<std::int64_t, std::string> query_integer(sqlite3* db, std::string_view sql) {
    auto query = Statement::prepare(db, sql);
    if (!query) return std::unexpected(query.error());
    auto row = query->step();
    if (!row) return std::unexpected(row.error());
    // A query that yields no row gives 0, so a missing sqlite_sequence entry reads as 0.
    return *row ? query->int64(0) : 0;
}

void Statement::note_bind(int rc) {
    // Only the first failing code is kept, so a later bind cannot hide the cause of an earlier
    // failure.
    if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
}

Statement& Statement::bind(int index, std::nullopt_t) {
    note_bind(sqlite3_bind_null(stmt_, index));
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    note_bind(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    note_bind(sqlite3_bind_double(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
    note_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                  SQLITE_UTF8));
    return *this;
}

std::expected<bool, std::string> Statement::step() {
    // A remembered bind failure is reported before stepping, so the statement never runs with a
    // parameter missing.
    if (bind_error_ != SQLITE_OK) return std::unexpected(std::string(sqlite3_errstr(bind_error_)));
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(sqlite_error(db_));
}

std::expected<void, std::string> Statement::run() {
    // Steps until SQLITE_DONE and drops any rows, so a statement that returns rows still runs to
    // its end.
    for (;;) {
        auto row = step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return {};
    }
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    // Clearing the bindings and the remembered failure lets the reused statement be bound afresh.
    sqlite3_clear_bindings(stmt_);
    bind_error_ = SQLITE_OK;
}

std::string Statement::text(int column) const {
    // The text is fetched before its byte count so the count measures the text form; the explicit
    // length keeps embedded NUL bytes, and a NULL column gives an empty string.
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
             : std::string();
}

std::optional<std::int64_t> Statement::opt_int64(int column) const {
    // NULL is checked first because a plain read would turn NULL into 0 or an empty string.
    if (is_null(column)) return std::nullopt;
    return int64(column);
}

std::optional<double> Statement::opt_real(int column) const {
    if (is_null(column)) return std::nullopt;
    return real(column);
}

std::optional<std::string> Statement::opt_text(int column) const {
    if (is_null(column)) return std::nullopt;
    return text(column);
}

}  // namespace vornex
