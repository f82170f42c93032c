/*
 * Appends JSON tokens to a caller's string: strings and finite doubles go through nlohmann::json's
 * dump, while integers, booleans and null are written as literal text.
 */
#include "store/json_writer.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace vornex {

namespace {

void append_dump(std::string& out, const nlohmann::json& value) {
    // Compact output; invalid UTF-8 in a string is replaced instead of throwing.
    out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void json_write_string(std::string& out, std::string_view text) {
    append_dump(out, nlohmann::json(std::string(text)));
}

void json_write_number(std::string& out, double value) {
    // JSON has no NaN or infinity, so these become null.
    if (!std::isfinite(value)) {
        json_write_null(out);
        return;
    }
    append_dump(out, nlohmann::json(value));
}

void json_write_integer(std::string& out, std::int64_t value) { out += std::to_string(value); }

void json_write_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

void json_write_null(std::string& out) { out += "null"; }

}  // namespace vornex
