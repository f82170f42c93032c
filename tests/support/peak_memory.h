// Runs a piece of work in a forked child and reports whether it succeeded and its peak resident
// memory, so a test can bound what a read costs without counting what the test itself holds.
// The child's address space is capped, so a read that would take gigabytes fails quickly instead
// of crowding the machine.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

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

// As run_in_child, for work that tells what came of it: `text` is what the child returned ("" when
// it did not get that far), `ok` whether it got there. `grown_mib` is what the work added to the
// memory the child started with (its parent's, which a fork shares), so the figure does not
// depend on what the test process happens to hold.
struct ChildText {
    bool ok = false;
    long peak_mib = 0;
    long grown_mib = 0;
    std::string text;
};

inline long resident_kib() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

inline ChildText run_in_child_text(const std::function<std::string()>& work) {
    int out[2];
    if (::pipe(out) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        struct rlimit limit {
            2ul << 30, 2ul << 30
        };
        ::setrlimit(RLIMIT_AS, &limit);
        const long start = resident_kib();
        int status = 1;
        try {
            const std::string text = std::to_string(start) + "\n" + work();
            status = 0;
            for (std::size_t done = 0; done < text.size();) {
                ssize_t n = ::write(out[1], text.data() + done, text.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
        } catch (...) {
        }
        ::_exit(status);
    }
    ::close(out[1]);
    ChildText run;
    char buffer[65536];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        run.text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peak_mib = usage.ru_maxrss / 1024;
    if (const std::size_t line = run.text.find('\n'); line != std::string::npos) {
        run.grown_mib = (usage.ru_maxrss - std::stol(run.text.substr(0, line))) / 1024;
        run.text.erase(0, line + 1);
    }
    return run;
}

}  // namespace vornex
