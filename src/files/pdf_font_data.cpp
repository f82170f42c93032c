// The bytes of the two embedded fonts, included whole by the assembler. The build passes their
// paths after checking each file's size and SHA-256.
#include "files/pdf_fonts.h"

#if !defined(VORNEX_SANS_FONT_FILE) || !defined(VORNEX_SERIF_FONT_FILE)
#error "the build names the embedded font files"
#endif

extern "C" {
// These are defined by the assembly block below, not in C++. C linkage keeps the names unmangled
// so they match its labels.
extern const unsigned char vornex_sans_font_begin[];
extern const unsigned char vornex_sans_font_end[];
extern const unsigned char vornex_serif_font_begin[];
extern const unsigned char vornex_serif_font_end[];
}

// .incbin copies each font file byte for byte into read-only data when this file is assembled. The
// begin and end labels bracket each copy, .hidden keeps the labels out of the exported symbols,
// and .previous returns to the section that was active before.
asm(".section .rodata\n"
    ".balign 16\n"
    ".hidden vornex_sans_font_begin\n"
    ".hidden vornex_sans_font_end\n"
    "vornex_sans_font_begin:\n"
    ".incbin \"" VORNEX_SANS_FONT_FILE
    "\"\n"
    "vornex_sans_font_end:\n"
    ".balign 16\n"
    ".hidden vornex_serif_font_begin\n"
    ".hidden vornex_serif_font_end\n"
    "vornex_serif_font_begin:\n"
    ".incbin \"" VORNEX_SERIF_FONT_FILE
    "\"\n"
    "vornex_serif_font_end:\n"
    ".previous\n");

namespace vornex {

// Built once on first call; the size is the distance between the end and begin labels.
const EmbeddedFont& sans_serif_font() {
    static const EmbeddedFont font{
        "DejaVuSans.ttf",
        {vornex_sans_font_begin,
         static_cast<std::size_t>(vornex_sans_font_end - vornex_sans_font_begin)}};
    return font;
}

const EmbeddedFont& serif_font() {
    static const EmbeddedFont font{
        "FreeSerif.ttf",
        {vornex_serif_font_begin,
         static_cast<std::size_t>(vornex_serif_font_end - vornex_serif_font_begin)}};
    return font;
}

}  // namespace vornex
