// File and process errors as the user sees them: the system's description and its number.
#pragma once

#include <string>
#include <system_error>

namespace vornex {

// "No such file or directory (os error 2)"
std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);

}  // namespace vornex
