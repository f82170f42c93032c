// Spreadsheet data brought into the database: an estimate from a workbook in the estimate
// export's layout, and catalogue items from a workbook or a CSV file. Both take the connection
// their caller has locked and write in one transaction, so a failure leaves nothing behind.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/records.h"
#include "model/seed_item.h"
#include "files/xlsx_reader.h"

namespace vornex {

inline constexpr std::string_view imported_estimate_name = "Импортированная смета";

// An estimate as read from a sheet, before it is stored.
struct ImportedEstimate {
    std::string object_name{imported_estimate_name};
    std::vector<EstimateLine> lines;  // sort_order 0, 1, 2, ...; estimate_id not yet known
    EstimateFooter footer;
};

// The rows of a sheet's used range: B1 the object name, line rows from the third row on, and
// the labels "Материалы", "Доставка материала" and "Аванс" in E with their amounts in F. When
// the sheet has a "Общий итог" row it was written by this program, whose "Материалы" amount
// already holds the material lines: only what lies above them is taken as the addition.
ImportedEstimate read_estimate_rows(const xlsx::Range& rows);

// The first worksheet of a workbook; the reader's text, or "no sheet", on failure.
std::expected<ImportedEstimate, std::string> read_estimate_workbook(const std::filesystem::path& path);

// Inserts the estimate, its lines and its footer; gives the new estimate's id.
std::expected<std::int64_t, std::string> insert_imported_estimate(sqlite3* db, const ImportedEstimate& estimate,
                                                                  const std::string& stamp);

// The dedupe key of an item read through a header row: "sku:" and the trimmed sku, or "name:"
// and the lower-cased name.
std::string catalog_dedupe_key(const SeedItem& item);

struct CatalogImportCounts {
    std::size_t written = 0;
    std::size_t skipped = 0;
};

// Header layout: each distinct key updates the item found by sku or name, or adds one; other
// layouts only add names the catalogue does not hold yet.
std::expected<CatalogImportCounts, std::string> import_catalog_data(sqlite3* db, const CatalogFileData& data,
                                                                    const std::string& stamp);

}  // namespace vornex
