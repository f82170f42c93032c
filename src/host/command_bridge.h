// The checks of a command call from the page, before anything runs: the message form, the
// per-launch key, the origin of the page and the window's grants for host commands.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/dispatch.h"
#include "host/app_context.h"

namespace vornex {

// One message of the page's bridge, sent as JSON text:
//   {"key": K, "kind": "invoke", "cmd": NAME, "args": {...}}   (or "bytes": [0-255, ...])
//   {"key": K, "kind": "ready"}                                (page script installed)
struct BridgeMessage {
    std::string key;
    std::string kind;
    std::string cmd;
    InvokeArgs args = nlohmann::json::object();
};

std::expected<BridgeMessage, std::string> parse_bridge_message(std::string_view text);

// True for pages served from the interface's own origin.
bool is_local_origin(std::string_view page_uri);

enum class CallRoute { program, plugin, refused };

struct RoutedCall {
    CallRoute route = CallRoute::refused;
    std::string plugin;   // "dialog" for "plugin:dialog|open"
    std::string command;  // "open"
    std::string error;    // the refusal text
};

// Host commands ("plugin:NAME|COMMAND") are held against the window's grants; program commands
// are taken only from the interface's own origin.
RoutedCall route_command(const ApplicationContext& context, std::string_view window,
                         std::string_view page_uri, std::string_view name);

bool command_granted(const ApplicationContext& context, std::string_view window, bool local_origin,
                     std::string_view name);

std::string command_not_found_text(std::string_view name);
std::string command_not_allowed_text(std::string_view name);

}  // namespace vornex
