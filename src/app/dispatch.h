// The one entry through which the interface reaches native code: a command name, its arguments
// and the host whose state registry holds the application state.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/host.h"
#include "model/json_writer.h"

namespace vornex {

// The call's arguments: a JSON object (the normal case) or a raw byte payload.
using InvokeArgs = std::variant<nlohmann::json, std::vector<std::uint8_t>>;
// ok: `json` is the result as JSON text; otherwise `json` is a JSON string holding the error text.
struct CommandReply {
    bool ok;
    std::string json;
};
CommandReply error_reply(std::string_view text);
// Runs a program command; nullopt when no program command has that name (the host then
// answers "Command {} not found").
std::optional<CommandReply> dispatch_command(std::string_view name, const InvokeArgs& args,
                                             Host& host);

}  // namespace vornex
