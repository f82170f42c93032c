// Spreadsheet data written into the database: an estimate read from a workbook, and catalogue
// items read from a workbook or a CSV file. Both take the connection their caller has locked and
// write in one transaction, so a failure leaves nothing behind.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "files/catalog_file.h"
#include "files/xlsx_import.h"
#include "model/seed_item.h"

namespace vornex {

// Inserts the estimate, its lines and its footer; gives the new estimate's id.
std::expected<std::int64_t, std::string> insert_imported_estimate(sqlite3* db,
                                                                  const ImportedEstimate& estimate,
                                                                  const std::string& stamp);

struct CatalogImportCounts {
    std::size_t written = 0;
    std::size_t skipped = 0;
};

// Header layout: each distinct key updates the item found by sku or name, or adds one; other
// layouts only add names the catalogue does not hold yet.
std::expected<CatalogImportCounts, std::string> import_catalog_data(sqlite3* db,
                                                                    const CatalogFileData& data,
                                                                    const std::string& stamp);

}  // namespace vornex
