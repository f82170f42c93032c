/*
 * Exports an estimate or the catalogue to a file: each command copies what it needs out of the
 * database under state.db_mutex, then writes with the lock released, so a slow file write never
 * holds up other database commands. CSV and PDF content is built whole in memory and handed to
 * write_file_atomically.
 */
#include "app/export_commands.h"

#include <mutex>

#include "files/atomic_write.h"
#include "files/csv_export.h"
#include "files/pdf_export.h"
#include "files/xlsx_export.h"
#include "store/catalog_store.h"
#include "store/estimate_store.h"

namespace vornex {

namespace {

// The lock is held only while loading; the file is written unlocked.
std::expected<EstimateData, std::string> load_for_export(AppState& state, std::int64_t id) {
    std::lock_guard lock(state.db_mutex);
    return load_estimate(state.db.get(), id);
}

}  // namespace

std::expected<void, std::string> export_estimate_xlsx(AppState& state, std::int64_t id,
                                                      const std::string& path) {
    // A load failure returns its error before any file is touched.
    auto data = load_for_export(state, id);
    if (!data) return std::unexpected(data.error());
    return write_estimate_workbook(*data, path);
}

std::expected<void, std::string> export_catalog_xlsx(AppState& state, const std::string& path) {
    std::expected<std::vector<CatalogItem>, std::string> items;
    {
        // The inner scope releases the lock before write_catalog_workbook runs; items is declared
        // outside it so the result survives the scope.
        std::lock_guard lock(state.db_mutex);
        items = catalog_items_for_export(state.db.get());
    }
    if (!items) return std::unexpected(items.error());
    return write_catalog_workbook(*items, path);
}

std::expected<void, std::string> export_estimate_csv(AppState& state, std::int64_t id,
                                                     const std::string& path) {
    auto data = load_for_export(state, id);
    if (!data) return std::unexpected(data.error());
    return write_file_atomically(path, estimate_csv_text(*data));
}

std::expected<void, std::string> write_estimate_pdf(AppState& state, std::int64_t id,
                                                    const std::string& path,
                                                    const std::optional<std::string>& print_font) {
    auto data = load_for_export(state, id);
    if (!data) return std::unexpected(data.error());
    return write_file_atomically(path, estimate_pdf_bytes(*data, print_font));
}

}  // namespace vornex
