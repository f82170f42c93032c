// The one entry through which the interface reaches native code: a command name, its arguments
// and the host whose state registry holds the application state.
#pragma once

#include <cstdint>
#include <functional>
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

// Receives a command's one reply, on the main thread.
using ReplySink = std::function<void(CommandReply)>;
// As dispatch_command, but a command that waits on the network or reads a spreadsheet to import
// runs on a thread of its own and its reply comes later through the host's main loop; other
// commands are answered before this returns. False when no program command has the name (nothing is
// answered then).
bool dispatch_command_async(std::string_view name, const InvokeArgs& args, Host& host,
                            ReplySink reply);

}  // namespace vornex
