// Writing the catalogue's full-text index once for a whole batch of catalogue writes.
//
// The index follows catalog_items through its triggers, one index write per row, which costs
// most of a large import. Inside the batch's transaction the insert and update triggers are set
// aside, the rows written, the index brought up to date in one pass and the triggers put back
// as they were stored; the transaction makes it all or nothing, so the schema and the index
// read afterwards exactly as if the triggers had fired row by row.
#pragma once

#include <sqlite3.h>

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
    // Before a row that existed before the batch is updated: its name as the index holds it.
    void updating(std::int64_t id, std::string_view stored_name);
    // Writes the index for every row the batch inserted or updated and puts the triggers back.
    std::expected<void, std::string> finish(sqlite3* db);

  private:
    bool deferred_ = false;
    std::int64_t last_id_before_ = 0;  // rows above it are the batch's own
    std::vector<std::string> triggers_;
    std::unordered_map<std::int64_t, std::string> indexed_names_;  // updated rows, as indexed
};

}  // namespace vornex
