// Loading the standard catalogue and writing it into the catalogue table.
#include <fmt/format.h>

#include <cstdio>

#include "files/catalog_file.h"
#include "store/database.h"
#include "store/standard_catalog.h"

namespace vornex {

namespace {

// Shared by the fill of an empty catalogue and the merge into an existing one; insert_seed_item
// binds the item's fields in this column order.
constexpr std::string_view insert_seed_sql =
    "INSERT INTO catalog_items (name, unit, default_price, line_type, category) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";

// Reads the catalogue compiled into the program one line at a time. Lines that parse_seed_line
// rejects are skipped, and a last line without a newline is still read.
std::vector<SeedItem> builtin_items() {
    std::vector<SeedItem> items;
    std::string_view text = builtin_standard_catalog;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Drops a trailing carriage return so text with CRLF line ends parses the same as text
        // with LF.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (auto item = parse_seed_line(line)) items.push_back(std::move(*item));
        // The last line has no newline after it, so stop here: removing end + 1 characters would
        // not shorten the text.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return items;
}

// Gathers the items of every .xlsx workbook found directly in the folder, in listing order. A
// workbook that read_catalog_file cannot read adds nothing and does not stop the others.
std::vector<SeedItem> workbook_items(const std::filesystem::path& folder) {
    std::vector<SeedItem> items;
    std::error_code error;
    // Stepping with an error code: a listing that fails part way ends it instead of throwing.
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        const std::filesystem::path& path = entries->path();
        if (path.extension() != ".xlsx") continue;
        auto data = read_catalog_file(path);
        if (!data) continue;
        items.insert(items.end(), std::make_move_iterator(data->items.begin()),
                     std::make_move_iterator(data->items.end()));
    }
    return items;
}

std::expected<void, std::string> insert_seed_item(Statement& insert, const SeedItem& item) {
    // The reset lets one prepared statement serve every item of the loop.
    insert.reset();
    insert.bind(1, item.name)
        .bind(2, item.unit)
        .bind(3, item.price)
        .bind(4, item.line_type)
        .bind(5, item.category);
    return insert.run();
}

}  // namespace

// The workbooks are used when the folder exists and yields at least one item. A missing or
// unreadable folder, or one with no usable workbook, falls back to the built-in list.
std::vector<SeedItem> load_standard_catalog(const std::filesystem::path& folder) {
    std::error_code error;
    const auto status = std::filesystem::status(folder, error);
    if (!error && std::filesystem::exists(status)) {
        std::vector<SeedItem> items = workbook_items(folder);
        if (!items.empty()) return items;
    }
    return builtin_items();
}

std::expected<std::int64_t, std::string> merge_standard_catalog(
    sqlite3* db, const std::filesystem::path& folder) {
    return merge_standard_items(db, load_standard_catalog(folder));
}

std::expected<std::int64_t, std::string> merge_standard_items(sqlite3* db,
                                                              const std::vector<SeedItem>& loaded) {
    // Nothing loaded means nothing to add: no transaction is opened.
    if (loaded.empty()) return 0;
    // The existence check below is made for each item of merge_catalog_items' result, not for the
    // raw loaded list.
    const std::vector<SeedItem> merged = merge_catalog_items(loaded);
    // One transaction for the whole merge. It returns how many items were added, skipping each one
    // whose name already matches a row under SQLite's lower().
    return in_transaction(db, [&]() -> std::expected<std::int64_t, std::string> {
        auto exists = Statement::prepare(
            db, "SELECT COUNT(*) FROM catalog_items WHERE lower(name) = lower(?1)");
        if (!exists) return std::unexpected(exists.error());
        auto insert = Statement::prepare(db, insert_seed_sql);
        if (!insert) return std::unexpected(insert.error());
        std::int64_t added = 0;
        for (const SeedItem& item : merged) {
            exists->reset();
            exists->bind(1, item.name);
            auto row = exists->step();
            if (!row) return std::unexpected(row.error());
            // A step that gives no row counts as the name being absent.
            if (*row && exists->int64(0) > 0) continue;
            if (auto done = insert_seed_item(*insert, item); !done)
                return std::unexpected(done.error());
            ++added;
        }
        return added;
    });
}

std::expected<void, std::string> seed_standard_catalog(sqlite3* db,
                                                       const std::filesystem::path& folder) {
    auto count = query_integer(db, "SELECT COUNT(*) FROM catalog_items");
    if (!count) return std::unexpected(count.error());
    // Only an empty catalogue is filled. Any existing row leaves it as it is.
    if (*count > 0) return {};

    // Clears what an emptied catalogue may still be linked from, before refilling it.
    for (std::string_view sql :
         {"UPDATE estimate_lines SET catalog_item_id = NULL", "DELETE FROM catalog_items"}) {
        if (auto done = exec_sql(db, sql); !done) return done;
    }

    const std::vector<SeedItem> loaded = load_standard_catalog(folder);
    if (loaded.empty()) return {};
    const std::vector<SeedItem> merged = merge_catalog_items(loaded);
    return in_transaction(db, [&]() -> std::expected<void, std::string> {
        auto insert = Statement::prepare(db, insert_seed_sql);
        if (!insert) return std::unexpected(insert.error());
        for (const SeedItem& item : merged) {
            if (auto done = insert_seed_item(*insert, item); !done) return done;
        }
        return {};
    });
}

void seed_catalog_if_empty(sqlite3* db,
                           const std::expected<std::filesystem::path, std::string>& resource_dir) {
    // The examples folder under the resource directory is used when it exists, otherwise
    // find_examples_dir's folder.
    std::filesystem::path folder = find_examples_dir();
    if (resource_dir) {
        std::error_code error;
        if (std::filesystem::exists(*resource_dir / "examples", error))
            folder = *resource_dir / "examples";
    }
    // A failed seed is only reported on stderr, so start-up goes on with whatever catalogue is
    // there.
    if (auto seeded = seed_standard_catalog(db, folder); !seeded) {
        fmt::print(stderr, "catalog seed warning: {}\n", seeded.error());
        std::fflush(stderr);
    }
}

}  // namespace vornex
