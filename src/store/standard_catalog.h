// The standard catalogue: the workbooks of an "examples" folder, or the list built into the
// program, merged into one item per name. It fills an empty catalogue at start-up and tops up
// the catalogue on request.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/seed_item.h"

namespace vornex {

// The built-in list: header comments, then per section a blank line, "# --- name ---" and
// lines "name | unit | category | type | price".
extern const std::string_view builtin_standard_catalog;

// One line of the built-in list; none for blank and comment lines and for an empty name.
std::optional<SeedItem> parse_seed_line(std::string_view line);

// 4 for a price, 2 for a unit, 1 for a type other than "full".
int catalog_item_richness(const SeedItem& item);

// One item per name ignoring case, sorted by the lower-cased name's bytes.
std::vector<SeedItem> merge_catalog_items(const std::vector<SeedItem>& items);

// "examples" or "../examples" under the working directory, else beside the sources; the first
// that exists, "examples" when none does.
std::filesystem::path find_examples_dir();

// The items of the folder's "*.xlsx" workbooks; the built-in list when they give none.
std::vector<SeedItem> load_standard_catalog(const std::filesystem::path& folder);

// Adds the standard items whose names the catalogue lacks, in one transaction; the number added.
// The caller holds the connection lock.
std::expected<std::int64_t, std::string> merge_standard_catalog(
    sqlite3* db, const std::filesystem::path& folder);
// The same for items already loaded (load_standard_catalog), so that the folder can be read
// before the lock is taken.
std::expected<std::int64_t, std::string> merge_standard_items(sqlite3* db,
                                                              const std::vector<SeedItem>& loaded);

// Fills an empty catalogue from the standard catalogue found in `folder`, in one transaction.
// A non-empty catalogue is left alone.
std::expected<void, std::string> seed_standard_catalog(sqlite3* db,
                                                       const std::filesystem::path& folder);

// The start-up step, given the host's resource folder: its "examples" entry first, else
// find_examples_dir(). Failures go to standard error as "catalog seed warning: {}" and
// start-up goes on.
void seed_catalog_if_empty(sqlite3* db,
                           const std::expected<std::filesystem::path, std::string>& resource_dir);

}  // namespace vornex
