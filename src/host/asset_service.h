// Answers the web view's requests for interface files from the embedded table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/app_context.h"

namespace vornex {

struct AssetResponse {
    std::string key;  // the table entry served
    std::string content_type;
    std::vector<std::uint8_t> body;
    std::optional<std::string> content_security_policy;  // HTML pages only
};

// The table key for a request path: the path itself, then with ".html", then with
// "/index.html", then the index page, so every interface route can be reloaded.
std::optional<std::string> resolve_asset_key(const AssetTable& table, std::string_view path);

std::string content_type_for(std::string_view key);

// The policy header of an HTML page: the configured directives, with the injected script's
// digest and the page's own digests added to script-src.
std::string content_security_policy_for(const ApplicationContext& context, std::string_view key);

// Nothing only when not even the index page can be served.
std::optional<AssetResponse> serve_asset(const ApplicationContext& context, std::string_view path);

}  // namespace vornex
