// The record readers: JSON text read strictly, and the same text parsed first as a command
// argument would be.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "model/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)vornex::read_line_json(text);
    (void)vornex::read_footer_json(text);
    (void)vornex::read_footer_extras_json(text);
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_discarded()) {
        (void)vornex::read_save_payload(value);
        (void)vornex::read_catalog_item_value(value);
        (void)vornex::read_estimate_value(value);
        (void)vornex::read_line_value(value);
    }
    return 0;
}
