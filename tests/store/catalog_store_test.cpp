/*
 * Tests the catalogue store over an in-memory database opened fresh for each test. The areas
 * covered are listing with an optional substring query, saving, fetching and deleting items, and
 * remembering items from estimate lines, which counts uses and fills missing fields. Also covered
 * are building full-text prefix terms and the memory search with its ranking and limits. Helpers
 * add an item with an optional usage count, collect the names of a list result, and read one
 * column as text. Several search tests take their expected answer from one_statement_ids, a single
 * query that joins the full-text table to the items and orders by bm25, then by usage. One test
 * forks so that a search over a damaged index cannot hang the run.
 */
#include "store/catalog_store.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "model/unicode_text.h"
#include "support/estimate_fixtures.h"
#include "support/memory_catalogue.h"

namespace vornex {
namespace {

// Tests compare created_at, updated_at and last_used against this text exactly.
constexpr std::string_view stamp = "2026-03-01T10:20:30Z";

class CatalogStore : public testing::Test {
  protected:
    void SetUp() override {
        auto opened = open_database(":memory:");
        ASSERT_TRUE(opened) << opened.error();
        db = std::move(*opened);
    }

    // Usage is set with a direct UPDATE because store_catalog_item stores a new item with usage 0
    // whatever it is sent, as SaveInsertsUpdatesAndKeepsUsage shows.
    std::int64_t add(std::string name, int usage = 0) {
        auto stored = store_catalog_item(db.get(), make_catalog_item(std::move(name)),
                                         "2026-01-01T00:00:00Z");
        EXPECT_TRUE(stored) << stored.error();
        if (usage > 0)
            exec_sql(db.get(),
                     fmt::format("UPDATE catalog_items SET usage_count = {} WHERE id = {}", usage,
                                 *stored->id));
        return *stored->id;
    }

    // A failed result records the error and yields an empty list, so comparisons still run.
    std::vector<std::string> names(
        const std::expected<std::vector<CatalogItem>, std::string>& items) {
        EXPECT_TRUE(items) << items.error();
        std::vector<std::string> out;
        if (items)
            for (const auto& item : *items) out.push_back(item.name);
        return out;
    }

    // The column name is pasted into the SQL text. SQL NULL comes back as the text "NULL", so a
    // null can be told apart from an empty string.
    std::string column(std::int64_t id, std::string_view name) {
        auto statement = Statement::prepare(
            db.get(), fmt::format("SELECT {} FROM catalog_items WHERE id = {}", name, id));
        EXPECT_TRUE(statement && *statement->step());
        return statement->is_null(0) ? "NULL" : statement->text(0);
    }

    Database db;
};

using Names = std::vector<std::string>;

// The order is by raw UTF-8 bytes: "B" is 0x42, and every Cyrillic letter starts at 0xD0 or above.
// Capital К is 0xD0 0x9A and small а is 0xD0 0xB0, so "Кирпич" sorts before "арматура".
TEST_F(CatalogStore, ListWithoutQueryReturnsAllByNameBytes) {
    for (auto name : {"кирпич", "Кирпич", "Brick", "арматура", "Арматура"}) add(name);
    // A null query, an empty query and one made only of spaces, a no-break space and a tab must
    // all behave as no query.
    for (std::optional<std::string_view> query :
         {std::optional<std::string_view>{}, std::optional<std::string_view>{""},
          std::optional<std::string_view>{" \u00a0\t"}}) {
        // Latin before Cyrillic, capital Cyrillic before small.
        EXPECT_EQ(names(list_catalog_items(db.get(), query)),
                  (Names{"Brick", "Арматура", "Кирпич", "арматура", "кирпич"}));
    }
}

// The query is trimmed and case-folded (Ё included) and then matched as a substring. _ and % keep
// their LIKE meaning.
TEST_F(CatalogStore, ListQueryFoldsCaseAndKeepsLikeWildcards) {
    add("Кирпич рядовой");
    add("Плитка керамическая");
    add("Ёлка 100%");
    for (auto query : {"кирпич", "КИРПИЧ", "ирпич", "  Кирпич  "})
        EXPECT_EQ(names(list_catalog_items(db.get(), query)), Names{"Кирпич рядовой"}) << query;
    EXPECT_EQ(names(list_catalog_items(db.get(), "ЁЛКА")), Names{"Ёлка 100%"});
    // "_" matches any single character, so all three names match.
    EXPECT_EQ(names(list_catalog_items(db.get(), "_")).size(), 3u);
    // "к%ч" matches any к followed later by ч, which is why "керамическая" is found along with
    // "Кирпич".
    EXPECT_EQ(names(list_catalog_items(db.get(), "к%ч")),
              (Names{"Кирпич рядовой", "Плитка керамическая"}));
    EXPECT_EQ(names(list_catalog_items(db.get(), "кирп_ч")), Names{"Кирпич рядовой"});
    EXPECT_EQ(names(list_catalog_items(db.get(), "цемент")), Names{});
}

// Only a searched list is capped at 50 items. An unfiltered list returns all 60.
TEST_F(CatalogStore, SearchedListIsLimitedTo50) {
    for (int i = 0; i < 60; ++i) add(fmt::format("Позиция {:02}", i));
    EXPECT_EQ(names(list_catalog_items(db.get(), "позиция")).size(), 50u);
    EXPECT_EQ(names(list_catalog_items(db.get(), std::nullopt)).size(), 60u);
}

TEST_F(CatalogStore, SaveInsertsUpdatesAndKeepsUsage) {
    // Sent with usage 7 and a last_used value, both of which the store must ignore on insert.
    CatalogItem item{std::nullopt,           "  Труба ППР ", "м", 60.0, "full", "material", 7,
                     "2025-05-05T00:00:00Z", "T-20",         40.0};
    auto inserted = store_catalog_item(db.get(), item, stamp);
    ASSERT_TRUE(inserted) << inserted.error();
    ASSERT_TRUE(inserted->id);
    item.id = inserted->id;
    // The reply echoes the input, usage 7 included, and not the stored row.
    EXPECT_EQ(*inserted, item);  // the reply is the item as sent

    auto stored = catalog_item_by_id(db.get(), *item.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "  Труба ППР ");  // stored untrimmed
    EXPECT_EQ(stored->usage_count, 0);
    EXPECT_EQ(stored->last_used, std::nullopt);
    EXPECT_EQ(column(*item.id, "created_at"), stamp);
    EXPECT_EQ(column(*item.id, "updated_at"), stamp);

    CatalogItem changed = *stored;
    changed.name = "Труба ППР 20";
    changed.default_price = std::nullopt;
    // Usage is not writable through a save: 99 is dropped and the stored value stays 0.
    changed.usage_count = 99;
    ASSERT_TRUE(store_catalog_item(db.get(), changed, "2026-04-04T04:04:04Z"));
    stored = catalog_item_by_id(db.get(), *item.id);
    EXPECT_EQ(stored->name, "Труба ППР 20");
    EXPECT_EQ(stored->default_price, std::nullopt);
    EXPECT_EQ(stored->usage_count, 0);
    // created_at keeps the insert stamp, while updated_at takes the new one.
    EXPECT_EQ(column(*item.id, "created_at"), stamp);
    EXPECT_EQ(column(*item.id, "updated_at"), "2026-04-04T04:04:04Z");
}

// Saving an id with no row updates nothing, inserts nothing and still succeeds with the item
// echoed back.
TEST_F(CatalogStore, SaveWithUnknownIdRepliesItemAndStoresNothing) {
    CatalogItem item{424242, "Призрак", std::nullopt, std::nullopt, "full", "work", 0, {}, {}, {}};
    auto saved = store_catalog_item(db.get(), item, stamp);
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, item);
    EXPECT_EQ(names(list_catalog_items(db.get(), std::nullopt)), Names{});
}

TEST_F(CatalogStore, SaveWithDuplicateSkuFailsWithDatabaseText) {
    CatalogItem item{std::nullopt, "А", std::nullopt, std::nullopt, "full",
                     "work",       0,   {},           "SKU-1",      {}};
    ASSERT_TRUE(store_catalog_item(db.get(), item, stamp));
    item.name = "Б";
    auto second = store_catalog_item(db.get(), item, stamp);
    ASSERT_FALSE(second);
    // The error carries SQLite's own constraint message.
    EXPECT_NE(second.error().find("UNIQUE constraint failed"), std::string::npos) << second.error();
}

TEST_F(CatalogStore, GetUnknownIdFails) {
    auto missing = catalog_item_by_id(db.get(), 7);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Query returned no rows");
}

// One row whose name is a blob fails the whole list instead of being skipped.
TEST_F(CatalogStore, RowOfWrongTypeFailsTheList) {
    add("Хорошая");
    ASSERT_TRUE(
        exec_sql(db.get(), "INSERT INTO catalog_items (name, category) VALUES (X'01', 'work')"));
    auto listed = list_catalog_items(db.get(), std::nullopt);
    EXPECT_FALSE(listed);
}

TEST_F(CatalogStore, DeleteUnlinksEstimateLines) {
    const std::int64_t id = add("Кабель");
    ASSERT_TRUE(exec_sql(
        db.get(),
        fmt::format(
            "INSERT INTO estimates (object_name, created_at, updated_at) VALUES ('Дом', 'a', 'b');"
            "INSERT INTO estimate_lines (estimate_id, sort_order, line_type, name, unit, quantity, "
            "unit_price, catalog_item_id, category) VALUES (1, 0, 'full', 'Кабель', 'м', 3, 75, "
            "{}, "
            "'material');",
            id)));
    // Deleting the item leaves the estimate line's copied name, unit, quantity, price and category
    // in place and only clears its link.
    ASSERT_TRUE(remove_catalog_item(db.get(), id));
    EXPECT_FALSE(catalog_item_by_id(db.get(), id));
    auto line = Statement::prepare(
        db.get(),
        "SELECT name, unit, quantity, unit_price, category, catalog_item_id FROM estimate_lines");
    ASSERT_TRUE(line && *line->step());
    EXPECT_EQ(line->text(0), "Кабель");
    EXPECT_EQ(line->text(1), "м");
    EXPECT_EQ(line->real(2), 3);
    EXPECT_EQ(line->real(3), 75);
    EXPECT_EQ(line->text(4), "material");
    EXPECT_TRUE(line->is_null(5));
    EXPECT_TRUE(remove_catalog_item(db.get(), 999));  // an unknown id succeeds
}

TEST_F(CatalogStore, RememberNewItemStartsAtOneUse) {
    // The input fields are name, unit, price, line type, category and the price-update flag. Here
    // type and category are left out.
    auto item = remember_catalog_item(
        db.get(), {"  Кладка кирпича ", "м³", 4500.0, std::nullopt, std::nullopt, false}, stamp);
    ASSERT_TRUE(item) << item.error();
    // The stored name is trimmed, the type defaults to "full", the category comes from the
    // classifier, usage starts at 1, and last_used is the stamp.
    EXPECT_EQ(*item, (CatalogItem{item->id,
                                  "Кладка кирпича",
                                  "м³",
                                  4500.0,
                                  "full",
                                  "work",
                                  1,
                                  std::string(stamp),
                                  {},
                                  {}}));
    EXPECT_EQ(column(*item->id, "created_at"), stamp);
    EXPECT_EQ(column(*item->id, "updated_at"), stamp);
}

TEST_F(CatalogStore, RememberExistingNameCountsAUse) {
    auto first =
        remember_catalog_item(db.get(), {"кирпич рядовой", "шт", 18.0, "fixed", "material", false},
                              "2026-01-01T00:00:00Z");
    ASSERT_TRUE(first);
    // The match is on the trimmed name ignoring case. Every stored field stays as it was, while
    // usage, last_used and updated_at move on.
    auto again = remember_catalog_item(
        db.get(), {"  Кирпич Рядовой  ", "м", 99.0, "full", "work", false}, stamp);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, (CatalogItem{first->id,
                                   "кирпич рядовой",
                                   "шт",
                                   18.0,
                                   "fixed",
                                   "material",
                                   2,
                                   std::string(stamp),
                                   {},
                                   {}}));
    EXPECT_EQ(column(*again->id, "updated_at"), stamp);
    EXPECT_EQ(column(*again->id, "created_at"), "2026-01-01T00:00:00Z");
    EXPECT_EQ(names(list_catalog_items(db.get(), std::nullopt)).size(), 1u);
}

// An item first remembered without a price or unit (a line remembered before it was filled in)
// takes the line's price and unit when it is remembered again: only what the item lacks, only
// from a line of its own type, and a value the item holds is never replaced.
TEST_F(CatalogStore, RememberFillsInAMissingPriceAndUnitOnly) {
    using Unit = std::optional<std::string>;
    using Price = std::optional<double>;
    // stored_* describe the first remember, which creates the item. unit, price and type describe
    // the second remember, and expected_* are the results after it.
    struct Case {
        const char* why;
        Unit stored_unit;
        Price stored_price;
        const char* stored_type;
        Unit unit;
        Price price;
        const char* type;
        Unit expected_unit;
        Price expected_price;
    };
    // A price of 0 and an empty unit both count as missing. For example, the first row keeps "шт"
    // but takes 650 in place of 0.
    const Case cases[] = {
        {"a price of 0 filled, the unit kept", "шт", 0.0, "full", "м²", 650.0, "full", "шт", 650.0},
        {"no unit, no price: both filled", {}, {}, "full", "м²", 650.0, "full", "м²", 650.0},
        {"an empty unit filled", "", 0.0, "full", "м", 120.0, "full", "м", 120.0},
        {"stored values never replaced", "м", 75.0, "full", "шт", 99.0, "full", "м", 75.0},
        {"a line without them fills nothing", {}, 0.0, "full", "", 0.0, "full", {}, 0.0},
        {"a fixed sum is no unit price", {}, {}, "full", {}, 5000.0, "fixed", {}, {}},
        {"a fixed sum fills a fixed item", {}, 0.0, "fixed", {}, 5000.0, "fixed", {}, 5000.0},
    };
    // Each case gets its own name, so a case never matches a row made by an earlier one.
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = fmt::format("Позиция {}", n++);
        auto first = remember_catalog_item(
            db.get(), {name, c.stored_unit, c.stored_price, c.stored_type, {}, false}, stamp);
        ASSERT_TRUE(first) << first.error();
        auto again =
            remember_catalog_item(db.get(), {name, c.unit, c.price, c.type, {}, false}, stamp);
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(again->id, first->id) << c.why;
        EXPECT_EQ(again->unit, c.expected_unit) << c.why;
        EXPECT_EQ(again->default_price, c.expected_price) << c.why;
        // The line type is never changed by a later remember.
        EXPECT_EQ(again->line_type, c.stored_type) << c.why;
        EXPECT_EQ(again->usage_count, 2) << c.why;
    }
    // The same within one batch: the blank line's "шт" and 0 first, the filled-in line after.
    auto batch = remember_catalog_items(db.get(),
                                        {{"Штукатурка стен", "шт", 0.0, "full", {}, false},
                                         {"Штукатурка стен", "м²", 650.0, "full", {}, false}},
                                        stamp);
    ASSERT_TRUE(batch) << batch.error();
    ASSERT_EQ(batch->size(), 2u);
    EXPECT_EQ(batch->back().unit, "шт");
    EXPECT_EQ(batch->back().default_price, 650.0);
}

TEST_F(CatalogStore, RememberWithUpdatePriceOverwritesEvenWithNulls) {
    auto first =
        remember_catalog_item(db.get(), {"Кабель ВВГнг", "м", 75.0, "fixed", "work", false}, stamp);
    ASSERT_TRUE(first);
    // With the flag set, every sent field is written, so absent unit and price become null and an
    // absent type becomes "full".
    auto updated = remember_catalog_item(db.get(), {"КАБЕЛЬ ввгнг", {}, {}, {}, {}, true}, stamp);
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ(updated->id, first->id);
    EXPECT_EQ(updated->unit, std::nullopt);
    EXPECT_EQ(updated->default_price, std::nullopt);
    EXPECT_EQ(updated->line_type, "full");
    EXPECT_EQ(updated->category, "material");  // the classifier's answer for the sent name
    EXPECT_EQ(updated->usage_count, 2);
}

// A given category is trimmed. One that is blank after trimming counts as absent, and the
// classifier decides.
TEST_F(CatalogStore, RememberCategoryFromArgumentOrKeywords) {
    struct Case {
        const char* name;
        std::optional<std::string> category;
        const char* expected;
    };
    const Case cases[] = {
        {"Аренда крана", std::nullopt, "equipment"}, {"Монтаж крана", std::nullopt, "equipment"},
        {"Монтаж розеток", std::nullopt, "work"},    {"Кабель ВВГнг", std::nullopt, "material"},
        {"Кабель АВВГ", "   ", "material"},          {"Гофра", " equipment ", "equipment"},
    };
    for (const Case& c : cases) {
        auto item = remember_catalog_item(db.get(), {c.name, {}, {}, {}, c.category, false}, stamp);
        ASSERT_TRUE(item) << item.error();
        EXPECT_EQ(item->category, c.expected) << c.name;
    }
}

TEST_F(CatalogStore, RememberBlankNameFailsAndWritesNothing) {
    // The second name is only spaces and a no-break space, so it is blank after a Unicode trim.
    for (auto name : {"", "  \u00a0 "}) {
        auto item = remember_catalog_item(db.get(), {name, {}, {}, {}, {}, false}, stamp);
        ASSERT_FALSE(item);
        EXPECT_EQ(item.error(), "Invalid parameter name: empty name");
    }
    // Neither failing call leaves a row behind.
    EXPECT_EQ(names(list_catalog_items(db.get(), std::nullopt)), Names{});
}

// Input is split on any whitespace, the no-break space included. Each piece is wrapped in quotes
// with inner quotes doubled, given a trailing *, and joined with AND. For example, 3"x" becomes
// "3""x"""*. A blank query gives an empty string.
TEST(FtsPrefixTerms, QuotesDoubledPiecesJoined) {
    EXPECT_EQ(fts_prefix_terms("кир"), "\"кир\"*");
    EXPECT_EQ(fts_prefix_terms("  кир \u00a0 руч\t"), "\"кир\"* AND \"руч\"*");
    EXPECT_EQ(fts_prefix_terms("3\"x\""), "\"3\"\"x\"\"\"*");
    EXPECT_EQ(fts_prefix_terms("  "), "");
}

// The minimum query length is counted in bytes after trimming, so a query of fewer than two bytes
// finds nothing.
TEST_F(CatalogStore, MemorySearchPrefixTermsAndMinimumLength) {
    add("Кирпич ручной формовки");
    add("Кирпич рядовой");
    add("Ручка дверная");
    add("Бетон B25");

    EXPECT_EQ(names(search_memory_items(db.get(), "a")), Names{});
    EXPECT_EQ(names(search_memory_items(db.get(), "  b  ")),
              Names{});  // one Latin letter is 1 byte
    EXPECT_EQ(names(search_memory_items(db.get(), "б")),
              Names{"Бетон B25"});  // one Cyrillic letter is 2
    EXPECT_EQ(names(search_memory_items(db.get(), "кир руч")), Names{"Кирпич ручной формовки"});
    EXPECT_EQ(names(search_memory_items(db.get(), "КИРП РЯД")), Names{"Кирпич рядовой"});
    // Matching folds case, so "b2" is a prefix of the word "B25".
    EXPECT_EQ(names(search_memory_items(db.get(), "b2")), Names{"Бетон B25"});
    EXPECT_EQ(names(search_memory_items(db.get(), "ирпич")), Names{});  // prefixes of words only
}

// Every distinct piece of a query must match, the 33rd and later too (they are asked in batches,
// so a pasted page still answers at once); repeats add nothing. The rank of a long query is that of
// the one statement asking every piece at once.
std::vector<std::int64_t> one_statement_ids(sqlite3* db, std::string_view query);

// The name holds 40 distinct words, more than one batch of prefix terms.
TEST_F(CatalogStore, MemorySearchNeedsEveryPiecePastThe32nd) {
    std::string name, first_32;
    for (int k = 0; k < 40; ++k) {
        std::string word = "слово" + std::to_string(k);
        name += word + " ";
        if (k < 32) first_32 += word + " ";
    }
    add(name);
    add(name + "лишнее");
    add("Кирпич рядовой");

    // Both names start with all 40 words, so the longer name matches as well.
    EXPECT_EQ(names(search_memory_items(db.get(), name)), (Names{name, name + "лишнее"}));
    // 32 matching words plus unknown ones must still fail, whether the unknown words come after
    // the first 32 or before them.
    EXPECT_EQ(names(search_memory_items(db.get(), first_32 + "нет такого слова")), Names{});
    EXPECT_EQ(names(search_memory_items(db.get(), "нет " + first_32)), Names{});
    EXPECT_EQ(names(search_memory_items(db.get(), name + "лишн")), Names{name + "лишнее"});
    auto found = search_memory_items(db.get(), name);
    ASSERT_TRUE(found) << found.error();
    std::vector<std::int64_t> ids;
    for (const auto& item : *found) ids.push_back(*item.id);
    EXPECT_EQ(ids, one_statement_ids(db.get(), name));

    std::string pasted;
    // 200000 copies of one word collapse to a single term, so this query is just two terms.
    for (int k = 0; k < 200000; ++k) pasted += "кир ";
    EXPECT_EQ(names(search_memory_items(db.get(), pasted + "ряд")), Names{"Кирпич рядовой"});
    std::string page;
    for (int k = 0; k < 20000; ++k) page += "кир" + std::to_string(k) + " ";
    // 20000 distinct terms match no name, and the batched search must still answer.
    EXPECT_EQ(names(search_memory_items(db.get(), page)), Names{});
    // Repeats are dropped while first-seen order is kept.
    EXPECT_EQ(fts_prefix_terms("а б а в б"), "\"а\"* AND \"б\"* AND \"в\"*");
    // 40 distinct terms make two batches.
    EXPECT_EQ(fts_prefix_term_batches(name).size(), 2u);
}

TEST_F(CatalogStore, MemorySearchTreatsQuotesAndOperatorsAsText) {
    // These names contain a literal quote and the word NOT.
    add("Доска 50\"x\"150");
    add("Кабель NOT горючий");
    // Every term is quoted, so operator words, brackets, stars and stray quotes are read as text
    // and must not make the full-text engine fail.
    for (auto query : {"\"\"", "\" \"", "50\"x", "AND", "NEAR(", "кабель OR", "**", "--", "()"}) {
        auto found = search_memory_items(db.get(), query);
        EXPECT_TRUE(found) << query << ": " << found.error();
    }
    EXPECT_EQ(names(search_memory_items(db.get(), "50\"x")), Names{"Доска 50\"x\"150"});
    EXPECT_EQ(names(search_memory_items(db.get(), "кабель NOT")), Names{"Кабель NOT горючий"});
}

// Expected order: "Штукатурка" first with usage 0, because it is the shortest. Next come the three
// two-word names by usage, 9, 4, then 1. Last is the three-word name with usage 50, ahead of the
// six-word one with usage 100.
TEST_F(CatalogStore, MemorySearchOrdersByRankThenUsageAndLimitsToFive) {
    // Equal rank (same length, one matching word): more used first.
    add("Штукатурка стен", 9);
    add("Штукатурка окон", 1);
    add("Штукатурка пола", 4);
    // A longer name ranks lower than the short ones, whatever its usage.
    add("Штукатурка стен и потолков гипсовая машинная", 100);
    add("Штукатурка", 0);
    add("Штукатурка фасадная декоративная", 50);
    auto found = names(search_memory_items(db.get(), "штук"));
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found[0], "Штукатурка");
    EXPECT_EQ((Names{found[1], found[2], found[3]}),
              (Names{"Штукатурка стен", "Штукатурка пола", "Штукатурка окон"}));
    EXPECT_EQ(found[4], "Штукатурка фасадная декоративная");
}

// The search ranks matches itself and reads the use of only the items that tie with the fifth;
// its answers must be those of the one statement that joins and orders every match, ties (rank,
// then use) in id order included, on the benchmark's catalogue and on one where nothing was
// ever used.
std::vector<std::int64_t> one_statement_ids(sqlite3* db, std::string_view query) {
    // Lower bm25 values are better matches in SQLite FTS5, hence ASC. The query is trimmed and
    // turned into prefix terms the way the search turns it.
    auto statement = Statement::prepare(
        db,
        "SELECT c.id FROM catalog_fts f JOIN catalog_items c ON c.id = f.rowid "
        "WHERE catalog_fts MATCH ?1 ORDER BY bm25(catalog_fts) ASC, c.usage_count DESC LIMIT 5");
    EXPECT_TRUE(statement) << statement.error();
    std::vector<std::int64_t> ids;
    statement->bind(1, fts_prefix_terms(unicode_trim(query)));
    while (statement->step().value_or(false)) ids.push_back(statement->int64(0));
    return ids;
}

TEST_F(CatalogStore, MemorySearchGivesTheOneStatementsAnswers) {
    // A 20000-item catalogue from the benchmark support code gives large groups of tied ranks.
    ASSERT_TRUE(fill_memory_catalogue(db.get(), 20'000));
    std::vector<std::string> queries(memory_queries.begin(), memory_queries.end());
    for (const char* more : {"к", "уст", "д", "в", "на", "под кл", "кирп кров", "d2", "2 5", "№1",
                             "ввгнг", "м м", "ш п о", "шпак", "шпаклевка", "ё"})
        queries.emplace_back(more);
    // The second pass runs after every usage is reset to 0, so ties among equal ranks can no
    // longer be broken by usage.
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& query : queries) {
            auto found = search_memory_items(db.get(), query);
            ASSERT_TRUE(found) << query << ": " << found.error();
            std::vector<std::int64_t> ids;
            for (const auto& item : *found) ids.push_back(*item.id);
            EXPECT_EQ(ids, one_statement_ids(db.get(), query)) << query << ", pass " << pass;
        }
        ASSERT_TRUE(exec_sql(db.get(), "UPDATE catalog_items SET usage_count = 0"));
    }
    // Errors of the full-text engine come through as they did.
    const std::string nul = std::string("кир") + '\0' + "ряд";
    auto failed = search_memory_items(db.get(), nul);
    auto expected =
        Statement::prepare(db.get(), "SELECT rowid FROM catalog_fts WHERE catalog_fts MATCH ?1");
    expected->bind(1, fts_prefix_terms(nul));
    auto step = expected->step();
    ASSERT_FALSE(failed);
    ASSERT_FALSE(step);
    EXPECT_EQ(failed.error(), step.error());
}

// Renames and deletes through the store must update the index too, so a search finds neither the
// old name nor a deleted row.
TEST_F(CatalogStore, MemorySearchFollowsRenamesAndDeletes) {
    const std::int64_t id = add("Старое имя");
    CatalogItem item = *catalog_item_by_id(db.get(), id);
    item.name = "Новое имя";
    ASSERT_TRUE(store_catalog_item(db.get(), item, stamp));
    EXPECT_EQ(names(search_memory_items(db.get(), "стар")), Names{});
    EXPECT_EQ(names(search_memory_items(db.get(), "нов")), Names{"Новое имя"});
    ASSERT_TRUE(remove_catalog_item(db.get(), id));
    EXPECT_EQ(names(search_memory_items(db.get(), "нов")), Names{});
}

// A damaged index can give ranks that are no numbers (here its record of totals counts one item
// where six match, so the weight of the word is the logarithm of a negative number): the search
// still comes to an end and answers the matches, the more used first.
TEST_F(CatalogStore, MemorySearchWithRanksThatAreNoNumbersStillAnswers) {
    // Six items named "Кабель 1" to "Кабель 6", with usage equal to their number.
    for (int i = 1; i <= 6; ++i) add(fmt::format("Кабель {}", i), i);
    // Row 1 of the FTS5 data table is the record that the comment above describes. This overwrites
    // it with a short block.
    ASSERT_TRUE(exec_sql(db.get(), "UPDATE catalog_fts_data SET block = x'0100' WHERE id = 1"));
    // In a child first, so that a search that never ends fails the test instead of hanging it.
    pid_t child = ::fork();
    if (child == 0) {
        ::alarm(20);
        // _exit skips the exit handlers and stdio flushes the child inherited from the test
        // process.
        auto found = search_memory_items(db.get(), "кабель");
        ::_exit(found && found->size() == 5 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the search did not end";
    // With ranks unusable, the order falls to usage, highest first, capped at five, so "Кабель 1"
    // is left out.
    EXPECT_EQ(names(search_memory_items(db.get(), "кабель")),
              (Names{"Кабель 6", "Кабель 5", "Кабель 4", "Кабель 3", "Кабель 2"}));
}

}  // namespace
}  // namespace vornex
