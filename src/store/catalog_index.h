// Writing the catalogue's full-text index once for a whole batch of catalogue writes.
//
// The index follows catalog_items through its triggers, one index write per row, which costs
// most of a large import. Inside the batch's transaction the insert and update triggers are set
// aside, the rows written, the index brought up to date in one pass and the triggers put back
// as they were stored; the transaction makes it all or nothing, so the schema and the index
// read afterwards exactly as if the triggers had fired row by row.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vornex {

class DeferredCatalogIndex {
  public:
    // Must run inside a transaction. Sets the triggers aside only when both read exactly as the
    // schema writes them; otherwise they stay and keep writing the index row by row.
    static std::expected<DeferredCatalogIndex, std::string> begin(sqlite3* db);

    bool deferred() const { return deferred_; }
    // Before a row is updated: the name it had and the name it gets. A row the batch did not
    // rename needs no index write.
    void updating(std::int64_t id, std::string_view stored_name, std::string_view new_name);
    // Writes the index for every row the batch inserted or updated and puts the triggers back.
    std::expected<void, std::string> finish(sqlite3* db);

  private:
    // A renamed row's two index writes cost about what indexing this many rows in one pass does.
    static constexpr std::size_t rename_cost_in_rows = 32;

    std::expected<void, std::string> index_renamed_rows(sqlite3* db);

    bool deferred_ = false;
    std::int64_t last_id_before_ = 0;  // rows above it are the batch's own
    std::vector<std::string> triggers_;
    struct Renamed {
        std::string indexed;  // as the index holds it
        std::string current;  // as the batch last wrote it
    };
    std::unordered_map<std::int64_t, Renamed> updated_;  // rows that existed before the batch
};

}  // namespace vornex
