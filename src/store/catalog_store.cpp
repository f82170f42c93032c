#include "store/catalog_store.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "model/catalog_category.h"
#include "model/line_kinds.h"
#include "model/unicode_text.h"
#include "store/memory_rank.h"
#include "store/record_rows.h"

namespace vornex {

namespace {

constexpr std::size_t memory_search_limit = 5;
constexpr std::size_t memory_search_min_bytes = 2;
// FTS5 joins AND terms at a cost that grows with the square of their number (a pasted page took
// seconds): a longer query is asked in batches of this many terms, and an item must match every
// batch.
constexpr std::size_t memory_search_batch_terms = 32;

std::expected<std::vector<CatalogItem>, std::string> collect_items(Statement& statement) {
    return collect_rows(statement, catalog_item_from_row);
}

// ?1 to ?7: name, unit, price, line type, category, sku, cost price.
Statement& bind_item_fields(Statement& statement, const CatalogItem& item) {
    return bind_fields<CatalogItem, 1, 2, 3, 4, 5, 8, 9>(statement, item, 1);
}

}  // namespace

std::expected<CatalogItem, std::string> catalog_item_from_row(const Statement& row) {
    return record_from_row<CatalogItem>(row);
}

std::expected<std::vector<CatalogItem>, std::string> list_catalog_items(
    sqlite3* db, std::optional<std::string_view> query) {
    const std::string needle = unicode_lower(unicode_trim(query.value_or("")));
    const std::string sql =
        needle.empty()
            ? fmt::format("{} ORDER BY name", catalog_row_query)
            : fmt::format("{} WHERE lower(name) LIKE ?1 ORDER BY name LIMIT 50", catalog_row_query);
    auto statement = Statement::prepare(db, sql);
    if (!statement) return std::unexpected(statement.error());
    if (!needle.empty()) statement->bind(1, fmt::format("%{}%", needle));
    return collect_items(*statement);
}

std::expected<std::vector<CatalogItem>, std::string> catalog_items_for_export(sqlite3* db) {
    auto statement = Statement::prepare(
        db,
        "SELECT name, unit, default_price, line_type, category FROM catalog_items ORDER BY name");
    if (!statement) return std::unexpected(statement.error());
    return collect_rows(*statement,
                        [](const Statement& row) -> std::expected<CatalogItem, std::string> {
                            CatalogItem item;
                            item.name = row.text(0);
                            item.unit = row.opt_text(1);
                            item.default_price = row.opt_real(2);
                            item.line_type = row.text(3);
                            item.category = row.text(4);
                            return item;
                        });
}

std::expected<CatalogItem, std::string> catalog_item_by_id(sqlite3* db, std::int64_t id) {
    auto statement = Statement::prepare(db, fmt::format("{} WHERE id = ?1", catalog_row_query));
    if (!statement) return std::unexpected(statement.error());
    statement->bind(1, id);
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(std::string(no_rows_error));
    return catalog_item_from_row(*statement);
}

std::expected<CatalogItem, std::string> store_catalog_item(sqlite3* db, CatalogItem item,
                                                           std::string_view stamp) {
    if (item.id) {
        auto statement = Statement::prepare(
            db,
            "UPDATE catalog_items SET name = ?1, unit = ?2, default_price = ?3, line_type = ?4, "
            "category = ?5, sku = ?6, cost_price = ?7, updated_at = ?8 WHERE id = ?9");
        if (!statement) return std::unexpected(statement.error());
        bind_item_fields(*statement, item).bind(8, stamp).bind(9, *item.id);
        if (auto done = statement->run(); !done) return std::unexpected(done.error());
        return item;
    }
    auto statement =
        Statement::prepare(db,
                           "INSERT INTO catalog_items (name, unit, default_price, line_type, "
                           "category, sku, cost_price, "
                           "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)");
    if (!statement) return std::unexpected(statement.error());
    bind_item_fields(*statement, item).bind(8, stamp);
    if (auto done = statement->run(); !done) return std::unexpected(done.error());
    item.id = sqlite3_last_insert_rowid(db);
    return item;
}

std::expected<void, std::string> remove_catalog_item(sqlite3* db, std::int64_t id) {
    for (std::string_view sql :
         {"UPDATE estimate_lines SET catalog_item_id = NULL WHERE catalog_item_id = ?1",
          "DELETE FROM catalog_items WHERE id = ?1"}) {
        auto statement = Statement::prepare(db, sql);
        if (!statement) return std::unexpected(statement.error());
        statement->bind(1, id);
        if (auto done = statement->run(); !done) return std::unexpected(done.error());
    }
    return {};
}

namespace {

constexpr std::string_view empty_name_error = "Invalid parameter name: empty name";

// A line as the memory rule reads it: the name trimmed, the type and category settled.
struct MemoryLine {
    std::string name;
    std::string line_type;
    std::string category;
    const RememberedLine* sent;
};

std::optional<MemoryLine> memory_line(const RememberedLine& line) {
    std::string name(unicode_trim(line.name));
    if (name.empty()) return std::nullopt;
    std::string line_type = line.line_type.value_or(std::string(line_type::full));
    const std::string_view given_category = unicode_trim(line.category.value_or(""));
    std::string category(given_category.empty() ? classify_catalog_category(name) : given_category);
    return MemoryLine{std::move(name), std::move(line_type), std::move(category), &line};
}

// The three writes of remembering, each prepared once however many lines it serves.
class MemoryWriter {
  public:
    explicit MemoryWriter(sqlite3* db) : db_(db) {}

    // Counts one use of the item found, or creates it; gives the item's id.
    std::expected<std::int64_t, std::string> write(const MemoryLine& line,
                                                   std::optional<std::int64_t> found,
                                                   std::string_view stamp) {
        if (found && line.sent->update_price) {
            auto statement = prepared(
                update_price_,
                "UPDATE catalog_items SET unit = ?1, default_price = ?2, line_type = ?3, "
                "category = ?4,\n"
                "                 usage_count = usage_count + 1, last_used = ?5, updated_at = ?5\n"
                "                 WHERE id = ?6");
            if (!statement) return std::unexpected(statement.error());
            (*statement)
                ->bind(1, line.sent->unit)
                .bind(2, line.sent->price)
                .bind(3, line.line_type)
                .bind(4, line.category)
                .bind(5, stamp)
                .bind(6, *found);
            if (auto done = (*statement)->run(); !done) return std::unexpected(done.error());
            return *found;
        }
        if (found) {
            // Counts the use, and fills in what the item lacks from a line of its own type: an
            // item remembered before its line was filled in (no price, or 0; no unit) takes the
            // line's. A value the item holds is never replaced.
            auto statement = prepared(
                count_use_,
                "UPDATE catalog_items SET usage_count = usage_count + 1, last_used = ?1, "
                "updated_at = ?1,\n"
                "                 unit = CASE WHEN (unit IS NULL OR trim(unit) = '') AND "
                "line_type = ?3 AND trim(?4) <> '' THEN ?4 ELSE unit END,\n"
                "                 default_price = CASE WHEN (default_price IS NULL OR "
                "default_price = 0) AND line_type = ?3 AND ?5 <> 0 THEN ?5 ELSE default_price "
                "END\n"
                "                 WHERE id = ?2");
            if (!statement) return std::unexpected(statement.error());
            (*statement)
                ->bind(1, stamp)
                .bind(2, *found)
                .bind(3, line.line_type)
                .bind(4, line.sent->unit)
                .bind(5, line.sent->price);
            if (auto done = (*statement)->run(); !done) return std::unexpected(done.error());
            return *found;
        }
        auto statement = prepared(insert_,
                                  "INSERT INTO catalog_items (name, unit, default_price, "
                                  "line_type, category, usage_count, "
                                  "last_used, created_at, updated_at)\n"
                                  "         VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6, ?6, ?6)");
        if (!statement) return std::unexpected(statement.error());
        (*statement)
            ->bind(1, line.name)
            .bind(2, line.sent->unit)
            .bind(3, line.sent->price)
            .bind(4, line.line_type)
            .bind(5, line.category)
            .bind(6, stamp);
        if (auto done = (*statement)->run(); !done) return std::unexpected(done.error());
        return sqlite3_last_insert_rowid(db_);
    }

    std::expected<CatalogItem, std::string> read_back(std::int64_t id) {
        auto statement = prepared(read_, fmt::format("{} WHERE id = ?1", catalog_row_query));
        if (!statement) return std::unexpected(statement.error());
        (*statement)->bind(1, id);
        auto row = (*statement)->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return std::unexpected(std::string(no_rows_error));
        return catalog_item_from_row(**statement);
    }

  private:
    std::expected<Statement*, std::string> prepared(std::optional<Statement>& slot,
                                                    std::string_view sql) {
        if (slot) {
            slot->reset();
        } else {
            auto statement = Statement::prepare(db_, sql);
            if (!statement) return std::unexpected(statement.error());
            slot.emplace(std::move(*statement));
        }
        return &*slot;
    }

    sqlite3* db_;
    std::optional<Statement> update_price_, count_use_, insert_, read_;
};

// The first id per folded name, in the order in which "SELECT id FROM catalog_items WHERE
// lower(name) = lower(?1)" meets the rows: it reads the name index, so by name, then by id.
// One pass over the catalogue in place of one pass per remembered line.
std::expected<std::unordered_map<std::string, std::int64_t>, std::string> first_ids_by_name(
    sqlite3* db, const std::vector<MemoryLine>& wanted) {
    std::unordered_map<std::string, std::int64_t> found;
    std::unordered_set<std::string> names;
    for (const MemoryLine& line : wanted) names.insert(unicode_lower(line.name));
    auto rows = Statement::prepare(db, "SELECT id, name FROM catalog_items ORDER BY name, id");
    if (!rows) return std::unexpected(rows.error());
    for (;;) {
        auto row = rows->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return found;
        std::string folded = unicode_lower(rows->text(1));
        if (names.contains(folded)) found.try_emplace(std::move(folded), rows->int64(0));
    }
}

}  // namespace

std::expected<CatalogItem, std::string> remember_catalog_item(sqlite3* db,
                                                              const RememberedLine& line,
                                                              std::string_view stamp) {
    const auto memory = memory_line(line);
    if (!memory) return std::unexpected(std::string(empty_name_error));

    std::optional<std::int64_t> found;
    if (auto lookup =
            Statement::prepare(db, "SELECT id FROM catalog_items WHERE lower(name) = lower(?1)")) {
        lookup->bind(1, memory->name);
        if (auto row = lookup->step(); row && *row) found = lookup->int64(0);
    }

    MemoryWriter writer(db);
    auto id = writer.write(*memory, found, stamp);
    if (!id) return std::unexpected(id.error());
    return writer.read_back(*id);
}

std::expected<std::vector<CatalogItem>, std::string> remember_catalog_items(
    sqlite3* db, const std::vector<RememberedLine>& lines, std::string_view stamp) {
    std::vector<MemoryLine> memory;
    memory.reserve(lines.size());
    for (const RememberedLine& line : lines) {
        auto settled = memory_line(line);
        if (!settled) return std::unexpected(std::string(empty_name_error));
        memory.push_back(std::move(*settled));
    }
    if (memory.empty()) return std::vector<CatalogItem>{};
    return in_transaction(db, [&]() -> std::expected<std::vector<CatalogItem>, std::string> {
        auto ids = first_ids_by_name(db, memory);
        if (!ids) return std::unexpected(ids.error());
        MemoryWriter writer(db);
        std::vector<CatalogItem> items;
        items.reserve(memory.size());
        for (const MemoryLine& line : memory) {
            std::string folded = unicode_lower(line.name);
            auto known = ids->find(folded);
            auto id = writer.write(
                line, known == ids->end() ? std::nullopt : std::optional(known->second), stamp);
            if (!id) return std::unexpected(id.error());
            // A later line of the batch that names this item finds it, as a later call would.
            if (known == ids->end()) ids->emplace(std::move(folded), *id);
            auto item = writer.read_back(*id);
            if (!item) return std::unexpected(item.error());
            items.push_back(std::move(*item));
        }
        return items;
    });
}

namespace {

// The distinct white-space separated pieces of the query, in order.
std::vector<std::string_view> distinct_pieces(std::string_view query) {
    std::vector<std::string_view> pieces;
    std::unordered_set<std::string_view> taken;
    for (std::string_view piece : unicode_split_whitespace(query)) {
        // A repeated piece asks nothing new.
        if (taken.insert(piece).second) pieces.push_back(piece);
    }
    return pieces;
}

std::string joined_terms(std::span<const std::string_view> pieces) {
    std::string terms;
    for (std::string_view piece : pieces) {
        if (!terms.empty()) terms += " AND ";
        terms += '"';
        for (char c : piece) {
            if (c == '"') terms += '"';
            terms += c;
        }
        terms += "\"*";
    }
    return terms;
}

}  // namespace

std::string fts_prefix_terms(std::string_view query) {
    return joined_terms(distinct_pieces(query));
}

std::vector<std::string> fts_prefix_term_batches(std::string_view query) {
    const std::vector<std::string_view> pieces = distinct_pieces(query);
    std::vector<std::string> batches;
    for (std::size_t at = 0; at < pieces.size(); at += memory_search_batch_terms) {
        const std::size_t count = std::min(memory_search_batch_terms, pieces.size() - at);
        batches.push_back(joined_terms(std::span(pieces).subspan(at, count)));
    }
    return batches;
}

namespace {

struct MemoryCandidate {
    double rank;
    std::int64_t usage;
    std::int64_t id;
    // Full-text rank, then use, then id: what ordering the matches by bm25() and usage_count
    // gives, ties kept in the index's id order.
    bool operator<(const MemoryCandidate& other) const {
        if (rank != other.rank) return rank < other.rank;
        if (usage != other.usage) return usage > other.usage;
        return id < other.id;
    }
};

// The best `limit` matches. Only the matches ranked at least as well as the limit-th need their
// use read; for a broad prefix that is a small part of thousands.
std::expected<std::vector<std::int64_t>, std::string> best_memory_matches(
    sqlite3* db, std::vector<RankedMatch> matches, std::size_t limit) {
    auto usage = Statement::prepare(db, "SELECT usage_count FROM catalog_items WHERE id = ?1");
    if (!usage) return std::unexpected(usage.error());
    // A damaged index can give ranks that are no numbers; those compare false either way, so no
    // cut would take them and the rounds below would never end. They rank as a match of no
    // weight: after every real one, then by use.
    for (RankedMatch& match : matches)
        if (!std::isfinite(match.rank)) match.rank = 0.0;
    std::vector<MemoryCandidate> chosen;
    auto rest = matches.begin();
    const auto by_rank = [](const RankedMatch& a, const RankedMatch& b) { return a.rank < b.rank; };
    while (chosen.size() < limit && rest != matches.end()) {
        const std::size_t need = limit - chosen.size();
        const auto nth =
            rest + static_cast<std::ptrdiff_t>(std::min<std::size_t>(need, matches.end() - rest)) -
            1;
        std::nth_element(rest, nth, matches.end(), by_rank);
        const double cut = nth->rank;
        const auto tied = std::partition(rest, matches.end(),
                                         [cut](const RankedMatch& m) { return m.rank <= cut; });
        std::sort(rest, tied,
                  [](const RankedMatch& a, const RankedMatch& b) { return a.id < b.id; });
        std::vector<MemoryCandidate> round;
        for (auto m = rest; m != tied; ++m) {
            usage->reset();
            usage->bind(1, m->id);
            auto row = usage->step();
            if (!row) return std::unexpected(row.error());
            // An index entry without its item is passed over, as a join would.
            if (*row) round.push_back({m->rank, usage->int64(0), m->id});
        }
        std::sort(round.begin(), round.end());
        if (round.size() > need) round.resize(need);
        chosen.insert(chosen.end(), round.begin(), round.end());
        rest = tied;
    }
    std::vector<std::int64_t> ids;
    for (const auto& candidate : chosen) ids.push_back(candidate.id);
    return ids;
}

// The items that match every batch, ranked by the sum of their batch ranks: bm25() is a sum over
// the query's terms, each term's part taken alone, so the sum is the rank of the whole query.
std::expected<std::vector<RankedMatch>, std::string> matches_of_every_batch(
    sqlite3* db, const std::vector<std::string>& batches) {
    std::vector<RankedMatch> matches;
    for (std::size_t k = 0; k < batches.size(); ++k) {
        auto found = rank_memory_matches(db, batches[k]);
        if (!found) return std::unexpected(found.error());
        const auto by_id = [](const RankedMatch& a, const RankedMatch& b) { return a.id < b.id; };
        std::sort(found->begin(), found->end(), by_id);
        if (k == 0) {
            matches = std::move(*found);
        } else {
            std::vector<RankedMatch> both;
            auto other = found->begin();
            for (const RankedMatch& m : matches) {
                other = std::lower_bound(other, found->end(), m, by_id);
                if (other != found->end() && other->id == m.id)
                    both.push_back({m.rank + other->rank, m.id});
            }
            matches = std::move(both);
        }
        if (matches.empty()) break;  // no later batch can bring an item back
    }
    return matches;
}

}  // namespace

std::expected<std::vector<CatalogItem>, std::string> search_memory_items(sqlite3* db,
                                                                         std::string_view query) {
    const std::string_view trimmed = unicode_trim(query);
    if (trimmed.size() < memory_search_min_bytes) return std::vector<CatalogItem>{};
    // One read transaction for the few statements, so a database file is locked once.
    return in_transaction(db, [&]() -> std::expected<std::vector<CatalogItem>, std::string> {
        auto matches = matches_of_every_batch(db, fts_prefix_term_batches(trimmed));
        if (!matches) return std::unexpected(matches.error());
        auto ids = best_memory_matches(db, std::move(*matches), memory_search_limit);
        if (!ids) return std::unexpected(ids.error());
        auto read = Statement::prepare(db, fmt::format("{} WHERE id = ?1", catalog_row_query));
        if (!read) return std::unexpected(read.error());
        std::vector<CatalogItem> items;
        for (std::int64_t id : *ids) {
            read->reset();
            read->bind(1, id);
            auto row = read->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) continue;
            auto item = catalog_item_from_row(*read);
            if (!item) return std::unexpected(item.error());
            items.push_back(std::move(*item));
        }
        return items;
    });
}

}  // namespace vornex
