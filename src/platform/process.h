// Child processes that the caller waits for; they share the program's standard streams.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace vornex {

// Starts `program` (looked up through PATH when it holds no "/") with `args`, no shell, and
// waits for it. Gives the exit code (128 + the signal number when a signal ended it), or the
// reason it could not be started. `extra_environment` ("NAME=value") is added to the child's;
// the variables named in `withheld_environment` are left out of it.
std::expected<int, std::string> run_and_wait(
    const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::string>& extra_environment = {},
    const std::vector<std::string>& withheld_environment = {});

}  // namespace vornex
