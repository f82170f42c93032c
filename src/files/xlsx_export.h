// The estimate as a calculation sheet with live formulas, and the catalogue as a plain table.
// Cell positions are part of the file format: the workbook imports read them back.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "model/records.h"

namespace vornex {

std::expected<void, std::string> write_estimate_workbook(const EstimateData& data,
                                                         const std::filesystem::path& path);

// The items in the order given (the catalogue's by name): name, unit, price, type and category.
std::expected<void, std::string> write_catalog_workbook(std::span<const CatalogItem> items,
                                                        const std::filesystem::path& path);

}  // namespace vornex
