// The rows a query gives, each as its columns' texts joined by "|" (NULL for a null), for
// comparing two databases or a table with what a test expects.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "store/database.h"

namespace vornex {

inline std::vector<std::string> rows_of(sqlite3* db, const std::string& sql) {
    std::vector<std::string> rows;
    auto statement = Statement::prepare(db, sql);
    EXPECT_TRUE(statement) << statement.error();
    if (!statement) return rows;
    const int columns = sqlite3_column_count(statement->get());
    while (statement->step().value_or(false)) {
        std::string row;
        for (int i = 0; i < columns; ++i)
            row += (statement->is_null(i) ? std::string("NULL") : statement->text(i)) + "|";
        rows.push_back(row);
    }
    return rows;
}

}  // namespace vornex
