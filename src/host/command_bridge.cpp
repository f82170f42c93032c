/*
 * Checks a page's bridge message before any command runs. parse_bridge_message validates the JSON
 * shape, retrying once with lone surrogate escapes replaced. route_command then splits "plugin:"
 * names and holds them against the window's grants, while any other name passes only for pages
 * from the interface's own origin. command_granted scans the grant list in order, and the refusal
 * and not-found texts are shared with the callers that report them to the page.
 */
#include "host/command_bridge.h"

#include <fmt/format.h>

namespace vornex {
namespace {

constexpr std::string_view plugin_prefix = "plugin:";

// The code unit of a \uXXXX escape at `at` (the backslash), or -1.
int escaped_unit(std::string_view text, std::size_t at) {
    // The escape needs six characters: backslash, 'u' and four hex digits. A tail shorter than
    // that at the end of the text gives -1.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const char c = text[i];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool is_high_surrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// JSON.stringify writes a lone surrogate of a page string (half of a pair cut apart) as its
// escape, which the JSON reader refuses; such a call would go unanswered. The lone half becomes
// U+FFFD, as it does wherever the page's text reaches UTF-8.
std::string mend_lone_surrogates(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] != '\\') {
            out += text[at++];
            continue;
        }
        const int unit = escaped_unit(text, at);
        if (unit < 0) {  // another escape: copied whole, so an escaped backslash is no start
            out.append(text.substr(at, 2));
            at += 2;
        } else if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, at + 6))) {
            out.append(text.substr(at, 12));
            at += 12;
        } else {
            out.append(is_high_surrogate(unit) || is_low_surrogate(unit) ? "\\ufffd"
                                                                         : text.substr(at, 6));
            at += 6;
        }
    }
    return out;
}

}  // namespace

std::expected<BridgeMessage, std::string> parse_bridge_message(std::string_view text) {
    // Parsing does not throw, and the mended text is tried only when the raw text fails, so a
    // message that already parses is never altered.
    nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (message.is_discarded())
        message = nlohmann::json::parse(mend_lone_surrogates(text), nullptr, false);
    if (message.is_discarded() || !message.is_object()) return std::unexpected("not a JSON object");
    auto text_member = [&](const char* name) -> std::expected<std::string, std::string> {
        auto it = message.find(name);
        if (it == message.end() || !it->is_string())
            return std::unexpected(fmt::format("no text \"{}\"", name));
        return it->get<std::string>();
    };
    BridgeMessage out;
    auto key = text_member("key");
    if (!key) return std::unexpected(key.error());
    out.key = *key;
    auto kind = text_member("kind");
    if (!kind) return std::unexpected(kind.error());
    out.kind = *kind;
    // A ready message needs only key and kind; cmd stays empty and args keeps its default empty
    // object.
    if (out.kind == "ready") return out;
    if (out.kind != "invoke") return std::unexpected(fmt::format("unknown kind \"{}\"", out.kind));
    auto cmd = text_member("cmd");
    if (!cmd) return std::unexpected(cmd.error());
    out.cmd = *cmd;
    // A "bytes" member takes precedence over "args" and makes the arguments a byte vector. Each
    // element must be an unsigned integer no greater than 255, so -1, 1.5 or 256 rejects the whole
    // message.
    if (auto bytes = message.find("bytes"); bytes != message.end()) {
        if (!bytes->is_array()) return std::unexpected("\"bytes\" is not a list");
        std::vector<std::uint8_t> raw;
        raw.reserve(bytes->size());
        for (const auto& b : *bytes) {
            if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255)
                return std::unexpected("\"bytes\" holds a value that is not a byte");
            raw.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
        }
        out.args = std::move(raw);
    } else if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
        out.args = std::move(*args);
    }
    return out;
}

bool is_local_origin(std::string_view page_uri) {
    if (!page_uri.starts_with(page_origin)) return false;
    std::string_view rest = page_uri.substr(page_origin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool command_granted(const ApplicationContext& context, std::string_view window, bool local_origin,
                     std::string_view name) {
    // A grant matches only on the exact command name and window. A grant with local_origin_only
    // false also admits pages from other origins.
    for (const auto& grant : context.grants)
        if (grant.command == name && grant.window == window &&
            (local_origin || !grant.local_origin_only))
            return true;
    return false;
}

RoutedCall route_command(const ApplicationContext& context, std::string_view window,
                         std::string_view page_uri, std::string_view name) {
    bool local = is_local_origin(page_uri);
    RoutedCall call;
    if (name.starts_with(plugin_prefix)) {
        // The grant check comes before the split, so a name is only taken apart once it exactly
        // matches a grant.
        if (!command_granted(context, window, local, name)) {
            call.error = command_not_allowed_text(name);
            return call;
        }
        std::string_view rest = name.substr(plugin_prefix.size());
        auto bar = rest.find('|');
        call.route = CallRoute::plugin;
        call.plugin = std::string(rest.substr(0, bar));
        call.command = std::string(rest.substr(bar + 1));
        return call;
    }
    // Program commands have no grants; the page's origin is their only check, and a foreign page
    // gets the same ACL refusal text as an ungranted host command.
    if (!local) {
        call.error = command_not_allowed_text(name);
        return call;
    }
    call.route = CallRoute::program;
    call.command = std::string(name);
    return call;
}

// These texts are the error answers the page receives.
std::string command_not_found_text(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

std::string command_not_allowed_text(std::string_view name) {
    return fmt::format("Command {} not allowed by ACL", name);
}

}  // namespace vornex
