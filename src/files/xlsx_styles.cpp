#include "files/xlsx_styles.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace vornex::xlsx {

std::expected<std::vector<NumberFormatKind>, std::string> read_style_kinds(
    const Archive& archive, const std::string& part) {
    auto bytes = archive.read(part);
    if (!bytes) return std::unexpected(bytes.error());
    pugi::xml_document doc;
    if (auto parsed = parse_xml(doc, *bytes, part); !parsed) return std::unexpected(parsed.error());
    pugi::xml_node style_sheet = child_named(doc, "styleSheet");
    std::unordered_map<std::uint64_t, NumberFormatKind> custom;
    for (pugi::xml_node n = child_named(style_sheet, "numFmts").first_child(); n;
         n = n.next_sibling()) {
        if (!is_named(n, "numFmt")) continue;
        if (auto id = parse_unsigned(attribute_named(n, "numFmtId").value()))
            custom[*id] = custom_number_format_kind(attribute_named(n, "formatCode").value());
    }
    std::vector<NumberFormatKind> kinds;
    for (pugi::xml_node xf = child_named(style_sheet, "cellXfs").first_child(); xf;
         xf = xf.next_sibling()) {
        if (!is_named(xf, "xf")) continue;
        NumberFormatKind kind = NumberFormatKind::number;
        if (auto id = parse_unsigned(attribute_named(xf, "numFmtId").value())) {
            auto it = custom.find(*id);
            kind = it != custom.end() ? it->second
                                      : builtin_number_format_kind(static_cast<std::uint32_t>(
                                            std::min<std::uint64_t>(*id, UINT32_MAX)));
        }
        kinds.push_back(kind);
    }
    return kinds;
}

// ---- Number formats --------------------------------------------------------------------------

NumberFormatKind builtin_number_format_kind(std::uint32_t id) {
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || id == 45 || id == 47 ||
        (id >= 50 && id <= 58))
        return NumberFormatKind::date_time;
    if (id == 46) return NumberFormatKind::duration;
    return NumberFormatKind::number;
}

NumberFormatKind custom_number_format_kind(std::string_view code) {
    bool date = false;
    bool elapsed = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        switch (c) {
            case '"': {
                std::size_t close = code.find('"', i + 1);
                i = close == std::string_view::npos ? code.size() : close;
                break;
            }
            case '\\':
            case '_':
            case '*':
                ++i;  // the next character is literal (or padding)
                break;
            case '[': {
                std::size_t close = code.find(']', i + 1);
                std::string_view inside =
                    code.substr(i + 1, close == std::string_view::npos ? std::string_view::npos
                                                                       : close - i - 1);
                // [h], [mm], [ss]: elapsed time; anything else is a colour, condition or locale.
                if (!inside.empty()) {
                    char first = static_cast<char>(inside[0] | 0x20);
                    if ((first == 'h' || first == 'm' || first == 's') &&
                        std::all_of(inside.begin(), inside.end(),
                                    [&](char x) { return static_cast<char>(x | 0x20) == first; }))
                        elapsed = true;
                }
                i = close == std::string_view::npos ? code.size() : close;
                break;
            }
            default:
                switch (c | 0x20) {
                    case 'd':
                    case 'm':
                    case 'y':
                    case 'h':
                    case 's':
                        date = true;
                        break;
                    default:
                        break;
                }
        }
    }
    if (elapsed) return NumberFormatKind::duration;
    return date ? NumberFormatKind::date_time : NumberFormatKind::number;
}

}  // namespace vornex::xlsx
