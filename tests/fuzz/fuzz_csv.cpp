// CSV text as a catalogue file: split with either delimiter and read through the header.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/catalog_file.h"
#include "files/csv_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (char delimiter : {';', ','}) {
        auto rows = vornex::parse_csv_records(text, delimiter);
        (void)vornex::read_header_layout_rows(rows);
    }
    return 0;
}
