/*
 * Maps each cell style of styles.xml to the kind of its number format, telling dates, elapsed
 * times and plain numbers apart. StylesHandler runs in one of two modes, chosen by its constructor
 * argument. With no map, it records the kind of each custom <numFmt> by id. With the map from that
 * first pass, it records one kind per <xf> of <cellXfs>, looking the id up among the custom
 * formats before the built-in table. custom_number_format_kind judges a custom code by scanning
 * for date and time letters outside quotes, escapes and brackets.
 */
#include "files/xlsx_styles.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace vornex::xlsx {

namespace {

// One pass over styles.xml: its custom number formats (<numFmts>), or the number format of each
// cell style (<cellXfs>), whose kinds need the custom formats known first.
class StylesHandler : public XmlHandler {
  public:
    explicit StylesHandler(const std::unordered_map<std::uint64_t, NumberFormatKind>* custom)
        : custom_(custom) {}

    bool start(std::string_view name, std::span<const XmlAttribute> attributes) override {
        ++depth_;
        const std::string_view local = local_name(name);
        if (depth_ == 1) {
            // Only a styleSheet root lets its children reach the checks below; any other root
            // leaves the handler collecting nothing.
            root_ = local == "styleSheet";
        } else if (depth_ == 2 && root_) {
            const std::string_view wanted = custom_ == nullptr ? "numFmts" : "cellXfs";
            // seen_list_ admits only the first list of that name; a repeated <numFmts> or
            // <cellXfs> is ignored.
            if (local == wanted && !seen_list_) seen_list_ = in_list_ = true;
        } else if (depth_ == 3 && in_list_) {
            if (custom_ == nullptr && local == "numFmt") {
                if (auto id = parse_unsigned(attribute_named(attributes, "numFmtId")))
                    formats_[*id] =
                        custom_number_format_kind(attribute_named(attributes, "formatCode"));
            } else if (custom_ != nullptr && local == "xf") {
                NumberFormatKind kind = NumberFormatKind::number;
                // An <xf> whose numFmtId does not parse still takes a slot, as a number, so kinds_
                // stays indexed by style position.
                if (auto id = parse_unsigned(attribute_named(attributes, "numFmtId"))) {
                    auto it = custom_->find(*id);
                    kind = it != custom_->end()
                               ? it->second
                               : builtin_number_format_kind(static_cast<std::uint32_t>(
                                     std::min<std::uint64_t>(*id, UINT32_MAX)));
                }
                kinds_.push_back(kind);
            }
        }
        return true;
    }
    bool end() override {
        // Closing any element at depth 2 ends the list, so entries of later sibling lists are not
        // taken.
        if (depth_ == 2) in_list_ = false;
        --depth_;
        return true;
    }
    bool text(std::string_view) override { return true; }
    std::string error() const override { return {}; }

    std::unordered_map<std::uint64_t, NumberFormatKind> formats_;
    std::vector<NumberFormatKind> kinds_;

  private:
    const std::unordered_map<std::uint64_t, NumberFormatKind>* custom_;
    std::size_t depth_ = 0;
    bool root_ = false;
    bool seen_list_ = false;
    bool in_list_ = false;
};

}  // namespace

std::expected<std::vector<NumberFormatKind>, std::string> read_style_kinds(
    const Archive& archive, const std::string& part) {
    // Two passes over the stream keep nothing but what each needs, whichever list comes first.
    StylesHandler formats(nullptr);
    if (auto read = read_small_part(archive, part, formats); !read)
        return std::unexpected(read.error());
    StylesHandler styles(&formats.formats_);
    if (auto read = read_small_part(archive, part, styles); !read)
        return std::unexpected(read.error());
    return std::move(styles.kinds_);
}

// ---- Number formats --------------------------------------------------------------------------

NumberFormatKind builtin_number_format_kind(std::uint32_t id) {
    // Ids outside these listed ranges, including unknown ones, count as numbers; 46 alone is a
    // duration.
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
                // Quoted text is literal: in "\"days\" 0" the d, y and s are skipped, so the code
                // stays a number. An unclosed quote ends the scan.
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
                    // | 0x20 folds ASCII upper case to lower, so [H] and [h] count alike. [Red]
                    // starts with r and is skipped whole, which keeps its d from marking a date.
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
    // Elapsed wins over date: "[h]:mm:ss" sets both but is a duration. "yyyy-mm-dd" is a date and
    // time, and "0.00" is a number.
    if (elapsed) return NumberFormatKind::duration;
    return date ? NumberFormatKind::date_time : NumberFormatKind::number;
}

}  // namespace vornex::xlsx
