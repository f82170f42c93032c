#include "app/export_commands.h"

#include <mutex>

#include "files/atomic_write.h"
#include "files/csv_export.h"
#include "files/pdf_export.h"
#include "files/xlsx_export.h"
#include "store/estimate_store.h"

namespace vornex {

std::expected<void, std::string> export_estimate_xlsx(AppState& state, std::int64_t id, const std::string& path) {
    auto data = load_estimate(state, id);
    if (!data) return std::unexpected(data.error());
    return write_estimate_workbook(*data, path);
}

std::expected<void, std::string> export_catalog_xlsx(AppState& state, const std::string& path) {
    std::lock_guard lock(state.db_mutex);
    return write_catalog_workbook(state.db.get(), path);
}

std::expected<void, std::string> export_estimate_csv(AppState& state, std::int64_t id, const std::string& path) {
    auto data = load_estimate(state, id);
    if (!data) return std::unexpected(data.error());
    return write_file_atomically(path, estimate_csv_text(*data));
}

std::expected<void, std::string> write_estimate_pdf(AppState& state, std::int64_t id, const std::string& path,
                                                    const std::optional<std::string>& print_font) {
    auto data = load_estimate(state, id);
    if (!data) return std::unexpected(data.error());
    return write_file_atomically(path, estimate_pdf_bytes(*data, print_font));
}

}  // namespace vornex
