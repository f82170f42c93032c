// The estimate as a calculation sheet with live formulas, and the catalogue as a plain table.
// Cell positions are part of the file format: the workbook imports read them back.
#pragma once

#include <sqlite3.h>

#include <expected>
#include <filesystem>
#include <string>

#include "store/records.h"

namespace vornex {

std::expected<void, std::string> write_estimate_workbook(const EstimateData& data,
                                                         const std::filesystem::path& path);

// Runs the catalogue query on `db` (the caller holds its lock) and writes every item by name.
std::expected<void, std::string> write_catalog_workbook(sqlite3* db, const std::filesystem::path& path);

}  // namespace vornex
