#include "files/pdf_export.h"

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <regex>

#include "files/atomic_write.h"
#include "files/pdf_fonts.h"
#include "support/estimate_fixtures.h"
#include "support/temp_folder.h"

namespace vornex {
namespace {

using Texts = std::vector<std::string>;

// The objects of a written file, cut at the offsets its cross-reference table gives.
struct PdfFile {
    explicit PdfFile(std::string data) : bytes(std::move(data)) {
        const auto start = bytes.rfind("startxref\n");
        xref = std::stoul(bytes.substr(start + 10));
        std::size_t count = std::stoul(bytes.substr(bytes.find("\n0 ", xref) + 3)) - 1;
        const std::size_t entries = bytes.find("0000000000 65535 f \n", xref) + 20;
        for (std::size_t j = 0; j < count; ++j)
            offsets.push_back(std::stoul(bytes.substr(entries + 20 * j, 10)));
    }
    // Object j (from 1) from "j 0 obj" to its "endobj\n".
    std::string object(std::size_t j) const {
        const std::size_t end = j < offsets.size() ? offsets[j] : xref;
        return bytes.substr(offsets[j - 1], end - offsets[j - 1]);
    }
    // The stream of an uncompressed object.
    std::string stream(std::size_t j) const {
        const std::string text = object(j);
        const std::size_t begin = text.find("stream\n") + 7;
        return text.substr(begin, text.rfind("endstream\n") - begin);
    }

    std::string bytes;
    std::size_t xref = 0;
    std::vector<std::size_t> offsets;
};

// The font operators of a content stream, in order.
Texts font_operators(const std::string& content) {
    Texts out;
    std::regex operators("/F[12] [0-9]+ Tf");
    for (auto it = std::sregex_iterator(content.begin(), content.end(), operators);
         it != std::sregex_iterator(); ++it)
        out.push_back(it->str());
    return out;
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        const int status = pclose(pipe);
        if (status != 0) out += "\n[exit status " + std::to_string(status) + "]";
    }
    return out;
}

}  // namespace

void PrintTo(const PdfRow& row, std::ostream* out) {
    *out << (row.serif ? "serif " : "sans ") << row.text;
}

namespace {

TEST(PdfText, SerifFontNamesAndNameTruncation) {
    for (const char* serif :
         {"Times New Roman", "  tImEs NeW rOmAn \t", "Georgia", "Times", "Palatino", "PT Serif"})
        EXPECT_TRUE(is_serif_font(serif)) << serif;
    for (const char* sans :
         {"system-ui", "Arial", "Helvetica", "Verdana", "Tahoma", "Courier New", "Menlo", "PT Sans",
          "Times-Roman", "serif", "", "TIMES\u00A0NEW ROMAN"})
        EXPECT_FALSE(is_serif_font(sans)) << sans;

    const std::string cyrillic48 = [] {
        std::string text;
        for (int i = 0; i < 48; ++i) text += "ж";
        return text;
    }();
    EXPECT_EQ(truncate_name(cyrillic48), cyrillic48);
    EXPECT_EQ(truncate_name(cyrillic48 + "ы"), cyrillic48 + "...");
    EXPECT_EQ(truncate_name(std::string(49, 'a')), std::string(48, 'a') + "...");
    EXPECT_EQ(truncate_name(""), "");
}

// Named lines only, numbered among themselves; sections show number and name; each line's own
// font overrides the document's; totals in their order with the document's font.
TEST(PdfRows, LinesAndTotals) {
    EstimateFooter footer = make_footer(0, 300, 1000, {.delivery = true, .advance = true});
    footer.markup_formula = "работы*0.1";
    footer.extras_json =
        R"([{"label":"Вывоз","amount":200},{"label":"Нет","amount":5,"enabled":false}])";
    const std::string long_name(49, 'n');
    auto data = make_estimate(
        "Дом",
        {make_line("section", "Черновые", "м2", 1, 2), make_line("full", "  "),
         with_format(make_line("full", long_name, "м2", 2.5, 100),
                     R"({"font":"Georgia","bold":true})"),
         with_format(make_line("full", std::string(48, 'w'), std::nullopt, 1), R"({"font":"  "})"),
         with_format(make_line("fixed", "Вывоз", std::nullopt, std::nullopt, std::nullopt, 700),
                     "{bad json"),
         with_format(make_line("quantity_only", "Точки", "шт", 4, 50), R"({"font":7})")},
        footer);
    const std::vector<PdfRow> expected{
        {"1 | Черновые |  |  |  |", false},
        {"2 | " + std::string(48, 'n') + "... | м2 | 2.5 | 100 | 250", true},
        {"3 | " + std::string(48, 'w') + " |  | 1 |  | 0", false},
        {"4 | Вывоз |  |  |  | 700", false},
        {"5 | Точки | шт | 4 | 50 | 0", false},
        {"Работы: 950", false},
        {"Материалы: 0", false},
        {"Техника: 0", false},
        {"Доставка: 300", false},
        {"Вывоз: 200", false},
        {"Наценка: 95", false},
        {"Общий итог: 1545", false},
        {"Аванс: 1000", false},
        {"Остаток: 545", false},
    };
    EXPECT_EQ(estimate_pdf_rows(data, false), expected);

    // In a serif document the totals are serif, and a line naming a sans font is not.
    auto rows = estimate_pdf_rows(
        make_estimate("Дом", {with_format(make_line("full", "a"), R"({"font":"Arial"})")}), true);
    EXPECT_FALSE(rows[0].serif);
    EXPECT_TRUE(rows.back().serif);
}

// The customer's figures without binary-fraction noise, and stored JSON nested past the readers'
// limit read as unreadable (the document's font, no extras rows) instead of exhausting the stack.
TEST(PdfRows, RoundedNumbersAndDeeplyNestedTexts) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EstimateFooter footer = make_footer(0, 0, 0.1, {.advance = true});
    footer.markup_formula = "работы*0.3";
    footer.extras_json = deep;
    auto data = make_estimate(
        "Дом",
        {with_format(make_line("full", "Кладка", "м3", 10, 7714.98), "{\"font\":" + deep + "}")},
        footer);
    const std::vector<PdfRow> expected{
        {"1 | Кладка | м3 | 10 | 7714.98 | 77149.8", true},
        {"Работы: 77149.8", true},
        {"Материалы: 0", true},
        {"Техника: 0", true},
        {"Наценка: 23144.94", true},
        {"Общий итог: 100294.74", true},
        {"Аванс: 0.1", true},
        {"Остаток: 100294.64", true},
    };
    EXPECT_EQ(estimate_pdf_rows(data, true), expected);
}

// 58 rows fill one page; 59 need a second holding the title and one row. The objects are
// numbered as fixed, and the cross-reference table points at each "j 0 obj".
TEST(PdfDocument, PagesObjectsAndCrossReferences) {
    for (int lines : {54, 55}) {
        std::vector<EstimateLine> list(lines, make_line("full", "Штукатурка", "м2", 1, 1));
        PdfFile pdf(estimate_pdf_bytes(make_estimate("Дом", list), std::nullopt));
        const std::size_t pages = lines == 54 ? 1 : 2;
        const std::size_t objects = 12 + 2 * pages;
        ASSERT_EQ(pdf.offsets.size(), objects) << lines;
        EXPECT_TRUE(pdf.bytes.starts_with("%PDF-1.4\n% Дом\n1 0 obj\n"));
        for (std::size_t j = 1; j <= objects; ++j) {
            EXPECT_TRUE(pdf.object(j).starts_with(std::to_string(j) + " 0 obj\n")) << j;
            EXPECT_TRUE(pdf.object(j).ends_with("endobj\n")) << j;
        }
        EXPECT_TRUE(pdf.bytes.ends_with("trailer\n<< /Size " + std::to_string(objects + 1) +
                                        " /Root 1 0 R >>\nstartxref\n" + std::to_string(pdf.xref) +
                                        "\n%%EOF\n"));
        EXPECT_EQ(pdf.object(1), "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
        EXPECT_EQ(pdf.object(2),
                  pages == 1
                      ? "2 0 obj\n<< /Type /Pages /Kids [13 0 R] /Count 1 >>\nendobj\n"
                      : "2 0 obj\n<< /Type /Pages /Kids [13 0 R 15 0 R] /Count 2 >>\nendobj\n");
        EXPECT_EQ(pdf.object(13),
                  "13 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 14 0 R "
                  "/Resources << /Font << /F1 3 0 R /F2 8 0 R >> >> >>\nendobj\n");
        const std::string last = pdf.stream(objects);
        EXPECT_TRUE(last.starts_with("BT\n12 TL\n50 778 Td\n/F1 14 Tf\n<")) << last.substr(0, 40);
        EXPECT_TRUE(last.ends_with("> Tj\nT*\nET\n"));
        // Title and rows: one Tj each.
        const std::size_t shown = std::count(last.begin(), last.end(), 'j');
        EXPECT_EQ(shown, pages == 1 ? 59u : 2u) << lines;
        EXPECT_TRUE(pdf.object(objects).starts_with(std::to_string(objects) +
                                                    " 0 obj\n<< /Length " +
                                                    std::to_string(last.size()) + " >>\nstream\n"));
    }
}

// A font operator at the title, at the first row and at every change of font, none otherwise.
TEST(PdfDocument, FontOperatorsFollowTheRowFonts) {
    auto data = make_estimate(
        "Дом",
        {make_line("full", "a"), with_format(make_line("full", "b"), R"({"font":"Georgia"})"),
         with_format(make_line("full", "c"), R"({"font":"Times"})"),
         with_format(make_line("full", "d"), R"({"font":"Arial"})"), make_line("full", "e")});
    PdfFile pdf(estimate_pdf_bytes(data, std::nullopt));
    EXPECT_EQ(font_operators(pdf.stream(14)),
              (Texts{"/F1 14 Tf", "/F1 9 Tf", "/F2 9 Tf", "/F1 9 Tf"}));
    // A serif document: the title, the lines without a font of their own and the totals are serif.
    pdf = PdfFile(estimate_pdf_bytes(data, "times new roman"));
    EXPECT_EQ(font_operators(pdf.stream(14)),
              (Texts{"/F2 14 Tf", "/F2 9 Tf", "/F1 9 Tf", "/F2 9 Tf"}));
}

// Glyph ids come from the row's font; a character a font lacks is glyph 0, described once with
// the first such character.
TEST(PdfDocument, GlyphsOfEachFont) {
    auto data = make_estimate("A", {make_line("full", "A\uE000\uE001")});
    PdfFile pdf(estimate_pdf_bytes(data, std::nullopt));
    const FontFace sans = FontFace::open(sans_serif_font());
    const std::string content = pdf.stream(14);
    const std::string glyph_a = fmt::format("{:04X}", sans.glyph_index(U'A'));
    EXPECT_NE(content.find("<" + glyph_a + "> Tj"), std::string::npos);
    EXPECT_NE(content.find("0003" + glyph_a + "00000000"), std::string::npos) << content;
    const std::string to_unicode = pdf.stream(7);
    EXPECT_NE(to_unicode.find("<0000> <E000>\n"), std::string::npos);
    EXPECT_EQ(to_unicode.find("<E001>"), std::string::npos);
    // The serif font draws nothing here: only the space is described.
    EXPECT_NE(pdf.object(9).find("/W [4 [250]] >>"), std::string::npos);
    EXPECT_NE(pdf.stream(12).find("1 beginbfchar\n<0004> <0020>\nendbfchar\n"), std::string::npos);
}

TEST(PdfFonts, DescriptorsAndEmbeddedFiles) {
    const FontFace sans = FontFace::open(sans_serif_font());
    const FontFace serif = FontFace::open(serif_font());
    EXPECT_EQ(sans_serif_font().bytes.size(), 757076u);
    EXPECT_EQ(serif_font().bytes.size(), 2013568u);
    const std::string_view none[] = {""};
    auto sans_objects = write_font_objects(sans, sans_serif_font().bytes, "DejaVuSans",
                                           collect_glyphs(sans, none), 4, 5, 6, 7);
    EXPECT_EQ(sans_objects[0],
              "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H "
              "/DescendantFonts [4 0 R] /ToUnicode 7 0 R >>\n");
    EXPECT_EQ(sans_objects[1],
              "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << "
              "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 5 0 R "
              "/CIDToGIDMap /Identity /W [3 [317]] >>\n");
    // DejaVu's OS/2 table is version 1: the cap height falls back to the ascender.
    EXPECT_EQ(
        sans_objects[2],
        "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 4 /FontBBox [-1020 -462 1793 "
        "1232] /ItalicAngle 0 /Ascent 928 /Descent -235 /CapHeight 928 /StemV 80 /FontFile2 6 "
        "0 R >>\n");
    // This FreeSerif's OS/2 table (version 4) asks for its typographic metrics: 800 and -200.
    auto serif_objects = write_font_objects(serif, serif_font().bytes, "FreeSerif",
                                            collect_glyphs(serif, none), 9, 10, 11, 12);
    EXPECT_EQ(serif_objects[2],
              "<< /Type /FontDescriptor /FontName /FreeSerif /Flags 4 /FontBBox [-879 -551 1767 "
              "936] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 662 /StemV 80 /FontFile2 "
              "11 0 R >>\n");

    // The whole file, deflated, comes back byte for byte.
    for (const auto& [objects, font] :
         {std::pair{&sans_objects, &sans_serif_font()}, {&serif_objects, &serif_font()}}) {
        const std::string& file = (*objects)[3];
        ASSERT_TRUE(file.starts_with("<< /Length ")) << font->file_name;
        const std::size_t length = std::stoul(file.substr(11));
        EXPECT_TRUE(file.starts_with(
            fmt::format("<< /Length {} /Length1 {} /Filter /FlateDecode >>\nstream\n", length,
                        font->bytes.size())));
        const std::string compressed = file.substr(file.find("stream\n") + 7, length);
        std::string inflated(font->bytes.size(), '\0');
        uLongf size = inflated.size();
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
                             reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()),
                  Z_OK)
            << font->file_name;
        EXPECT_EQ(size, font->bytes.size());
        EXPECT_EQ(std::memcmp(font->bytes.data(), inflated.data(), font->bytes.size()), 0);
    }
}

// ToUnicode blocks hold at most 100 entries; a character beyond U+FFFF is a surrogate pair.
TEST(PdfFonts, ToUnicodeBlocksAndSurrogates) {
    const FontFace sans = FontFace::open(sans_serif_font());
    std::string text = "\U0001F600абвгд";
    for (char c = '!'; c <= '~'; ++c) text += c;
    const std::string_view texts[] = {text};
    GlyphMap glyphs = collect_glyphs(sans, texts);
    ASSERT_EQ(glyphs.size(), 101u);  // the face, 5 Cyrillic, 94 ASCII, the space
    const std::string cmap = write_font_objects(sans, {}, "DejaVuSans", glyphs, 4, 5, 6, 7)[4];
    EXPECT_NE(cmap.find("100 beginbfchar\n"), std::string::npos);
    EXPECT_NE(cmap.find("endbfchar\n1 beginbfchar\n"), std::string::npos);
    EXPECT_NE(cmap.find(fmt::format("<{:04X}> <D83DDE00>\n", sans.glyph_index(U'\U0001F600'))),
              std::string::npos);
    EXPECT_NE(sans.glyph_index(U'\U0001F600'), 0);

    // Two characters on one glyph give one entry, the first's.
    const std::string_view lacking[] = {"\uE000\uE001"};
    EXPECT_EQ(collect_glyphs(sans, lacking), (GlyphMap{{0, U'\uE000'}, {3, U' '}}));
}

TEST(PdfFonts, StreamObject) {
    EXPECT_EQ(pdf_stream_object("", ""), "<< /Length 0 >>\nstream\n\nendstream\n");
    EXPECT_EQ(pdf_stream_object("ab\n", ""), "<< /Length 3 >>\nstream\nab\nendstream\n");
    EXPECT_EQ(pdf_stream_object("ab", "/Length1 9 "),
              "<< /Length 2 /Length1 9 >>\nstream\nab\nendstream\n");
}

// What other readers make of the file: a sound structure, both fonts embedded, and the
// Cyrillic text copied out. A line break in the object name stays out of the comment line.
TEST(PdfDocument, ReadBackByOtherTools) {
    TempFolder folder;
    auto data = make_estimate("Дом на\r\nреке",
                              {make_line("full", "Штукатурка стен", "м2", 10, 450),
                               with_format(make_line("full", "Ёлка «праздничная»", "шт", 1, 99.5),
                                           R"({"font":"PT Serif"})")},
                              make_footer(0, 0, 100, {.advance = true}));
    const std::string bytes = estimate_pdf_bytes(data, std::nullopt);
    EXPECT_TRUE(bytes.starts_with("%PDF-1.4\n% Дом на  реке\n1 0 obj\n"));
    const auto path = folder / "смета.pdf";
    ASSERT_TRUE(write_file_atomically(path, bytes));

    EXPECT_NE(
        run("qpdf --check '" + path.string() + "'").find("No syntax or stream encoding errors"),
        std::string::npos);
    const std::string fonts = run("pdffonts '" + path.string() + "'");
    EXPECT_TRUE(
        std::regex_search(fonts, std::regex("DejaVuSans +CID TrueType +Identity-H +yes no +yes")))
        << fonts;
    EXPECT_TRUE(
        std::regex_search(fonts, std::regex("FreeSerif +CID TrueType +Identity-H +yes no +yes")))
        << fonts;
    const std::string text = run("pdftotext -layout '" + path.string() + "' -");
    for (const char* shown : {"1 | Штукатурка стен | м2 | 10 | 450 | 4500",
                              "2 | Ёлка «праздничная» | шт | 1 | 99.5 | 99.5", "Работы: 4599.5",
                              "Общий итог: 4599.5", "Остаток: 4499.5", "реке"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
}

}  // namespace
}  // namespace vornex
