// The proposal service's answer to a publication or a withdrawal.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vornex {

struct PublishBody {
    bool ok = false;
    std::optional<std::string> token;
    std::optional<std::string> reason;
};

// The most JSON values an answer may hold: its three fields, and room for what a service adds.
inline constexpr std::size_t publish_answer_max_values = 4096;

// An object with `ok`, `token` and `reason` (other keys ignored), or an array of the three in
// that order. A key given twice, a value of another kind, an empty body or text after the value
// make the answer unreadable; the error text is for diagnosis only and is never shown.
std::expected<PublishBody, std::string> read_publish_body(std::string_view body);

}  // namespace vornex
