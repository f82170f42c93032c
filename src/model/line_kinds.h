// The fixed words of the estimate model as stored and exchanged: line types, line categories and
// estimate modes. Code compares against these, never against bare literals; the schema's column
// defaults and the interface's types spell the same words.
#pragma once

#include <string_view>

namespace vornex {

namespace line_type {
// Quantity times unit price.
inline constexpr std::string_view full = "full";
// A fixed amount (`fixed_total`).
inline constexpr std::string_view fixed = "fixed";
// A quantity without a price; counts nothing.
inline constexpr std::string_view quantity_only = "quantity_only";
// A heading between lines; counts nothing.
inline constexpr std::string_view section = "section";
}  // namespace line_type

namespace line_category {
inline constexpr std::string_view work = "work";
inline constexpr std::string_view material = "material";
inline constexpr std::string_view equipment = "equipment";
}  // namespace line_category

namespace estimate_mode {
inline constexpr std::string_view simple = "simple";
inline constexpr std::string_view private_client = "private";
inline constexpr std::string_view government = "government";
inline constexpr std::string_view custom = "custom";
}  // namespace estimate_mode

}  // namespace vornex
