/*
 * Registers an FTS5 auxiliary function that, called once per matching row, records into a
 * MatchScan bound as a pointer parameter the index totals and per-phrase item counts (first call
 * only), then each match's rowid, token length and per-phrase frequencies. rank_memory_matches
 * runs the query with that scan bound and computes bm25-style scores from what was collected.
 * register_memory_rank must run on the connection first.
 */
#include "store/memory_rank.h"

#include <cmath>

#include "store/database.h"

namespace vornex {

namespace {

// Type tag shared by sqlite3_bind_pointer and sqlite3_value_pointer; a pointer bound under another
// tag reads back as null, and scan_match reports an error.
constexpr const char* scan_pointer_type = "vornex_memory_scan";

// What one query's pass collects: the index's totals once, then each match.
struct MatchScan {
    bool started = false;
    sqlite3_int64 rows = 0;    // items in the index
    sqlite3_int64 tokens = 0;  // tokens of all of them
    int phrases = 0;
    std::vector<sqlite3_int64> phrase_hits;  // items matching each phrase alone
    std::vector<std::int64_t> ids;
    std::vector<int> lengths;
    // Flat layout, match by match: the frequency of phrase i in match m sits at m * phrases + i.
    std::vector<int> frequencies;  // phrases per match
};

int count_row(const Fts5ExtensionApi*, Fts5Context*, void* count) {
    ++*static_cast<sqlite3_int64*>(count);
    return SQLITE_OK;
}

// The first varint of the size table's blob: the item's token count (one indexed column).
bool first_varint(const unsigned char* data, int size, int& value) {
    std::uint64_t v = 0;
    // SQLite varint: up to eight bytes of 7 bits each, a set high bit meaning more follow, and a
    // ninth byte of all 8 bits. Bytes 0x81 0x05 give (1 << 7) | 5 = 133.
    for (int i = 0; i < size && i < 9; ++i) {
        if (i == 8) {
            v = (v << 8) | data[i];
            break;
        }
        v = (v << 7) | (data[i] & 0x7f);
        if (!(data[i] & 0x80)) break;
    }
    // An empty blob or a value past int range fails, and scan_match falls back to xColumnSize.
    if (size <= 0 || v > 0x7fffffff) return false;
    value = static_cast<int>(v);
    return true;
}

// vornex_memory_scan(catalog_fts, scan pointer, size blob): records the current match.
void scan_match(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int count,
                sqlite3_value** values) {
    // FTS5 passes the arguments after the table column: values[0] is the scan pointer and
    // values[1] is the size blob.
    auto* scan = count == 2
                     ? static_cast<MatchScan*>(sqlite3_value_pointer(values[0], scan_pointer_type))
                     : nullptr;
    if (!scan) {
        sqlite3_result_error(context, "vornex_memory_scan: no scan to record into", -1);
        return;
    }
    int rc = SQLITE_OK;
    if (!scan->started) {
        scan->started = true;
        rc = api->xRowCount(fts, &scan->rows);
        if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &scan->tokens);
        scan->phrases = api->xPhraseCount(fts);
        // One phrase: every match is a hit, counted at the end without a second pass.
        for (int i = 0; rc == SQLITE_OK && scan->phrases > 1 && i < scan->phrases; ++i) {
            sqlite3_int64 hits = 0;
            rc = api->xQueryPhrase(fts, i, &hits, count_row);
            scan->phrase_hits.push_back(hits);
        }
    }
    int length = 0;
    const auto* size = static_cast<const unsigned char*>(sqlite3_value_blob(values[1]));
    // A missing docsize row (NULL from the LEFT JOIN) or an unreadable blob falls back to FTS5's
    // own length lookup.
    if (rc == SQLITE_OK && !(size && first_varint(size, sqlite3_value_bytes(values[1]), length)))
        rc = api->xColumnSize(fts, -1, &length);
    int instances = 0;
    if (rc == SQLITE_OK) rc = api->xInstCount(fts, &instances);
    const std::size_t base = scan->frequencies.size();
    // A zeroed slot per phrase for this match even when it has no instances, so the flat layout
    // keeps pace with ids.
    scan->frequencies.resize(base + static_cast<std::size_t>(scan->phrases), 0);
    for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
        int phrase = 0, column = 0, offset = 0;
        rc = api->xInst(fts, i, &phrase, &column, &offset);
        if (rc == SQLITE_OK && phrase >= 0 && phrase < scan->phrases)
            ++scan->frequencies[base + static_cast<std::size_t>(phrase)];
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
    }
    scan->ids.push_back(api->xRowid(fts));
    scan->lengths.push_back(length);
    sqlite3_result_null(context);
}

// Obtains the fts5_api pointer through SELECT fts5(?1) with a pointer bound under the
// "fts5_api_ptr" tag; it stays null when FTS5 is absent.
fts5_api* fts5_api_of(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK)
        return nullptr;
    sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    return api;
}

}  // namespace

std::expected<void, std::string> register_memory_rank(sqlite3* db) {
    fts5_api* api = fts5_api_of(db);
    if (!api || api->iVersion < 2)
        return std::unexpected(std::string("the full-text engine FTS5 is not available"));
    if (api->xCreateFunction(api, "vornex_memory_scan", nullptr, scan_match, nullptr) != SQLITE_OK)
        return std::unexpected(sqlite_error(db));
    return {};
}

std::expected<std::vector<RankedMatch>, std::string> rank_memory_matches(sqlite3* db,
                                                                         std::string_view match) {
    auto statement =
        Statement::prepare(db,
                           "SELECT vornex_memory_scan(catalog_fts, ?2, d.sz) FROM catalog_fts "
                           "LEFT JOIN catalog_fts_docsize d ON d.id = catalog_fts.rowid "
                           "WHERE catalog_fts MATCH ?1");
    if (!statement) return std::unexpected(statement.error());
    MatchScan scan;
    statement->bind(1, match);
    // The scan lives in this frame and is bound with no destructor, so it must outlive every step
    // below.
    sqlite3_bind_pointer(statement->get(), 2, &scan, scan_pointer_type, nullptr);
    for (;;) {
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
    }

    std::vector<RankedMatch> ranked;
    if (scan.ids.empty()) return ranked;
    // With one phrase, every match contains it, so n is the number of matches.
    if (scan.phrases == 1) scan.phrase_hits = {static_cast<sqlite3_int64>(scan.ids.size())};
    // bm25()'s constants and its order of operations, so equal inputs give equal ranks.
    const double k1 = 1.2;
    const double b = 0.75;
    const double avgdl = static_cast<double>(scan.tokens) / static_cast<double>(scan.rows);
    std::vector<double> idf;
    for (sqlite3_int64 hits : scan.phrase_hits) {
        double value = std::log((scan.rows - hits + 0.5) / (hits + 0.5));
        // A term in more than half the items gives a negative log, which is floored: N = 10 and n
        // = 8 give ln(2.5 / 8.5) < 0, which becomes 1e-6.
        idf.push_back(value <= 0.0 ? 1e-6 : value);
    }
    ranked.reserve(scan.ids.size());
    for (std::size_t m = 0; m < scan.ids.size(); ++m) {
        const double D = scan.lengths[m];
        double score = 0.0;
        for (int i = 0; i < scan.phrases; ++i) {
            const double f = scan.frequencies[m * static_cast<std::size_t>(scan.phrases) +
                                              static_cast<std::size_t>(i)];
            score += idf[static_cast<std::size_t>(i)] *
                     ((f * (k1 + 1.0)) / (f + k1 * (1 - b + b * D / avgdl)));
        }
        // Negated so that lower is better, as with bm25(), keeping its order of operations.
        ranked.push_back({-1.0 * score, scan.ids[m]});
    }
    return ranked;
}

}  // namespace vornex
