/*
 * Command bodies that move data between files and the database, each holding state.db_mutex only
 * around the database call itself. Path checks, reading and decoding happen before the lock, and
 * writing an exported file after it, so a slow disk or a large workbook does not hold up other
 * commands waiting on the database. Each step's error string is returned unchanged.
 */
#include "app/transfer_commands.h"

#include <mutex>

#include "files/atomic_write.h"
#include "files/catalog_file.h"
#include "files/exchange_file.h"
#include "model/time_stamp.h"
#include "platform/os_error.h"
#include "store/backup.h"
#include "store/estimate_store.h"
#include "store/exchange_store.h"
#include "store/import_store.h"

namespace vornex {

std::expected<std::int64_t, std::string> import_estimate_xlsx(AppState& state,
                                                              const std::string& path) {
    // A path that check_path_text refuses stops the import before the workbook is opened.
    if (auto refused = check_path_text(path); !refused) return std::unexpected(refused.error());
    auto estimate = read_estimate_workbook(path);
    if (!estimate) return std::unexpected(estimate.error());
    std::lock_guard lock(state.db_mutex);
    return insert_imported_estimate(state.db.get(), *estimate, utc_now_stamp());
}

std::expected<std::vector<std::int64_t>, std::string> import_catalog_xlsx(AppState& state,
                                                                          const std::string& path) {
    if (auto refused = check_path_text(path); !refused) return std::unexpected(refused.error());
    auto data = read_catalog_file(path);
    if (!data) return std::unexpected(data.error());
    // Declared outside the block so the result outlives the lock; the counts are converted after
    // it is released.
    std::expected<CatalogImportCounts, std::string> counts;
    {
        std::lock_guard lock(state.db_mutex);
        counts = import_catalog_data(state.db.get(), *data, utc_now_stamp());
    }
    if (!counts) return std::unexpected(counts.error());
    // Counts go out as a two-element array: 12 written and 3 skipped gives [12, 3].
    return std::vector<std::int64_t>{static_cast<std::int64_t>(counts->written),
                                     static_cast<std::int64_t>(counts->skipped)};
}

std::expected<void, std::string> export_estimate_vrnx(AppState& state, std::int64_t id,
                                                      const std::string& path) {
    std::expected<EstimateData, std::string> estimate;
    {
        std::lock_guard lock(state.db_mutex);
        estimate = load_estimate(state.db.get(), id);
    }
    if (!estimate) return std::unexpected(estimate.error());
    // The path is checked only after loading, so an estimate that cannot be loaded reports its own
    // error first.
    if (auto refused = check_path_text(path); !refused) return refused;
    return write_file_atomically(path, encode_exchange_file(*estimate));
}

std::expected<JsonText, std::string> import_estimate_vrnx(AppState& state,
                                                          const std::string& path) {
    auto file = read_exchange_path(path);
    if (!file) return std::unexpected(file.error());
    std::expected<EstimateData, std::string> imported;
    {
        std::lock_guard lock(state.db_mutex);
        imported = import_exchange_estimate(state.db.get(), *file);
    }
    // The whole expected, failure included, goes to reply_estimate_data; its error, if any, is
    // what the command returns.
    auto reply = reply_estimate_data(imported);
    if (!reply) return std::unexpected(reply.error());
    return JsonText{std::move(*reply)};
}

std::expected<void, std::string> export_all_data(AppState& state, const std::string& path) {
    // The lock is held for the whole backup, so no command's write lands in the database while it
    // is copied.
    std::lock_guard lock(state.db_mutex);
    return backup_database(state.db.get(), path);
}

std::expected<void, std::string> import_all_data(AppState& state, const std::string& path) {
    auto copy = prepare_restore(state.db_path, path);
    if (!copy) return std::unexpected(copy.error());
    // An empty optional means the chosen file is the live database itself, so there is nothing to
    // restore and the command succeeds.
    if (!*copy) return {};  // the live file itself
    std::lock_guard lock(state.db_mutex);
    // Only the swap takes the lock; the copy made unlocked is moved in and replaces state.db.
    return swap_in_restore(state.db, state.db_path, std::move(**copy));
}

}  // namespace vornex
