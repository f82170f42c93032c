#include "app/startup.h"

#include <fmt/core.h>

#include <cstdio>
#include <memory>

#include "app/app_state.h"
#include "app/shortcuts.h"
#include "platform/bundle.h"
#include "store/backup.h"
#include "store/database.h"
#include "store/standard_catalog.h"

namespace vornex {

std::expected<void, std::string> app_setup(Host& host) {
    register_app_bundle();

    if (auto registered = host.register_shortcut(save_shortcut); !registered)
        fmt::print(stderr, "global shortcut Ctrl+S skipped: {}\n", registered.error());
    if (auto registered = host.register_shortcut(open_shortcut); !registered)
        fmt::print(stderr, "global shortcut Ctrl+O skipped: {}\n", registered.error());

    auto data_dir = host.app_data_dir();
    if (!data_dir) return std::unexpected(data_dir.error());

    auto db_path = *data_dir / "kalvora.db";
    recover_interrupted_restore(db_path);
    auto db = open_database(db_path);
    if (!db) return std::unexpected(fmt::format("база данных: {}", db.error()));

    seed_catalog_if_empty(db->get(), host.resource_dir());

    host.manage(std::make_shared<AppState>(db_path, std::move(*db)));
    return {};
}

}  // namespace vornex
