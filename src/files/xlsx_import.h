// Reading an estimate from a workbook in the estimate export's layout (or a user's workbook of
// the same shape), and the key by which catalogue items read through a header row are merged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/xlsx_reader.h"
#include "model/records.h"
#include "model/seed_item.h"

namespace vornex {

inline constexpr std::string_view imported_estimate_name = "Импортированная смета";

// An estimate as read from a sheet, before it is stored.
struct ImportedEstimate {
    std::string object_name{imported_estimate_name};
    std::vector<EstimateLine> lines;  // sort_order 0, 1, 2, ...; estimate_id not yet known
    EstimateFooter footer;
};

// The rows of a sheet's used range: B1 the object name, line rows from the third row on (a name
// with nothing in C to F is a section heading), and labels in E with their amounts in F. A sheet
// written by this program ("Работы", "Материалы", "Техника" and later "Общий итог") comes back with
// the money it showed: its category sums already hold the lines, so only what they hold beyond the
// lines' amounts is the materials addition; between them and the total, "Доставка" is the delivery,
// "Наценка" the markup (a formula of its amount) and every other row an extra with its label and
// amount; "Аванс" after the total is the advance. In any other sheet "Материалы", "Доставка
// материала" (or "Доставка"), "Наценка" and "Аванс" set their fields wherever they stand, a later
// row over an earlier one.
ImportedEstimate read_estimate_rows(const xlsx::Range& rows);

// The first worksheet of a workbook; the reader's text, or "no sheet", on failure.
std::expected<ImportedEstimate, std::string> read_estimate_workbook(
    const std::filesystem::path& path);

// The dedupe key of an item read through a header row: "sku:" and the trimmed sku, or "name:"
// and the lower-cased name.
std::string catalog_dedupe_key(const SeedItem& item);

}  // namespace vornex
