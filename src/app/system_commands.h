// Small commands that reach the system: opening the product's web site, writing a text file.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace vornex {

// Opens a URL in the browser and waits: the opener's exit code, or why it could not start.
using BrowserLauncher = std::function<std::expected<int, std::string>(const std::string& url)>;

// Opens an https page of site_host (or its "www." form) in the default browser; any other URL
// is refused with "можно открыть только сайт Vornex".
std::expected<void, std::string> open_site_url(const std::string& url,
                                               const BrowserLauncher& launch);

// Command open_external_url: open_site_url with the system's browser.
std::expected<void, std::string> open_external_url(const std::string& url);

// Command write_utf8: the text's bytes and nothing else, replacing the file.
std::expected<void, std::string> write_utf8(const std::string& path, const std::string& text);

}  // namespace vornex
