/*
 * Turns lines of the built-in standard list into SeedItem values, and merges items into one per
 * case-folded name. Category and type words are trimmed and lower-cased, then matched against the
 * program's constants and a few Russian synonyms, and any other word falls back to work or full.
 * Merging keeps the first spelling of a name and fills or replaces its unit, price and type,
 * depending on which occurrence carries more data. The examples folder is located by trying fixed
 * paths in order.
 */
#include "store/standard_catalog.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "files/catalog_file.h"
#include "model/catalog_category.h"
#include "model/line_kinds.h"
#include "model/unicode_text.h"

namespace vornex {

namespace {

// Anything not matched, including an empty field, becomes work.
std::string seed_category(std::string_view text) {
    const std::string key = unicode_lower(unicode_trim(text));
    if (key == line_category::material || key == "материал" || key == "материалы")
        return std::string(line_category::material);
    if (key == line_category::equipment || key == "техника" || key == "оборудование")
        return std::string(line_category::equipment);
    return std::string(line_category::work);
}

// Anything not matched, including an empty field, becomes full.
std::string seed_line_type(std::string_view text) {
    const std::string key = unicode_lower(unicode_trim(text));
    if (key == line_type::fixed || key == "фикс" || key == "фикс. сумма")
        return std::string(line_type::fixed);
    if (key == line_type::quantity_only || key == "без цены")
        return std::string(line_type::quantity_only);
    return std::string(line_type::full);
}

// Each part is trimmed. For example, "a | b |c" gives a, b and c. "a|" gives a and an empty part,
// and text without a bar gives one part.
std::vector<std::string_view> split_parts(std::string_view line) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto bar = line.find('|');
        parts.push_back(unicode_trim(line.substr(0, bar)));
        if (bar == std::string_view::npos) return parts;
        line.remove_prefix(bar + 1);
    }
}

}  // namespace

std::optional<SeedItem> parse_seed_line(std::string_view line) {
    const std::string_view text = unicode_trim(line);
    if (text.empty() || text.front() == '#') return std::nullopt;

    SeedItem item;
    const std::vector<std::string_view> parts = split_parts(text);
    // With fewer than four parts, the whole trimmed line is the name, bars included, so "Cable |
    // m" is one item with that name. Its category is guessed from the name.
    if (parts.size() < 4) {
        item.name = std::string(text);
        item.category = std::string(classify_catalog_category(item.name));
        item.line_type = line_type::full;
        return item;
    }
    // A full-form line with an empty first field is skipped.
    if (parts[0].empty()) return std::nullopt;
    item.name = std::string(parts[0]);
    if (!parts[1].empty()) item.unit = std::string(parts[1]);
    item.category = seed_category(parts[2]);
    item.line_type = seed_line_type(parts[3]);
    // A price comes only from a non-empty fifth field, and any fields after the fifth are ignored.
    if (parts.size() > 4 && !parts[4].empty())
        item.price = parse_decimal(parts[4], /*digit_groups=*/false);
    return item;
}

int catalog_item_richness(const SeedItem& item) {
    // Scores range from 0 to 7, and a price outweighs a unit and a type together. For example, a
    // price and a unit with type full give 6, and type fixed alone gives 1.
    return (item.price ? 4 : 0) + (item.unit ? 2 : 0) + (item.line_type != line_type::full ? 1 : 0);
}

std::vector<SeedItem> merge_catalog_items(const std::vector<SeedItem>& items) {
    std::map<std::string, SeedItem> merged;  // std::string orders by unsigned bytes
    for (const SeedItem& later : items) {
        // The key is the lower-cased name, so the first occurrence's spelling is the one kept.
        auto [it, inserted] = merged.try_emplace(unicode_lower(later.name), later);
        if (inserted) continue;
        SeedItem& kept = it->second;
        // For example, "Cable" with unit m scores 2, and a later "cable" with price 5 scores 4.
        // The kept item takes price 5 and the later type, and keeps unit m because the later item
        // has none.
        if (catalog_item_richness(later) > catalog_item_richness(kept)) {
            kept.line_type = later.line_type;
            if (later.unit) kept.unit = later.unit;
            if (later.price) kept.price = later.price;
        } else {
            if (!kept.unit) kept.unit = later.unit;
            if (!kept.price) kept.price = later.price;
            if (kept.line_type == line_type::full && later.line_type != line_type::full)
                kept.line_type = later.line_type;
        }
        // Work wins whatever the scores: one occurrence in work makes the merged item work.
        if (later.category == line_category::work) kept.category = line_category::work;
    }
    std::vector<SeedItem> result;
    result.reserve(merged.size());
    // Items come out in the map's key order, that is by the lower-cased name's bytes.
    for (auto& [key, item] : merged) result.push_back(std::move(item));
    return result;
}

std::filesystem::path find_examples_dir() {
    // The relative paths resolve against the working directory. The third path is fixed when the
    // program is compiled.
    const std::filesystem::path candidates[] = {
        "examples",
        "../examples",
        std::filesystem::path(VORNEX_NATIVE_SOURCE_DIR) / "../examples",
    };
    for (const auto& candidate : candidates) {
        std::error_code error;
        // The error overload makes a failed check count as absent instead of throwing.
        if (std::filesystem::exists(candidate, error)) return candidate;
    }
    // The fallback is returned even if it does not exist.
    return "examples";
}

}  // namespace vornex
