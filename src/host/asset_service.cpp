/*
 * Turns a request path from the web view into an interface file to serve. resolve_asset_key picks
 * the table key and serve_asset decompresses that entry's body. The content type comes from the
 * key's extension, and HTML pages alone also get a policy built from the configured directives
 * plus the script digests.
 */
#include "host/asset_service.h"

namespace vornex {

std::optional<std::string> resolve_asset_key(const AssetTable& table, std::string_view path) {
    // Dropping a leading slash means "/" and "" both become the index page, and "/about" becomes
    // the name "about".
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    std::string name = path.empty() ? std::string("index.html") : std::string(path);
    // Candidates are tried in this order: for "about" that is "/about", "/about.html",
    // "/about/index.html", then "/index.html". An unknown route therefore falls back to the index
    // page whenever the table holds one.
    for (const std::string& key :
         {"/" + name, "/" + name + ".html", "/" + name + "/index.html", std::string("/index.html")})
        if (table.find(key)) return key;
    return std::nullopt;
}

std::string content_type_for(std::string_view key) {
    if (key.ends_with(".js")) return "text/javascript";
    if (key.ends_with(".css")) return "text/css";
    if (key.ends_with(".html")) return "text/html";
    return "application/octet-stream";
}

std::string content_security_policy_for(const ApplicationContext& context, std::string_view key) {
    std::string policy;
    for (const auto& directive : context.config.csp) {
        if (!policy.empty()) policy += "; ";
        policy += directive.name;
        for (const auto& source : directive.sources) policy += " " + source;
        // Digests go only into a directive named exactly script-src. When no such directive is
        // configured, no digest appears in the policy at all.
        if (directive.name != "script-src") continue;
        if (!context.global_script_digest.empty()) policy += " " + context.global_script_digest;
        for (const auto& [page, digests] : context.page_script_digests)
            if (page == key)
                for (const auto& digest : digests) policy += " " + digest;
    }
    return policy;
}

std::optional<AssetResponse> serve_asset(const ApplicationContext& context, std::string_view path) {
    auto key = resolve_asset_key(context.assets, path);
    if (!key) return std::nullopt;
    auto body = context.assets.get(*key);
    // A damaged stream is answered with nothing, just like a missing key.
    if (!body) return std::nullopt;
    AssetResponse response{*key, content_type_for(*key), std::move(*body), std::nullopt};
    if (key->ends_with(".html"))
        response.content_security_policy = content_security_policy_for(context, *key);
    return response;
}

}  // namespace vornex
