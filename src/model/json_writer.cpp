#include "model/json_writer.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string_view>

namespace vornex {

std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// True when the library would write the text as it is between quotes: well-formed UTF-8 with no
// quote, backslash or control character.
bool writes_as_is(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    const auto follows = [&](std::size_t n, unsigned char low, unsigned char high) {
        if (static_cast<std::size_t>(end - p) <= n || p[1] < low || p[1] > high) return false;
        for (std::size_t k = 2; k <= n; ++k)
            if (p[k] < 0x80 || p[k] > 0xBF) return false;
        p += n + 1;
        return true;
    };
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            if (c < 0x20 || c == '"' || c == '\\') return false;
            ++p;
        } else if (c >= 0xC2 && c <= 0xDF) {
            if (!follows(1, 0x80, 0xBF)) return false;
        } else if (c == 0xE0) {
            if (!follows(2, 0xA0, 0xBF)) return false;
        } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
            if (!follows(2, 0x80, 0xBF)) return false;
        } else if (c == 0xED) {
            if (!follows(2, 0x80, 0x9F)) return false;
        } else if (c == 0xF0) {
            if (!follows(3, 0x90, 0xBF)) return false;
        } else if (c >= 0xF1 && c <= 0xF3) {
            if (!follows(3, 0x80, 0xBF)) return false;
        } else if (c == 0xF4) {
            if (!follows(3, 0x80, 0x8F)) return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

void json_write_string(std::string& out, std::string_view text) {
    // Most texts need no escape: copied straight, without a library value made of each (an
    // estimate of 20,000 lines writes some 140,000 of them).
    if (writes_as_is(text)) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    out += json_text(nlohmann::json(std::string(text)));
}

void json_write_number(std::string& out, double value) {
    if (!std::isfinite(value)) {
        json_write_null(out);
        return;
    }
    // The library's own double output is round-trip safe but not always shortest (274.84178 came
    // out as 274.84178000000003), so the digits come from to_chars, which is.
    char buffer[32];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view scientific(buffer, static_cast<std::size_t>(written.ptr - buffer));
    if (scientific.front() == '-') {
        out += '-';
        scientific.remove_prefix(1);
    }
    const std::size_t e = scientific.find('e');
    std::string digits(1, scientific[0]);
    if (e > 1) digits.append(scientific.substr(2, e - 2));
    int exponent = 0;
    std::string_view exponent_text = scientific.substr(e + 1);
    const bool negative_exponent = exponent_text.front() == '-';
    exponent_text.remove_prefix(1);  // to_chars always writes the sign
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    if (negative_exponent) exponent = -exponent;

    // Plain notation from 1e-5 up to 15 integer digits, exponent notation beyond ("1e+16",
    // "1e-05").
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;  // position of the decimal point after the first digit
    if (k <= n && n <= 15) {
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= 15) {
        out.append(digits, 0, static_cast<std::size_t>(n));
        out += '.';
        out.append(digits, static_cast<std::size_t>(n));
    } else if (-4 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits, 1);
        }
        const int shown = n - 1;
        out += shown < 0 ? "e-" : "e+";
        const int magnitude = shown < 0 ? -shown : shown;
        if (magnitude < 10) out += '0';
        out += std::to_string(magnitude);
    }
}

void json_write_integer(std::string& out, std::int64_t value) { out += std::to_string(value); }

void json_write_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

void json_write_null(std::string& out) { out += "null"; }

}  // namespace vornex
