/*
 * Checks classify_catalog_category against a table of names: equipment words beat work words,
 * matching ignores letter case, and any other name, the empty one included, falls to material.
 */
#include "store/catalog_category.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vornex
