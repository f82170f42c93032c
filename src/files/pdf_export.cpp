/*
 * Turns an estimate into a complete PDF file in memory. estimate_pdf_rows lays out one text row
 * per named line, then the totals rows. estimate_pdf_bytes splits these into pages of 58 and
 * collects the texts each font draws, so that each font's objects describe only those glyphs.
 * Objects are numbered in a fixed layout: 1 is the catalog, 2 the page tree, 3–7 the sans font and
 * 8–12 the serif font, then a page and its content stream for each page from 13 on. Every page
 * repeats the object name as its title, and text is written as hexadecimal glyph ids for the
 * Identity-H fonts.
 */
#include "files/pdf_export.h"

#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "files/export_text.h"
#include "files/pdf_fonts.h"
#include "model/json_reader.h"
#include "model/line_kinds.h"
#include "model/totals.h"
#include "model/unicode_text.h"

namespace vornex {
namespace {

// With 12 points of leading, the title sits at 778 and row 58 at 778 − 58 × 12 = 82, which keeps
// the page within A4.
constexpr std::size_t rows_per_page = 58;
// The objects before it are fixed: catalog, page tree and five objects per font. Page p takes
// object 13 + 2p and its content stream 14 + 2p.
constexpr int first_page_object = 13;

// A line's own format JSON may name a font. An absent or unreadable text, a non-object, or a
// missing, non-string or blank font falls back to the document's choice.
bool line_serif(const EstimateLine& line, bool document_serif) {
    if (!line.format_json) return document_serif;
    const std::optional<nlohmann::json> format = parse_json_limited(*line.format_json);
    if (!format || !format->is_object()) return document_serif;
    auto font = format->find("font");
    if (font == format->end() || !font->is_string()) return document_serif;
    const std::string& name = font->get_ref<const std::string&>();
    if (unicode_trim(name).empty()) return document_serif;
    return is_serif_font(name);
}

struct Page {
    std::size_t first;  // index into the row list
    std::size_t count;
};

// Four hexadecimal digits per character form the two-byte code that Identity-H maps straight to a
// glyph id. A character the font lacks gives glyph 0, and invalid UTF-8 is drawn with U+FFFD's
// glyph.
void append_glyphs(std::string& out, const FontFace& face, std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (char32_t character : utf8_characters(text)) {
        const std::uint16_t glyph = face.glyph_index(character);
        for (int shift = 12; shift >= 0; shift -= 4) out += digits[(glyph >> shift) & 0xF];
    }
}

std::string page_content(const PdfRow& title, std::span<const PdfRow> rows, const FontFace& sans,
                         const FontFace& serif) {
    // 12 TL sets how far each T* moves down; 50 778 Td puts the first baseline near the top left
    // of the page.
    std::string out = "BT\n12 TL\n50 778 Td\n";
    bool current_serif = false;
    // Index 0 is the title and index r is row r − 1, so a page of 58 rows draws 59 lines.
    for (std::size_t r = 0; r <= rows.size(); ++r) {
        const PdfRow& row = r == 0 ? title : rows[r - 1];
        // The font is set for the title at 14 points, again for the first row at size 9, and after
        // that only when the face changes.
        if (r <= 1 || row.serif != current_serif) {
            out += row.serif ? "/F2 " : "/F1 ";
            out += r == 0 ? "14" : "9";
            out += " Tf\n";
            current_serif = row.serif;
        }
        out += '<';
        append_glyphs(out, row.serif ? serif : sans, row.text);
        out += "> Tj\nT*\n";
    }
    out += "ET\n";
    return out;
}

// A line break would end the comment line early and break the file's first lines.
std::string comment_text(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    return out;
}

}  // namespace

bool is_serif_font(std::string_view name) {
    // Only ASCII letters are lowered and the match is exact after trimming: " Georgia " is serif,
    // "system-ui" is not.
    std::string folded(unicode_trim(name));
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded == "times" || folded == "georgia" || folded == "palatino" ||
           folded == "pt serif" || folded == "times new roman";
}

std::string truncate_name(std::string_view text) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes (10xxxxxx) are not counted, so the cut at index i falls before the
        // first byte of the 49th character and never splits a sequence; 50 ASCII characters give
        // the first 48 and "...".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (++characters > 48) return std::string(text.substr(0, i)) + "...";
    }
    return std::string(text);
}

std::vector<PdfRow> estimate_pdf_rows(const EstimateData& data, bool serif) {
    std::vector<PdfRow> rows;
    rows.reserve(data.lines.size() + 9);
    int k = 0;
    for (const auto& line : data.lines) {
        // Lines with blank names are left out and take no number, so the numbers stay consecutive.
        if (unicode_trim(line.name).empty()) continue;
        std::string text = fmt::format("{} | {} |", ++k, truncate_name(line.name));
        // Section rows keep the column separators but leave the unit, quantity, price and amount
        // cells empty.
        if (line.line_type == line_type::section)
            text += "  |  |  |";
        else
            text += fmt::format(" {} | {} | {} | {}", line.unit.value_or(""),
                                number_text(line.quantity), number_text(line.unit_price),
                                number_text(line_amount(line)));
        rows.push_back({std::move(text), line_serif(line, serif)});
    }

    const EstimateTotals totals = compute_totals(data.lines, data.footer);
    // Totals rows use the document's serif flag, never a line's own font.
    auto total_row = [&](std::string_view label, double value) {
        rows.push_back({fmt::format("{}: {}", label, number_text(value)), serif});
    };
    // Works, materials, equipment and the total are always written, so there is always at least
    // one page. Delivery, each enabled extra, markup and the advance pair appear only when the
    // footer shows them.
    total_row("Работы", totals.works);
    total_row("Материалы", totals.materials);
    total_row("Техника", totals.equipment);
    if (data.footer.show_delivery) total_row("Доставка", totals.delivery);
    for (const auto& extra : extras_rows(data.footer.extras_json))
        total_row(extra.label, extra.amount);
    if (shows_markup(data.footer)) total_row("Наценка", totals.markup);
    total_row("Общий итог", totals.total);
    if (data.footer.show_advance) {
        total_row("Аванс", data.footer.advance);
        total_row("Остаток", totals.remaining);
    }
    return rows;
}

std::string estimate_pdf_bytes(const EstimateData& data,
                               const std::optional<std::string>& print_font) {
    // Without a print font the document is sans, since "system-ui" is not a serif name.
    const bool serif = is_serif_font(print_font ? *print_font : "system-ui");
    const FontFace sans_face = FontFace::open(sans_serif_font());
    const FontFace serif_face = FontFace::open(serif_font());

    const std::vector<PdfRow> rows = estimate_pdf_rows(data, serif);
    const PdfRow title{data.estimate.object_name, serif};
    std::vector<Page> pages;
    // The last page holds what is left over: 130 rows give pages of 58, 58 and 14.
    for (std::size_t first = 0; first < rows.size(); first += rows_per_page)
        pages.push_back({first, std::min(rows_per_page, rows.size() - first)});

    std::vector<std::string_view> sans_texts, serif_texts;
    // The title is counted once per page, as often as it is drawn. The lists are in drawing order,
    // so each glyph is described with the first character that used it.
    for (const Page& page : pages) {
        (title.serif ? serif_texts : sans_texts).push_back(title.text);
        for (std::size_t i = page.first; i < page.first + page.count; ++i)
            (rows[i].serif ? serif_texts : sans_texts).push_back(rows[i].text);
    }

    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>\n");
    std::string kids;
    for (std::size_t p = 0; p < pages.size(); ++p)
        kids += fmt::format("{}{} 0 R", p ? " " : "", first_page_object + 2 * p);
    objects.push_back(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>\n", kids, pages.size()));
    // Each font's objects get the numbers their positions in the list will give them: the Type0
    // font at 3 refers onward to 4–7, and the one at 8 to 9–12.
    for (auto& body : write_font_objects(sans_face, sans_serif_font().bytes, "DejaVuSans",
                                         collect_glyphs(sans_face, sans_texts), 4, 5, 6, 7))
        objects.push_back(std::move(body));
    for (auto& body : write_font_objects(serif_face, serif_font().bytes, "FreeSerif",
                                         collect_glyphs(serif_face, serif_texts), 9, 10, 11, 12))
        objects.push_back(std::move(body));
    for (std::size_t p = 0; p < pages.size(); ++p) {
        objects.push_back(
            fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents {} 0 R "
                        "/Resources << /Font << /F1 "
                        "3 0 R /F2 8 0 R >> >> >>\n",
                        first_page_object + 1 + 2 * p));
        const std::span<const PdfRow> chunk(rows.data() + pages[p].first, pages[p].count);
        objects.push_back(pdf_stream_object(page_content(title, chunk, sans_face, serif_face), ""));
    }

    // The reserve covers the header with the name, 20 bytes per cross-reference entry, the
    // trailer, and each body plus room for its object wrapper.
    std::size_t size = 64 + data.estimate.object_name.size() + 20 * (objects.size() + 1) + 128;
    for (const auto& body : objects) size += body.size() + 32;
    std::string out;
    out.reserve(size);
    // The object name goes into the header as a comment line.
    out += "%PDF-1.4\n% ";
    out += comment_text(data.estimate.object_name);
    out += '\n';
    std::vector<std::size_t> offsets;
    offsets.reserve(objects.size());
    for (std::size_t j = 0; j < objects.size(); ++j) {
        // The cross-reference table needs the byte position of each "n 0 obj" line.
        offsets.push_back(out.size());
        out += fmt::format("{} 0 obj\n", j + 1);
        out += objects[j];
        if (objects[j].empty() || objects[j].back() != '\n') out += '\n';
        out += "endobj\n";
    }
    const std::size_t xref = out.size();
    // Entry 0 is the free-list head. Each following entry is exactly 20 bytes, with its offset
    // zero-padded to 10 digits as the table format requires.
    out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
    for (std::size_t offset : offsets) out += fmt::format("{:010} 00000 n \n", offset);
    // /Size counts entry 0 too; startxref gives the byte position of the xref keyword.
    out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                       objects.size() + 1, xref);
    return out;
}

}  // namespace vornex
