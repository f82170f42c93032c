// The program's command table: one entry per command, arguments in reading order after the
// state (see command_table.h for the entry form).
#include "app/catalog_commands.h"
#include "app/command_table.h"
#include "app/estimate_commands.h"
#include "app/export_commands.h"
#include "app/proposal_commands.h"
#include "app/system_commands.h"
#include "app/transfer_commands.h"
#include "model/formula.h"

namespace vornex {

// Builds the table once, on the first call, as a function-local static (C++ makes that first
// initialisation thread-safe), so every later call from either dispatcher below gets the same
// entries without rebuilding the argument readers or body closures.
const CommandTable& command_table() {
    // In each entry the argument list must follow the body's parameters after AppState&, since
    // run_body reads them in that order and passes them positionally; for export_estimate_pdf a
    // call with {"path": "a.pdf"} fails on the missing "id" before "path" is read, while an absent
    // "printFont" reaches the body as an empty optional.
    static const CommandTable table = {
        state_command("list_estimates").runs(list_estimates_reply),
        state_command("create_estimate", arg::text("objectName")).runs(create_estimate_reply),
        state_command("save_estimate", arg::record("payload", read_save_payload))
            .runs(save_estimate_reply),
        // Internal: the editor's autosave of a long estimate sends only the lines it changed.
        state_command("save_estimate_changes", arg::record("payload", read_save_payload),
                      arg::record("kept", read_kept_lines))
            .runs(save_estimate_changes_reply),
        state_command("delete_estimate", arg::integer("id")).runs(delete_estimate_reply),
        state_command("duplicate_estimate", arg::integer("id")).runs(duplicate_estimate_reply),
        state_command("get_estimate", arg::integer("id")).runs(get_estimate_reply),
        // Internal: the editor opens an estimate with its lines as rows of values.
        state_command("get_estimate_rows", arg::integer("id")).runs(get_estimate_rows_reply),
        state_command("list_catalog", arg::optional_text("query")).runs(list_catalog),
        state_command("search_catalog", arg::text("query")).runs(search_catalog),
        state_command("get_catalog_item", arg::integer("id")).runs(get_catalog_item),
        state_command("save_catalog_item", arg::record("item", read_catalog_item_value))
            .runs(save_catalog_item),
        state_command("delete_catalog_item", arg::integer("id")).runs(delete_catalog_item),
        state_command("save_to_global_memory", arg::text("name"), arg::optional_text("unit"),
                      arg::optional_number("price"), arg::optional_text("lineType"),
                      arg::optional_text("category"), arg::optional_flag("updatePrice"))
            .runs(save_to_global_memory),
        // Internal: the editor's save remembers all its lines in one call.
        state_command("save_lines_to_global_memory", arg::record("lines", read_remembered_lines))
            .runs(save_lines_to_global_memory),
        state_command("search_memory", arg::text("query")).runs(search_memory),
        state_command("merge_standard_catalog_cmd").runs(merge_standard_catalog_cmd),
        state_command("export_estimate_xlsx", arg::integer("id"), arg::text("path"))
            .runs(export_estimate_xlsx),
        state_command("export_catalog_xlsx", arg::text("path")).runs(export_catalog_xlsx),
        state_command("export_estimate_csv", arg::integer("id"), arg::text("path"))
            .runs(export_estimate_csv),
        state_command("export_estimate_pdf", arg::integer("id"), arg::text("path"),
                      arg::optional_text("printFont"))
            .runs(write_estimate_pdf),
        plain_command("evaluate_formula_cmd", arg::text("expr"), arg::number_map("vars"))
            .runs([](const std::string& expr, const NumberMap& vars) {
                // plain_command passes no AppState, so this body runs without the database lock;
                // its result goes through to_reply, where, if it is a std::expected, an error
                // becomes error_reply, and a floating-point value is written in the records'
                // shortest round-trip form, null when not finite.
                return evaluate_formula(expr, vars);
            }),
        // A workbook of a whole catalogue takes seconds to read: the window goes on showing that
        // the import runs meanwhile.
        state_command("import_estimate_xlsx", arg::text("path"))
            .runs_off_main_thread(import_estimate_xlsx),
        state_command("import_catalog_xlsx", arg::text("path"))
            .runs_off_main_thread(import_catalog_xlsx),
        state_command("export_estimate_vrnx", arg::integer("id"), arg::text("path"))
            .runs(export_estimate_vrnx),
        state_command("import_estimate_vrnx", arg::text("path")).runs(import_estimate_vrnx),
        state_command("export_all_data", arg::text("path")).runs(export_all_data),
        state_command("import_all_data", arg::text("path")).runs(import_all_data),
        state_command("proposal_publish", arg::any_json("snapshot"), arg::optional_text("token"))
            .runs_off_main_thread(proposal_publish),
        plain_command("proposal_poll", arg::text("token")).runs_off_main_thread(proposal_poll),
        state_command("proposal_revoke", arg::text("token")).runs_off_main_thread(proposal_revoke),
        plain_command("open_external_url", arg::text("url")).runs(open_external_url),
        plain_command("write_utf8", arg::text("path"), arg::text("text")).runs(write_utf8),
    };
    // The static outlives every call, so the reference returned here stays valid for the rest of
    // the program.
    return table;
}

// Answers on the calling thread through dispatch_in against this program's table; a name absent
// from the table yields nullopt, which the host turns into its not-found answer.
std::optional<CommandReply> dispatch_command(std::string_view name, const InvokeArgs& args,
                                             Host& host) {
    return dispatch_in(command_table(), name, args, host);
}

// Entries built with runs_off_main_thread (the two spreadsheet imports and the three proposal
// commands) are run by dispatch_in_async on a thread of their own and answered later through
// reply; the rest are answered before this returns, and false means no entry has the name.
bool dispatch_command_async(std::string_view name, const InvokeArgs& args, Host& host,
                            ReplySink reply) {
    return dispatch_in_async(command_table(), name, args, host, std::move(reply));
}

}  // namespace vornex
