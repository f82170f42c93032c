/*
 * Builds argv with the program as its first entry, then the arguments and a null end. It builds
 * envp from the current environment, minus the withheld names, plus the extra entries. It starts
 * the child with posix_spawnp, waits for it and maps the wait status to one number.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string_view>

#include "platform/os_error.h"

extern char** environ;

namespace vornex {

std::expected<int, std::string> run_and_wait(const std::string& program,
                                             const std::vector<std::string>& args,
                                             const std::vector<std::string>& extra_environment,
                                             const std::vector<std::string>& withheld_environment) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    std::vector<char*> envp;
    // An entry is withheld only when a name is followed directly by '=': with name TOKEN,
    // TOKEN=abc is left out but TOKENS=x is kept.
    auto withheld = [&](std::string_view entry) {
        for (const auto& name : withheld_environment)
            if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
                return true;
        return false;
    };
    for (char** entry = environ; *entry; ++entry)
        if (!withheld(*entry)) envp.push_back(*entry);
    // Extra entries come after the inherited ones.
    for (const auto& entry : extra_environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawnp gives its error number as the result rather than through errno, so rc is what
    // gets described.
    if (int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
        rc != 0)
        return std::unexpected(os_error_text(rc));

    int status = 0;
    // A wait cut short by a signal is retried; any other failure is reported and the child is not
    // waited for again.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(os_error_text(errno));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Example: a child ended by signal 15 gives 143.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace vornex
