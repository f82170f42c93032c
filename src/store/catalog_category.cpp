/*
 * Sorts a catalogue name into equipment, work or material: the name is lowercased, equipment words
 * are tried first, then work words, and anything else is material.
 */
#include "store/catalog_category.h"

#include <string>

#include "store/unicode_text.h"

namespace vornex {

std::string_view classify_catalog_category(std::string_view name) {
    const std::string lower = unicode_lower(name);
    for (std::string_view word : equipment_keywords) {
        if (lower.find(word) != std::string::npos) return "equipment";
    }
    for (std::string_view word : work_keywords) {
        if (lower.find(word) != std::string::npos) return "work";
    }
    return "material";
}

}  // namespace vornex
