/*
 * Checks the SQLite helpers in store/database.h against an in-memory database. Statements bind by
 * 1-based index in chained calls, step reports whether a row came, and typed getters read columns
 * by 0-based index, with the optional getters giving nullopt for NULL. Every failure comes back
 * carrying SQLite's own message text.
 */
#include <gtest/gtest.h>

#include "store/database.h"

namespace vornex {
namespace {

TEST(Statement, BindsStepsAndReportsSqliteErrors) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    Database db(raw);
    ASSERT_TRUE(exec_sql(db.get(), "CREATE TABLE t (a INTEGER, b REAL, c TEXT)"));

    auto insert = Statement::prepare(db.get(), "INSERT INTO t VALUES (?, ?, ?)");
    ASSERT_TRUE(insert);
    // An empty optional string binds as SQL NULL, which opt_text reads back below as nullopt.
    ASSERT_TRUE(insert->bind(1, 7).bind(2, 1.5).bind(3, std::optional<std::string>()).run());

    auto select = Statement::prepare(db.get(), "SELECT a, b, c FROM t");
    ASSERT_TRUE(select);
    ASSERT_EQ(select->step(), true);
    EXPECT_EQ(select->int64(0), 7);
    EXPECT_EQ(select->opt_real(1), 1.5);
    EXPECT_EQ(select->opt_text(2), std::nullopt);
    // A second step after the only row reports false instead of an error.
    EXPECT_EQ(select->step(), false);

    // A binding error travels with the statement when it is moved.
    auto misbound = Statement::prepare(db.get(), "INSERT INTO t VALUES (?, ?, ?)");
    ASSERT_TRUE(misbound);
    // The result of bind is ignored here: the out-of-range index is kept inside the statement and
    // comes out only when it runs.
    misbound->bind(4, 1);
    Statement moved = std::move(*misbound);
    auto run = moved.run();
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), "column index out of range");

    auto bad = Statement::prepare(db.get(), "SELECT nope FROM t");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "no such column: nope");
    EXPECT_EQ(exec_sql(db.get(), "INSERT INTO missing VALUES (1)").error(),
              "no such table: missing");
}

}  // namespace
}  // namespace vornex
