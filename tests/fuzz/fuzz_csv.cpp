// CSV text as a catalogue file: split with either delimiter and read through the header, and the
// same bytes read as a catalogue file (through one file in memory-backed /dev/shm), as the import
// reads it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "files/catalog_file.h"
#include "files/csv_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (char delimiter : {';', ','}) {
        auto rows = vornex::parse_csv_records(text, delimiter);
        (void)vornex::read_header_layout_rows(rows);
    }
    static const std::string path = "/dev/shm/vornex-fuzz-" + std::to_string(::getpid()) + ".csv";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    (void)vornex::read_catalog_file(path);
    return 0;
}
