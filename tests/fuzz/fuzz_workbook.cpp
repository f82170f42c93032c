// Workbooks: the bytes as an XLSX file, read as the catalogue import and the estimate import read
// it. The reader opens files by path, so each input goes through one file in memory-backed
// /dev/shm.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "files/catalog_file.h"
#include "files/xlsx_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/dev/shm/vornex-fuzz-" + std::to_string(::getpid()) + ".xlsx";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)vornex::read_catalog_file(path);
    (void)vornex::read_estimate_workbook(path);
    return 0;
}
