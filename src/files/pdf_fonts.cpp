/*
 * Reads the two embedded TrueType fonts with FreeType and writes the PDF objects that embed them.
 * FontFace::open parses a font from its bytes in memory, keeps its Unicode character maps and
 * reads the metrics the descriptor needs. glyph_index resolves characters through those maps and
 * caches every answer, while advance gives widths in font units. collect_glyphs gathers the glyph
 * ids of the drawn texts. write_font_objects turns that map into a width list and a ToUnicode CMap
 * beside the whole deflated font file, using Identity-H so that codes equal glyph ids.
 */
#include "files/pdf_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include <fmt/core.h>
#include <zlib.h>

#include <stdexcept>

namespace vornex {

namespace {

// The fonts are part of the program, so this is a broken build: thrown past every command, it
// ends the process through the panic reporter with this text.
[[noreturn]] void fail_internally(const std::string& message) { throw std::logic_error(message); }

}  // namespace

struct FontFace::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // The Unicode character maps in the order the font lists them.
    std::vector<FT_CharMap> unicode_maps;

    // The face is released before the library that created it.
    ~Impl() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

namespace {

// Platform 0 is Unicode in any encoding. On platform 3, encoding 1 is the Basic Multilingual Plane
// and encoding 10 is full Unicode, accepted only in formats 12 and 13, which hold 32-bit
// characters.
bool is_unicode_map(FT_CharMap map) {
    if (map->platform_id == 0) return true;
    if (map->platform_id != 3) return false;
    if (map->encoding_id == 1) return true;
    if (map->encoding_id != 10) return false;
    const FT_Long format = FT_Get_CMap_Format(map);
    return format == 12 || format == 13;
}

// Typographic values when the OS/2 table asks for them (version 4 or later, USE_TYPO_METRICS);
// otherwise the horizontal header's, with the OS/2 values standing in for zeros.
FontMetrics read_metrics(FT_Face face) {
    FontMetrics m;
    const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (head) {
        m.units_per_em = head->Units_Per_EM;
        m.x_min = static_cast<std::int16_t>(head->xMin);
        m.y_min = static_cast<std::int16_t>(head->yMin);
        m.x_max = static_cast<std::int16_t>(head->xMax);
        m.y_max = static_cast<std::int16_t>(head->yMax);
    }
    // An OS/2 version of 0xFFFF is treated as no OS/2 table.
    const bool has_os2 = os2 && os2->version != 0xFFFF;
    constexpr FT_UShort use_typo_metrics = 1 << 7;
    if (has_os2 && os2->version >= 4 && (os2->fsSelection & use_typo_metrics)) {
        m.ascender = os2->sTypoAscender;
        m.descender = os2->sTypoDescender;
    } else {
        m.ascender = hhea ? hhea->Ascender : 0;
        m.descender = hhea ? hhea->Descender : 0;
        if (has_os2 && m.ascender == 0) m.ascender = os2->sTypoAscender;
        if (has_os2 && m.descender == 0) m.descender = os2->sTypoDescender;
    }
    // The cap height field exists from OS/2 version 2 on; otherwise it stays empty, and the
    // descriptor then uses the ascender.
    if (has_os2 && os2->version >= 2) m.cap_height = os2->sCapHeight;
    return m;
}

// v × 1000 ÷ units per em, truncated toward zero.
long scaled(std::int16_t value, std::uint16_t units_per_em) {
    // With 2048 units per em, −483 becomes −483000 ÷ 2048 = −235.8, written as −235.
    return static_cast<long>(value) * 1000 / static_cast<long>(units_per_em);
}

// Exactly four uppercase hexadecimal digits of the low 16 bits: 0x41 is written 0041.
void append_hex4(std::string& out, std::uint32_t value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(value >> shift) & 0xF];
}

// Characters past the Basic Multilingual Plane become a surrogate pair: U+1F600 gives offset
// 0xF600, high 0xD800 + 0x3D = D83D and low 0xDC00 + 0x200 = DE00.
void append_utf16_hex(std::string& out, char32_t character) {
    if (character < 0x10000) {
        append_hex4(out, character);
        return;
    }
    const std::uint32_t offset = character - 0x10000;
    append_hex4(out, 0xD800 + (offset >> 10));
    append_hex4(out, 0xDC00 + (offset & 0x3FF));
}

}  // namespace

FontFace::FontFace(const EmbeddedFont& font, std::unique_ptr<Impl> impl, FontMetrics metrics)
    : font_(&font), impl_(std::move(impl)), metrics_(metrics) {}
FontFace::FontFace(FontFace&&) noexcept = default;
FontFace& FontFace::operator=(FontFace&&) noexcept = default;
FontFace::~FontFace() = default;

FontFace FontFace::open(const EmbeddedFont& font) {
    auto impl = std::make_unique<Impl>();
    // FreeType reads the face straight from the embedded bytes, which live in read-only data for
    // the whole run. Only SFNT fonts are accepted, since the head, hhea and OS/2 tables read below
    // exist only there.
    if (FT_Init_FreeType(&impl->library) != 0 ||
        FT_New_Memory_Face(impl->library, font.bytes.data(),
                           static_cast<FT_Long>(font.bytes.size()), 0, &impl->face) != 0 ||
        !FT_IS_SFNT(impl->face))
        fail_internally(fmt::format("embedded font {} does not parse", font.file_name));
    for (FT_Int i = 0; i < impl->face->num_charmaps; ++i)
        if (is_unicode_map(impl->face->charmaps[i]))
            impl->unicode_maps.push_back(impl->face->charmaps[i]);
    FontMetrics metrics = read_metrics(impl->face);
    // Zero units per em would leave every width and metric division undefined, so it counts as a
    // font that does not parse.
    if (metrics.units_per_em == 0)
        fail_internally(fmt::format("embedded font {} does not parse", font.file_name));
    return FontFace(font, std::move(impl), metrics);
}

std::uint16_t FontFace::glyph_index(char32_t character) const {
    // Misses are cached too, as 0, so each character reaches FreeType at most once per face.
    if (auto known = lookups_.find(character); known != lookups_.end()) return known->second;
    std::uint16_t glyph = 0;
    for (FT_CharMap map : impl_->unicode_maps) {
        // The first map in the font's order that gives a nonzero glyph wins. Each map is made the
        // face's active one just before its lookup.
        FT_Set_Charmap(impl_->face, map);
        if (FT_UInt found = FT_Get_Char_Index(impl_->face, character); found != 0) {
            glyph = static_cast<std::uint16_t>(found);
            break;
        }
    }
    lookups_.emplace(character, glyph);
    return glyph;
}

std::optional<std::uint32_t> FontFace::advance(std::uint16_t glyph) const {
    // Ids at or past the glyph count are refused before FreeType is asked.
    if (glyph >= impl_->face->num_glyphs) return std::nullopt;
    FT_Fixed value = 0;
    // FT_LOAD_NO_SCALE keeps the advance in font units, which write_font_objects scales to
    // thousandths of an em.
    if (FT_Get_Advance(impl_->face, glyph, FT_LOAD_NO_SCALE, &value) != 0) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::u32string utf8_characters(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            out += lead;
            ++i;
            continue;
        }
        // The lead byte gives the length: 0xF0 and up means 4, 0xE0 and up 3, 0xC0 and up 2. A
        // stray continuation byte (0x80–0xBF) gets 0 and is invalid.
        std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        char32_t value = length == 4 ? lead & 0x07 : length == 3 ? lead & 0x0F : lead & 0x1F;
        // Leads past 0xF4 could only start values beyond U+10FFFF, and a sequence running past the
        // end of the text is invalid.
        bool valid = length != 0 && lead <= 0xF4 && i + length <= size;
        for (std::size_t k = 1; valid && k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                value = (value << 6) | (bytes[i + k] & 0x3F);
        }
        // Over-long forms, surrogates and values beyond U+10FFFF are no characters.
        static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid &&
            (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)))
            valid = false;
        // On failure only the lead byte is consumed, so a cut sequence E2 82 at the end of the
        // text gives two U+FFFD, one per byte.
        if (!valid) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        out += value;
        i += length;
    }
    return out;
}

GlyphMap collect_glyphs(const FontFace& face, std::span<const std::string_view> texts) {
    GlyphMap glyphs;
    for (std::string_view text : texts)
        for (char32_t character : utf8_characters(text))
            glyphs.emplace(face.glyph_index(character), character);
    glyphs.emplace(face.glyph_index(U' '), U' ');
    return glyphs;
}

std::string pdf_stream_object(std::string_view data, std::string_view extra) {
    // /Length counts only the data; the line feed added before endstream is the end-of-line marker
    // and is not part of it.
    std::string out = fmt::format("<< /Length {} {}>>\nstream\n", data.size(), extra);
    out.reserve(out.size() + data.size() + 16);
    out += data;
    if (data.empty() || data.back() != '\n') out += '\n';
    out += "endstream\n";
    return out;
}

std::string deflate_font(std::span<const unsigned char> bytes) {
    // compressBound is the worst-case size, and compress2 lowers size to the number of bytes it
    // wrote.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, bytes.data(),
                  static_cast<uLong>(bytes.size()), 6) != Z_OK)
        fail_internally("deflate font");
    out.resize(size);
    return out;
}

std::array<std::string, 5> write_font_objects(const FontFace& face,
                                              std::span<const unsigned char> font_file,
                                              std::string_view base_name, const GlyphMap& glyphs,
                                              int descendant, int descriptor, int font_file_number,
                                              int to_unicode) {
    const FontMetrics& m = face.metrics();
    std::array<std::string, 5> objects;
    // Identity-H makes each two-byte code in the page content a CID, and /CIDToGIDMap /Identity
    // below makes that CID the glyph id.
    objects[0] = fmt::format(
        "<< /Type /Font /Subtype /Type0 /BaseFont /{} /Encoding /Identity-H /DescendantFonts [{} 0 "
        "R] "
        "/ToUnicode {} 0 R >>\n",
        base_name, descendant, to_unicode);

    std::string widths = "[";
    // One "gid [width]" entry per described glyph, in thousandths of an em: advance 1233 at 2048
    // units per em gives 1233000 ÷ 2048 = 602. A glyph with no advance gets 0.
    for (const auto& [glyph, character] : glyphs) {
        const std::uint32_t advance = face.advance(glyph).value_or(0);
        if (widths.size() > 1) widths += ' ';
        widths += fmt::format("{} [{}]", glyph, advance * 1000u / m.units_per_em);
    }
    widths += ']';
    objects[1] = fmt::format(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /{} /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering "
        "(Identity) /Supplement 0 >> /FontDescriptor {} 0 R /CIDToGIDMap /Identity /W {} >>\n",
        base_name, descriptor, widths);

    const std::uint16_t em = m.units_per_em;
    // The cap height falls back to the ascender when the OS/2 table gives none; Flags 4 marks the
    // font symbolic.
    const std::int16_t cap_height = m.cap_height.value_or(m.ascender);
    objects[2] = fmt::format(
        "<< /Type /FontDescriptor /FontName /{} /Flags 4 /FontBBox [{} {} {} {}] /ItalicAngle 0 "
        "/Ascent {} "
        "/Descent {} /CapHeight {} /StemV 80 /FontFile2 {} 0 R >>\n",
        base_name, scaled(m.x_min, em), scaled(m.y_min, em), scaled(m.x_max, em),
        scaled(m.y_max, em), scaled(m.ascender, em), scaled(m.descender, em),
        scaled(cap_height, em), font_file_number);

    // The whole font file is embedded, zlib-compressed; /Length1 gives its size before
    // compression.
    objects[3] =
        pdf_stream_object(deflate_font(font_file),
                          fmt::format("/Length1 {} /Filter /FlateDecode ", font_file.size()));

    std::vector<std::pair<std::uint16_t, char32_t>> entries;
    // Glyphs mapped to character 0 are left out of the ToUnicode map.
    for (const auto& entry : glyphs)
        if (entry.second != 0) entries.push_back(entry);
    // The code space of two-byte codes 0000–FFFF matches the four-digit glyph ids written in the
    // page content.
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo << "
        "/Registry (Adobe) "
        "/Ordering (UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 "
        "def\n1 "
        "begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // Mappings go in blocks of at most 100, the limit of one beginbfchar section: 250 entries give
    // blocks of 100, 100 and 50.
    for (std::size_t start = 0; start < entries.size(); start += 100) {
        const std::size_t end = std::min(entries.size(), start + 100);
        cmap += fmt::format("{} beginbfchar\n", end - start);
        for (std::size_t i = start; i < end; ++i) {
            cmap += '<';
            append_hex4(cmap, entries[i].first);
            cmap += "> <";
            append_utf16_hex(cmap, entries[i].second);
            cmap += ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    objects[4] = pdf_stream_object(cmap, "");
    return objects;
}

}  // namespace vornex
