// Runs a piece of work in a forked child and reports whether it succeeded and its peak resident
// memory, so a test can bound what a read costs without counting what the test itself holds.
// The child's address space is capped, so a read that would take gigabytes fails quickly instead
// of crowding the machine.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace vornex {

struct ChildRun {
    bool ok = false;
    long peak_mib = 0;
};

inline ChildRun run_in_child(const std::function<bool()>& work) {
    pid_t pid = ::fork();
    if (pid == 0) {
        struct rlimit limit {
            2ul << 30, 2ul << 30
        };
        ::setrlimit(RLIMIT_AS, &limit);
        bool ok = false;
        try {
            ok = work();
        } catch (...) {
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, usage.ru_maxrss / 1024};
}

}  // namespace vornex
