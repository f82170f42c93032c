// Reading the optional fields of a page's options object: a value of the wrong kind counts as
// absent.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vornex {

inline std::string text_or(const nlohmann::json& object, const char* key,
                           std::string fallback = {}) {
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

inline bool flag_or(const nlohmann::json& object, const char* key, bool fallback) {
    if (!object.is_object()) return fallback;
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace vornex
