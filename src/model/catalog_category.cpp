/*
 * Sorts a catalogue item name into a category by lowercasing it and searching it for keyword
 * substrings: equipment words first, then work words, and otherwise material. WordSet skips each
 * position whose two bytes are not the first two bytes of some keyword, which it looks up in a
 * 65536-bit set.
 */
#include "model/catalog_category.h"

#include <bitset>
#include <span>
#include <string>

#include "model/line_kinds.h"
#include "model/unicode_text.h"

namespace vornex {

namespace {

// The first two bytes of every word, so most positions of a name are passed over at once.
class WordSet {
  public:
    explicit WordSet(std::span<const std::string_view> words) : words_(words) {
        // Reads word[0] and word[1], so every keyword must be at least two bytes long.
        for (std::string_view word : words) starts_.set(key(word[0], word[1]));
    }

    bool found_in(std::string_view text) const {
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            if (!starts_.test(key(text[i], text[i + 1]))) continue;
            for (std::string_view word : words_) {
                // substr clamps at the end of the text, so a keyword that runs past the end simply
                // does not match.
                if (text.substr(i, word.size()) == word) return true;
            }
        }
        return false;
    }

  private:
    static std::size_t key(char first, char second) {
        return static_cast<unsigned char>(first) << 8 | static_cast<unsigned char>(second);
    }

    std::span<const std::string_view> words_;
    std::bitset<65536> starts_;
};

}  // namespace

std::string_view classify_catalog_category(std::string_view name) {
    const std::string lower = unicode_lower(name);
    static const WordSet equipment(equipment_keywords);
    static const WordSet work(work_keywords);
    // The order decides ties: a name that contains both an equipment word and a work word is
    // classed as equipment.
    if (equipment.found_in(lower)) return line_category::equipment;
    if (work.found_in(lower)) return line_category::work;
    return line_category::material;
}

}  // namespace vornex
