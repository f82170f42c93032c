// The full-text rank of every catalogue item a memory query matches, computed as FTS5's bm25()
// computes it but without its cost per match.
//
// bm25() reads each match's token count through its own lookup statement, which costs several
// times the match itself; a broad prefix ("м") matches thousands of items. Here the counts come
// from the index's size table in the same pass (the table FTS5 reads them from), the term
// frequencies from the match itself, and the sum is bm25's own:
//   −Σ idf(term) · f·(k1 + 1) / (f + k1·(1 − b + b·|D| / avgdl)),  k1 = 1.2, b = 0.75,
//   idf = ln((N − n + 0.5) / (n + 0.5)), at least 1e-6.
// Items of equal term frequencies and length get bit-equal ranks, as with bm25().
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vornex {

// Makes the ranking available on the connection; open_database does it for every connection.
std::expected<void, std::string> register_memory_rank(sqlite3* db);

struct RankedMatch {
    double rank;  // lower is better, as bm25()
    std::int64_t id;
};

// Every item of catalog_fts matching the FTS5 query `match`, in rowid order, with its rank.
std::expected<std::vector<RankedMatch>, std::string> rank_memory_matches(sqlite3* db,
                                                                         std::string_view match);

}  // namespace vornex
