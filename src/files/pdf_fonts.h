// The two TrueType fonts compiled into the program and embedded whole into every exported PDF:
// their faces, the character-to-glyph lookup, the glyphs a document describes and the five PDF
// objects of each font.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vornex {

struct EmbeddedFont {
    std::string_view file_name;
    std::span<const unsigned char> bytes;
};

// DejaVu Sans (resource /F1) and GNU FreeFont FreeSerif (/F2), checked by size and SHA-256 when
// the program is built.
const EmbeddedFont& sans_serif_font();
const EmbeddedFont& serif_font();

struct FontMetrics {
    std::uint16_t units_per_em = 0;
    std::int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    std::int16_t ascender = 0;
    std::int16_t descender = 0;
    std::optional<std::int16_t> cap_height;
};

// A parsed font, opened anew for every export.
class FontFace {
  public:
    // A font that does not parse is a broken build: the process ends naming the file.
    static FontFace open(const EmbeddedFont& font);

    FontFace(FontFace&&) noexcept;
    FontFace& operator=(FontFace&&) noexcept;
    ~FontFace();

    const EmbeddedFont& font() const { return *font_; }
    const FontMetrics& metrics() const { return metrics_; }
    // 0 when the Unicode character maps give no glyph.
    std::uint16_t glyph_index(char32_t character) const;
    // In font units; none for an id the font does not have.
    std::optional<std::uint32_t> advance(std::uint16_t glyph) const;

  private:
    struct Impl;
    FontFace(const EmbeddedFont& font, std::unique_ptr<Impl> impl, FontMetrics metrics);

    const EmbeddedFont* font_;
    std::unique_ptr<Impl> impl_;
    FontMetrics metrics_;
    mutable std::unordered_map<char32_t, std::uint16_t> lookups_;
};

// The characters of a UTF-8 text; a byte that starts no valid character reads as U+FFFD.
std::u32string utf8_characters(std::string_view text);

inline std::uint16_t glyph_index(const FontFace& face, char32_t character) {
    return face.glyph_index(character);
}

// Glyph id to the first character met with it, in ascending glyph id.
using GlyphMap = std::map<std::uint16_t, char32_t>;

// Texts in drawing order; the space is always described, so the map is never empty.
GlyphMap collect_glyphs(const FontFace& face, std::span<const std::string_view> texts);

// Type0 font, CIDFontType2 font, font descriptor, font file stream and ToUnicode stream.
std::array<std::string, 5> write_font_objects(const FontFace& face,
                                              std::span<const unsigned char> font_file,
                                              std::string_view base_name, const GlyphMap& glyphs,
                                              int descendant, int descriptor, int font_file_number,
                                              int to_unicode);

// "<< /Length n {extra}>>\nstream\n", the data, a line feed unless the data ends with one,
// "endstream\n". `extra` is empty or ends with a blank.
std::string pdf_stream_object(std::string_view data, std::string_view extra);

// zlib framing, level 6; failing to compress into memory ends the process.
std::string deflate_font(std::span<const unsigned char> bytes);

}  // namespace vornex
