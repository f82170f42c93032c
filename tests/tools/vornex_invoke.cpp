// Runs one command against a database file, for scripts and end-to-end checks:
//   vornex-invoke --db PATH COMMAND [ARGS-JSON]
// Prints the reply JSON on one line. Exit status: 0 success, 1 the command's error (printed as a
// JSON string), 2 no such command, 3 bad usage or a database that cannot be opened.
#include <fmt/format.h>

#include <cstdio>
#include <string_view>

#include "app/dispatch.h"
#include "host/command_bridge.h"
#include "support/command_harness.h"

namespace {

int usage() {
    std::fputs("usage: vornex-invoke --db PATH COMMAND [ARGS-JSON]\n", stderr);
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5 || std::string_view(argv[1]) != "--db") return usage();
    const std::string_view path = argv[2];
    const std::string_view command = argv[3];

    nlohmann::json args = nlohmann::json::object();
    if (argc == 5) {
        args = nlohmann::json::parse(argv[4], nullptr, false);
        if (args.is_discarded()) {
            fmt::print(stderr, "vornex-invoke: ARGS-JSON is not valid JSON\n");
            return 3;
        }
    }

    vornex::TestHost host;
    if (auto state = vornex::register_app_state(host, std::filesystem::path(path)); !state) {
        fmt::print(stderr, "vornex-invoke: {}\n", state.error());
        return 3;
    }

    auto reply = vornex::dispatch_command(command, args, host);
    if (!reply) {
        fmt::print("{}\n", vornex::command_not_found_text(command));
        return 2;
    }
    fmt::print("{}\n", reply->json);
    return reply->ok ? 0 : 1;
}
