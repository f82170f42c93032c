#include "model/line_references.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace vornex {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when the character that ends `before` belongs to a name, so that "line:" right after it
// is no reference of its own: a Unicode letter, a decimal digit or "_", as the interface reads
// formulas. A no-break space is none of these, nor is a byte that is not UTF-8.
bool continues_name(std::string_view before) {
    if (before.empty()) return false;
    before = before.substr(before.size() - std::min<std::size_t>(before.size(), U8_MAX_LENGTH));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(before.data());
    auto at = static_cast<std::int32_t>(before.size());
    UChar32 c;
    U8_PREV(bytes, 0, at, c);
    return c == '_' || (c >= 0 && (u_isalpha(c) || u_charType(c) == U_DECIMAL_DIGIT_NUMBER));
}

// The length of the reference "line:<digits>.qty" or "line:<digits>.price" at the start of the
// text, or 0.
std::size_t reference_length(std::string_view text) {
    constexpr std::string_view prefix = "line:";
    if (!text.starts_with(prefix)) return 0;
    std::size_t end = prefix.size();
    while (end < text.size() && is_digit(text[end])) ++end;
    if (end == prefix.size() || end >= text.size() || text[end] != '.') return 0;
    for (std::string_view field : {"qty", "price"})
        if (text.substr(end + 1).starts_with(field)) return end + 1 + field.size();
    return 0;
}

}  // namespace

bool names_calculator_value(std::string_view formula) {
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(formula.size(), INT32_MAX));
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t start = at;
        UChar32 c;
        U8_NEXT(formula.data(), at, length, c);
        if (c != '_' && (c < 0 || !u_isalpha(c))) continue;
        const std::size_t reference = reference_length(formula.substr(start));
        if (reference == 0) return true;
        at = start + static_cast<std::int32_t>(reference);
    }
    return false;
}

std::string rewrite_line_references(std::string_view formula, const LineIdMap& new_ids,
                                    std::optional<std::int64_t> others) {
    constexpr std::string_view prefix = "line:";
    std::string out;
    out.reserve(formula.size());
    std::size_t copied = 0;
    for (std::size_t at = formula.find(prefix); at != std::string_view::npos;
         at = formula.find(prefix, at + 1)) {
        if (continues_name(formula.substr(0, at))) continue;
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
        if (found == new_ids.end() && !others) continue;

        out.append(formula.substr(copied, digits - copied));
        out += std::to_string(found == new_ids.end() ? *others : found->second);
        copied = end;
    }
    out.append(formula.substr(copied));
    return out;
}

}  // namespace vornex
