#include "model/line_references.h"

#include <charconv>

namespace vornex {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A byte that can end a name, so "line:" right after it is no reference of its own.
bool continues_name(unsigned char c) {
    return is_digit(static_cast<char>(c)) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           c == '_' || c >= 0x80;
}

}  // namespace

std::string rewrite_line_references(std::string_view formula, const LineIdMap& new_ids) {
    constexpr std::string_view prefix = "line:";
    std::string out;
    out.reserve(formula.size());
    std::size_t copied = 0;
    for (std::size_t at = formula.find(prefix); at != std::string_view::npos;
         at = formula.find(prefix, at + 1)) {
        if (at > 0 && continues_name(static_cast<unsigned char>(formula[at - 1]))) continue;
        std::size_t digits = at + prefix.size();
        std::size_t end = digits;
        while (end < formula.size() && is_digit(formula[end])) ++end;
        if (end == digits) continue;
        std::string_view rest = formula.substr(end);
        if (!rest.starts_with(".qty") && !rest.starts_with(".price")) continue;

        std::int64_t id = 0;
        auto [stop, error] = std::from_chars(formula.data() + digits, formula.data() + end, id);
        if (error != std::errc() || stop != formula.data() + end) continue;
        auto found = new_ids.find(id);
        if (found == new_ids.end()) continue;

        out.append(formula.substr(copied, digits - copied));
        out += std::to_string(found->second);
        copied = end;
    }
    out.append(formula.substr(copied));
    return out;
}

}  // namespace vornex
