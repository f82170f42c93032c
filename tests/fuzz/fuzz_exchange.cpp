// Exchange files: the bytes as a gzip member, and the same bytes as the JSON text inside one.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/exchange_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)vornex::decode_exchange_file(bytes);
    (void)vornex::read_exchange_file(bytes);
    return 0;
}
