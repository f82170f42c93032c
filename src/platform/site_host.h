// The host name of the product's web site, fixed when the program is built (CMake setting
// VORNEX_SITE_HOST).
#pragma once

#include <string_view>

namespace vornex {

inline constexpr std::string_view site_host = VORNEX_SITE_HOST;

}  // namespace vornex
