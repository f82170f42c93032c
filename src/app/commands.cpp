// The program's command table: one entry per command, arguments in reading order after the
// state (see command_table.h for the entry form).
#include "app/command_table.h"

namespace vornex {

const CommandTable& command_table() {
    static const CommandTable table = {
    };
    return table;
}

std::optional<CommandReply> dispatch_command(std::string_view name, const InvokeArgs& args,
                                             Host& host) {
    return dispatch_in(command_table(), name, args, host);
}

}  // namespace vornex
