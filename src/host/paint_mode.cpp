/*
 * Chooses CPU painting only when no painting setting is given and the DRI folder lists no entry
 * whose name starts with "renderD".
 */
#include "host/paint_mode.h"

#include <string_view>
#include <system_error>

namespace vornex {

bool paints_with_cpu(const std::filesystem::path& dri_folder, const char* setting) {
    if (setting != nullptr) return false;
    std::error_code error;
    // A missing or unreadable folder sets error, which ends the loop and gives true.
    for (std::filesystem::directory_iterator it(dri_folder, error), end; !error && it != end;
         it.increment(error)) {
        if (std::string_view(it->path().filename().native()).starts_with("renderD")) return false;
    }
    return true;
}

}  // namespace vornex
