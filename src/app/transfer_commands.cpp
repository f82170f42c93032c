#include "app/transfer_commands.h"

#include <mutex>

#include "store/import_store.h"
#include "files/catalog_file.h"
#include "model/time_stamp.h"

namespace vornex {

std::expected<std::int64_t, std::string> import_estimate_xlsx(AppState& state, const std::string& path) {
    std::lock_guard lock(state.db_mutex);
    auto estimate = read_estimate_workbook(path);
    if (!estimate) return std::unexpected(estimate.error());
    return insert_imported_estimate(state.db.get(), *estimate, utc_now_stamp());
}

std::expected<std::vector<std::int64_t>, std::string> import_catalog_xlsx(AppState& state, const std::string& path) {
    std::lock_guard lock(state.db_mutex);
    auto data = read_catalog_file(path);
    if (!data) return std::unexpected(data.error());
    auto counts = import_catalog_data(state.db.get(), *data, utc_now_stamp());
    if (!counts) return std::unexpected(counts.error());
    return std::vector<std::int64_t>{static_cast<std::int64_t>(counts->written),
                                     static_cast<std::int64_t>(counts->skipped)};
}

}  // namespace vornex
