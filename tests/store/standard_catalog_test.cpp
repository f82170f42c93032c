/*
 * Checks the catalogue built into the program and the functions that build a catalogue from text
 * lines. The first two tests pin down the shape of the built-in text and then the items parsed
 * from it, and the two agree: the thirteen section sizes add up to 141, the item count. The parse,
 * richness and merge tests feed in hand-made lines and items and compare whole SeedItem values.
 * The last test moves the working directory and puts it back before its temporary folder is
 * removed.
 */
#include "store/standard_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <utility>

#include "model/unicode_text.h"
#include "support/temp_folder.h"

namespace vornex {
namespace {

// Loads from a folder that does not exist, so the result holds only the built-in items; the counts
// below rely on that.
std::vector<SeedItem> builtin() { return load_standard_catalog("/nonexistent/examples"); }

// Returns the first item whose name matches byte for byte, or null; callers assert it is non-null
// before using it.
const SeedItem* find(const std::vector<SeedItem>& items, std::string_view name) {
    auto it =
        std::find_if(items.begin(), items.end(), [&](const SeedItem& i) { return i.name == name; });
    return it == items.end() ? nullptr : &*it;
}

TEST(BuiltinStandardCatalog, ShapeOfTheText) {
    EXPECT_EQ(builtin_standard_catalog.size(), 10224u);
    // The 171 newlines are four heading comment lines, a blank line and a header line for each of
    // the 13 sections (26), and 141 item lines.
    EXPECT_EQ(std::count(builtin_standard_catalog.begin(), builtin_standard_catalog.end(), '\n'),
              171);
    EXPECT_TRUE(builtin_standard_catalog.ends_with('\n'));
    EXPECT_TRUE(builtin_standard_catalog.starts_with(
        "# Формат: название | единица | категория | тип | цена?\n"
        "# категории: work | material | equipment\n"
        "# типы: full | fixed | quantity_only\n"
        "# цена опциональна (ориентир, не норматив)\n\n# --- Демонтаж ---\n"
        "Демонтаж покрытий | м² | work | full | 180\n"));

    // Each section: a blank line, its comment line, then its item lines up to the next blank.
    std::vector<std::pair<std::string_view, int>> sections;
    // Each match points at the two newlines before a header. The name starts 8 bytes on, past
    // "\n\n# --- ", and the body starts 5 bytes past the closing " ---\n". Ending the body one
    // byte into the next "\n\n" counts exactly one newline per item line. The last section has no
    // blank line after it, so it runs to the end of the text, whose final newline is checked
    // above.
    for (size_t at = 0;
         (at = builtin_standard_catalog.find("\n\n# --- ", at)) != std::string_view::npos; ++at) {
        const size_t end = builtin_standard_catalog.find(" ---\n", at);
        const size_t next = builtin_standard_catalog.find("\n\n", end);
        const std::string_view body = builtin_standard_catalog.substr(
            end + 5, next == std::string_view::npos ? std::string_view::npos : next + 1 - end - 5);
        const auto lines = static_cast<int>(std::count(body.begin(), body.end(), '\n'));
        sections.emplace_back(builtin_standard_catalog.substr(at + 8, end - at - 8), lines);
    }
    const std::vector<std::pair<std::string_view, int>> expected = {
        {"Демонтаж", 9},           {"Земляные / фундамент", 15},
        {"Кладка / общестрой", 7}, {"Кровля", 10},
        {"Окна / двери", 8},       {"Черновая отделка", 13},
        {"Чистовая отделка", 14},  {"Электрика", 29},
        {"Сантехника", 18},        {"Отопление", 6},
        {"Вентиляция", 4},         {"Техника / оборудование", 5},
        {"Разное / услуги", 3}};
    // Sections are compared in the order they appear in the text, so moving a section fails this
    // check as surely as resizing one.
    EXPECT_EQ(sections, expected);
}

TEST(BuiltinStandardCatalog, ItemsCountsUnitsAndPrices) {
    const std::vector<SeedItem> items = builtin();
    // 141 equals the sum of the section sizes in the test above, so every item line parses to
    // exactly one item.
    ASSERT_EQ(items.size(), 141u);

    std::map<std::string, int> kinds;
    std::set<std::string> units, names;
    for (const SeedItem& item : items) {
        // Keys join category and type with "/". The four expected keys add up to 92 + 40 + 6 + 3 =
        // 141, so no other kind occurs, which the size check of four confirms.
        ++kinds[item.category + "/" + item.line_type];
        ASSERT_TRUE(item.unit) << item.name;
        ASSERT_TRUE(item.price) << item.name;
        units.insert(*item.unit);
        // Names go into the set lower-cased, so a size of 141 means no two names differ only in
        // case.
        names.insert(unicode_lower(item.name));
        EXPECT_GE(*item.price, 12) << item.name;
        EXPECT_LE(*item.price, 65000) << item.name;
        // Truncating through long and comparing checks that each price is a whole number: 180
        // passes, 1500.5 would not.
        EXPECT_EQ(*item.price, static_cast<double>(static_cast<long>(*item.price))) << item.name;
    }
    EXPECT_EQ(kinds["work/full"], 92);
    EXPECT_EQ(kinds["material/full"], 40);
    EXPECT_EQ(kinds["equipment/full"], 6);
    EXPECT_EQ(kinds["work/fixed"], 3);
    EXPECT_EQ(units, (std::set<std::string>{"шт", "м²", "м³", "м", "п.м.", "смена", "кг", "точка",
                                            "т", "л", "компл", "сут", "рейс"}));
    EXPECT_EQ(names.size(), 141u);
    EXPECT_EQ(kinds.size(), 4u);

    struct Fixed {
        const char* name;
        const char* unit;
        const char* category;
        const char* type;
        double price;
    };
    // Given the counts above (6 equipment, 3 work/fixed), these nine rows are every item that is
    // not work or material with type full, each checked field by field.
    const Fixed fixed[] = {
        {"Аренда экскаватора", "смена", "equipment", "full", 18000},
        {"Аренда бетономешалки", "смена", "equipment", "full", 2500},
        {"Аренда перфоратора", "смена", "equipment", "full", 800},
        {"Аренда болгарки", "смена", "equipment", "full", 600},
        {"Аренда лесов", "сут", "equipment", "full", 1500},
        {"Доставка материалов", "рейс", "equipment", "full", 3500},
        {"Выезд специалиста", "шт", "work", "fixed", 1500},
        {"Консультация на объекте", "шт", "work", "fixed", 3000},
        {"Составление сметы", "шт", "work", "fixed", 5000},
    };
    for (const Fixed& f : fixed) {
        const SeedItem* item = find(items, f.name);
        ASSERT_NE(item, nullptr) << f.name;
        EXPECT_EQ(item->unit, f.unit) << f.name;
        EXPECT_EQ(item->category, f.category) << f.name;
        EXPECT_EQ(item->line_type, f.type) << f.name;
        EXPECT_EQ(item->price, f.price) << f.name;
    }
    EXPECT_EQ(items.front().name, "Демонтаж покрытий");
    EXPECT_EQ(items.back().name, "Составление сметы");
}

// The cases show spaces and a no-break space trimmed, category and type words in either language
// or case mapped to their codes, an unknown category falling back to work, and a decimal comma
// accepted. A price with a space or letters is dropped while the rest of the line is kept, and a
// sixth part is ignored. Blank, comment and nameless lines give nothing.
TEST(ParseSeedLine, FieldsAndFallbacks) {
    struct Case {
        const char* line;
        std::optional<SeedItem> expected;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"   \t", std::nullopt},
        {"  # --- Демонтаж ---", std::nullopt},
        {" | шт | work | full | 10", std::nullopt},
        {"Демонтаж покрытий | м² | work | full | 180",
         SeedItem{"Демонтаж покрытий", "м²", "work", "full", 180.0, {}, {}}},
        {"\u00a0Кирпич|шт|МАТЕРИАЛЫ|Фикс. сумма|1500,5|лишнее",
         SeedItem{"Кирпич", "шт", "material", "fixed", 1500.5, {}, {}}},
        {"Бетононасос | | Техника | без цены |",
         SeedItem{"Бетононасос", {}, "equipment", "quantity_only", {}, {}, {}}},
        {"Песок | м³ | оборудование | фикс | 1 500",
         SeedItem{"Песок", "м³", "equipment", "fixed", {}, {}, {}}},
        {"Песок | м³ | что-то | full", SeedItem{"Песок", "м³", "work", "full", {}, {}, {}}},
        {"Песок | м³ | material | QUANTITY_ONLY | abc",
         SeedItem{"Песок", "м³", "material", "quantity_only", {}, {}, {}}},
        // Fewer than four parts: the whole line is the name and the category is guessed.
        {"Стяжка | м²", SeedItem{"Стяжка | м²", {}, "work", "full", {}, {}, {}}},
        {" Кабель ВВГнг | м | material ",
         SeedItem{"Кабель ВВГнг | м | material", {}, "material", "full", {}, {}, {}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_seed_line(c.line), c.expected) << c.line;
    }
}

// A price counts for more than a unit: a unit alone scores 2, while a price with a non-full type
// scores 5.
TEST(CatalogItemRichness, Scores) {
    EXPECT_EQ(catalog_item_richness(SeedItem{"a", {}, "work", "full", {}, {}, {}}), 0);
    EXPECT_EQ(catalog_item_richness(SeedItem{"a", "шт", "work", "full", {}, {}, {}}), 2);
    EXPECT_EQ(catalog_item_richness(SeedItem{"a", {}, "work", "fixed", 1.0, {}, {}}), 5);
    EXPECT_EQ(catalog_item_richness(SeedItem{"a", "шт", "work", "Full", 1.0, {}, {}}), 7);
}

// Matching ignores case and keeps the first spelling of the name. The second item's price and type
// replace the first's, while its missing unit leaves "шт" in place.
TEST(MergeCatalogItems, FoldsByNameIgnoringCase) {
    const auto merged = merge_catalog_items({
        *parse_seed_line("Кирпич | шт | material | full"),
        *parse_seed_line("кирпич | | material | fixed | 20"),
    });
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0], (SeedItem{"Кирпич", "шт", "material", "fixed", 20.0, {}, {}}));
}

TEST(MergeCatalogItems, RicherLaterItemOverridesPoorerFillsGaps) {
    // Richer later item (price + type) replaces the type and price but keeps a unit it lacks.
    auto merged = merge_catalog_items({
        SeedItem{"Плитка", "м²", "material", "full", {}, 7.0, "A-1"},
        SeedItem{"ПЛИТКА", {}, "material", "quantity_only", 900.0, 1.0, "B-2"},
    });
    ASSERT_EQ(merged.size(), 1u);
    // Besides the unit, the last two fields keep the first item's 7.0 and "A-1", although the
    // later item is richer and carries its own.
    EXPECT_EQ(merged[0],
              (SeedItem{"Плитка", "м²", "material", "quantity_only", 900.0, 7.0, "A-1"}));

    // Poorer or equal later item only fills what is missing; a non-full type beats "full".
    merged = merge_catalog_items({
        SeedItem{"Песок", {}, "material", "fixed", 100.0, {}, {}},
        SeedItem{"песок", "м³", "material", "quantity_only", {}, {}, {}},
        SeedItem{"пЕсок", "т", "material", "full", 50.0, {}, {}},
    });
    ASSERT_EQ(merged.size(), 1u);
    // Trace: the second item adds only the unit м³. The third item's unit т and price 50 are
    // dropped because both are already set, and its full type does not replace fixed.
    EXPECT_EQ(merged[0], (SeedItem{"Песок", "м³", "material", "fixed", 100.0, {}, {}}));
}

TEST(MergeCatalogItems, WorkCategoryWinsOtherwiseFirstKept) {
    struct Case {
        const char* first;
        const char* later;
        const char* merged;
    };
    // Work wins from either position; between the other two categories the first item's stays.
    const Case cases[] = {
        {"material", "work", "work"},
        {"work", "equipment", "work"},
        {"material", "equipment", "material"},
        {"equipment", "material", "equipment"},
    };
    for (const Case& c : cases) {
        const auto merged =
            merge_catalog_items({SeedItem{"Вышка", {}, c.first, "full", {}, {}, {}},
                                 SeedItem{"вышка", {}, c.later, "full", {}, {}, {}}});
        ASSERT_EQ(merged.size(), 1u);
        EXPECT_EQ(merged[0].category, c.merged) << c.first << " + " << c.later;
    }
}

// Lower-casing before the byte comparison puts "alpha" ahead of "Zeta", although 'Z' (0x5A) is
// below 'a' (0x61) in bytes. Latin names all sort ahead of Cyrillic ones.
TEST(MergeCatalogItems, SortedByLowerCasedNameBytes) {
    const auto merged = merge_catalog_items({
        SeedItem{"Щебень", {}, "material", "full", {}, {}, {}},
        SeedItem{"абв", {}, "material", "full", {}, {}, {}},
        SeedItem{"Zeta", {}, "material", "full", {}, {}, {}},
        SeedItem{"Абвг", {}, "material", "full", {}, {}, {}},
        SeedItem{"alpha", {}, "material", "full", {}, {}, {}},
        SeedItem{"ёж", {}, "material", "full", {}, {}, {}},
    });
    std::vector<std::string> names;
    for (const auto& item : merged) names.push_back(item.name);
    // "ё" (d1 91) sorts after "щ" (d1 89); a prefix sorts before its extension.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Zeta", "абв", "Абвг", "Щебень", "ёж"}));
}

TEST(FindExamplesDir, WorkingDirectoryCandidatesFirst) {
    namespace fs = std::filesystem;
    const fs::path saved = fs::current_path();
    const TempFolder folder;
    const fs::path root = folder.path();
    fs::create_directories(root / "examples");
    fs::create_directories(root / "bin" / "examples");
    fs::create_directories(root / "tool");

    // From bin both bin/examples and ../examples exist, and the local one wins; from tool only
    // ../examples exists.
    fs::current_path(root / "bin");
    EXPECT_EQ(find_examples_dir(), "examples");
    fs::current_path(root / "tool");
    EXPECT_EQ(find_examples_dir(), "../examples");
    // A file of that name counts as well.
    fs::remove_all(root / "bin" / "examples");
    std::ofstream(root / "bin" / "examples").put('x');
    fs::current_path(root / "bin");
    EXPECT_EQ(find_examples_dir(), "examples");

    // The directory is restored before the TempFolder is destroyed, so the process is not left
    // inside a removed folder. Only EXPECTs come before this line, so it always runs.
    fs::current_path(saved);
}

}  // namespace
}  // namespace vornex
