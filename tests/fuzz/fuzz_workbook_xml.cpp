// The workbook's XML parts behind a valid archive: the input, cut at "\n--\n", is the inside of
// <sheetData>, the shared strings and the styles. Mutating a whole file mostly breaks the
// archive's checksums; this reaches the sheet, string and style parsers.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/catalog_file.h"
#include "files/xlsx_import.h"
#include "support/xlsx_fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path =
        "/dev/shm/vornex-fuzz-xml-" + std::to_string(::getpid()) + ".xlsx";
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string parts[3];
    for (int k = 0; k < 3; ++k) {
        std::size_t cut = input.find("\n--\n");
        parts[k] = std::string(input.substr(0, cut));
        if (cut == std::string_view::npos) break;
        input.remove_prefix(cut + 4);
    }
    try {
        vornex::write_zip(path, vornex::single_sheet_workbook(parts[0], parts[1], parts[2]));
    } catch (...) {
        return 0;
    }
    (void)vornex::read_catalog_file(path);
    (void)vornex::read_estimate_workbook(path);
    return 0;
}
