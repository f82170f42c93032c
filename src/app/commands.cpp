// The program's command table: one entry per command, arguments in reading order after the
// state (see command_table.h for the entry form).
#include "app/command_table.h"
#include "app/system_commands.h"
#include "store/formula.h"

namespace vornex {

const CommandTable& command_table() {
    static const CommandTable table = {
        plain_command("evaluate_formula_cmd", arg::text("expr"), arg::number_map("vars"))
            .runs([](const std::string& expr, const NumberMap& vars) {
                return evaluate_formula(expr, vars);
            }),
        plain_command("open_external_url", arg::text("url")).runs(open_external_url),
        plain_command("write_utf8", arg::text("path"), arg::text("text")).runs(write_utf8),
    };
    return table;
}

std::optional<CommandReply> dispatch_command(std::string_view name, const InvokeArgs& args,
                                             Host& host) {
    return dispatch_in(command_table(), name, args, host);
}

}  // namespace vornex
