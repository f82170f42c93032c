// What the program is, fixed when it is built from build-info.json at the repository's root (the
// interface reads the same file): its name, version, identifier and the host of its web site.
#pragma once

#include <string_view>

namespace vornex {

inline constexpr std::string_view product_name = VORNEX_PRODUCT_NAME;
inline constexpr std::string_view product_version = VORNEX_VERSION;
// Names the application-data and log folders ("com.kalvora.desktop").
inline constexpr std::string_view app_identifier = VORNEX_IDENTIFIER;
inline constexpr std::string_view site_host = VORNEX_SITE_HOST;

}  // namespace vornex
