/*
 * Checks classify_catalog_category, which calls a catalog item equipment, work or material by the
 * keywords in its name. Equipment words take precedence over work words, and material is the
 * result when neither kind occurs, including for an empty name.
 */
#include "model/catalog_category.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/unicode_text.h"

namespace vornex {
namespace {

TEST(ClassifyCatalogCategory, EquipmentBeforeWorkThenMaterial) {
    struct Case {
        const char* name;
        const char* category;
    };
    const Case cases[] = {
        {"Аренда экскаватора", "equipment"},
        {"Монтаж крана", "equipment"},  // equipment words win over work words
        {"МОНТАЖ розеток", "work"},
        {"Стяжка | м²", "work"},
        {"Кирпич", "material"},
        {"", "material"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classify_catalog_category(c.name), c.category) << c.name;
    }
}

TEST(ClassifyCatalogCategory, EveryKeywordAnywhereInAnyCase) {
    // The word alone in capitals, after another word, before more text, inside a longer word.
    auto names_with = [](std::string_view word) {
        const std::string upper = unicode_upper(word);
        return std::vector<std::string>{upper, fmt::format("Перед {}", upper),
                                        fmt::format("{} стен", upper), fmt::format("x{}ов", word)};
    };
    for (std::string_view word : equipment_keywords)
        for (const std::string& name : names_with(word))
            EXPECT_EQ(classify_catalog_category(name), "equipment") << name;
    for (std::string_view word : work_keywords)
        for (const std::string& name : names_with(word))
            EXPECT_EQ(classify_catalog_category(name), "work") << name;
    // Half a word is no match.
    EXPECT_EQ(classify_catalog_category("Монта"), "material");
    EXPECT_EQ(classify_catalog_category("Аренда"), "material");
}

}  // namespace
}  // namespace vornex
