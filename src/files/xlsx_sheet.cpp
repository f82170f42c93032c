#include "files/xlsx_sheet.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>

namespace vornex::xlsx {

namespace {

const Cell empty_cell{};

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Spreadsheet strings escape characters that XML cannot carry as "_xHHHH_" (UTF-16 units).
bool has_escapes(std::string_view s) { return s.find("_x") != std::string_view::npos; }

std::optional<char32_t> escape_at(std::string_view s, std::size_t i) {
    if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return std::nullopt;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(s.data() + i + 2, s.data() + i + 6, value, 16);
    if (ec != std::errc() || end != s.data() + i + 6) return std::nullopt;
    return static_cast<char32_t>(value);
}

void append_unescaped(std::string& out, std::string_view s) {
    if (!has_escapes(s)) {
        out += s;
        return;
    }
    for (std::size_t i = 0; i < s.size();) {
        std::optional<char32_t> unit = escape_at(s, i);
        if (!unit) {
            out += s[i++];
            continue;
        }
        i += 7;
        char32_t c = *unit;
        if (c >= 0xD800 && c < 0xDC00) {
            std::optional<char32_t> low = escape_at(s, i);
            if (low && *low >= 0xDC00 && *low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (*low - 0xDC00);
                i += 7;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xDC00 && c < 0xE000) {
            c = 0xFFFD;
        }
        append_utf8(out, c);
    }
}

// The text of a string item (<si> or <is>): its <t>, or the <t> of each rich-text run;
// phonetic runs (<rPh>) are not part of the text.
void collect_string_item(pugi::xml_node item, std::string& out) {
    for (pugi::xml_node n = item.first_child(); n; n = n.next_sibling()) {
        if (is_named(n, "t")) {
            append_unescaped(out, n.child_value());
        } else if (is_named(n, "r")) {
            append_unescaped(out, child_named(n, "t").child_value());
        }
    }
}

// A string item that is one plain <t>, so its text can be used where it lies.
const char* simple_string_item(pugi::xml_node item) {
    pugi::xml_node only;
    for (pugi::xml_node n = item.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        if (is_named(n, "rPh") || is_named(n, "phoneticPr")) continue;
        if (only || !is_named(n, "t")) return nullptr;
        only = n;
    }
    if (!only) return "";
    const char* text = only.child_value();
    return has_escapes(text) ? nullptr : text;
}

// Zero-based (row, column) of a reference such as "AB12".
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_reference(std::string_view ref) {
    std::size_t i = 0;
    std::uint32_t column = 0;
    while (i < ref.size() && i < 4) {
        char c = ref[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') break;
        column = column * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
        ++i;
    }
    if (i == 0 || column > max_columns) return std::nullopt;
    std::uint32_t row = 0;
    auto [end, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), row);
    if (ec != std::errc() || end != ref.data() + ref.size() || row == 0 || row > max_rows)
        return std::nullopt;
    return std::pair{row - 1, column - 1};
}

}  // namespace

std::expected<std::vector<std::string>, std::string> read_shared_strings(const Archive& archive,
                                                                         const std::string& part) {
    auto bytes = archive.read(part);
    if (!bytes) return std::unexpected(bytes.error());
    pugi::xml_document doc;
    if (auto parsed = parse_xml(doc, *bytes, part); !parsed) return std::unexpected(parsed.error());
    pugi::xml_node sst = child_named(doc, "sst");
    std::vector<std::string> strings;
    if (auto count = parse_unsigned(attribute_named(sst, "uniqueCount").value()))
        strings.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*count, 1u << 20)));
    for (pugi::xml_node si = sst.first_child(); si; si = si.next_sibling()) {
        if (!is_named(si, "si")) continue;
        std::string& text = strings.emplace_back();
        collect_string_item(si, text);
    }
    return strings;
}

// ---- Range -----------------------------------------------------------------------------------

struct Range::Storage {
    std::shared_ptr<const std::vector<std::string>> shared_strings;
    std::string sheet_xml;            // the sheet part, which cell texts point into
    std::deque<std::string> strings;  // texts that had to be rebuilt (rich text, escapes)
};

Range::Range() : row_start_{0} {}

const Cell& Row::operator[](std::size_t column) const {
    if (column < count_ && columns_[column] == column) return cells_[column];
    const std::uint32_t* end = columns_ + count_;
    const std::uint32_t* it = std::lower_bound(columns_, end, static_cast<std::uint32_t>(column));
    if (it != end && *it == column) return cells_[it - columns_];
    return empty_cell;
}

Row Range::row(std::size_t index) const {
    if (index >= height_) return Row(nullptr, nullptr, 0, width_);
    std::uint32_t begin = row_start_[index];
    std::uint32_t end = row_start_[index + 1];
    return Row(cells_.data() + begin, columns_.data() + begin, end - begin, width_);
}

const Cell* Range::get(std::size_t row_index, std::size_t column) const {
    if (row_index >= height_) return nullptr;
    return row(row_index).get(column);
}

// Turns one worksheet part into a Range.
class SheetBuilder {
  public:
    SheetBuilder(std::string part, const std::vector<NumberFormatKind>& style_kinds,
                 std::shared_ptr<const std::vector<std::string>> shared_strings)
        : part_(std::move(part)), style_kinds_(style_kinds) {
        storage_ = std::make_shared<Range::Storage>();
        storage_->shared_strings = std::move(shared_strings);
    }

    std::expected<Range, std::string> build(std::string xml) {
        storage_->sheet_xml = std::move(xml);
        pugi::xml_document doc;
        auto encoding = parse_xml(doc, storage_->sheet_xml, part_);
        if (!encoding) return std::unexpected(encoding.error());
        in_place_ = *encoding == pugi::encoding_utf8;

        pugi::xml_node sheet_data = child_named(child_named(doc, "worksheet"), "sheetData");
        std::uint32_t next_row = 0;
        for (pugi::xml_node row = sheet_data.first_child(); row; row = row.next_sibling()) {
            if (!is_named(row, "row")) continue;
            std::uint32_t row_index = next_row;
            if (pugi::xml_attribute r = row.attribute("r")) {
                auto number = parse_unsigned(r.value());
                if (!number || *number == 0 || *number > max_rows)
                    return fail(fmt::format("invalid row number \"{}\"", r.value()));
                row_index = static_cast<std::uint32_t>(*number - 1);
            }
            if (auto read = read_row(row, row_index); !read) return std::unexpected(read.error());
            next_row = row_index + 1;
        }
        return finish();
    }

  private:
    struct Placed {
        std::uint32_t row;
        std::uint32_t column;
        Cell cell;
    };

    std::unexpected<std::string> fail(std::string_view problem) const {
        return std::unexpected(fmt::format("workbook part {}: {}", part_, problem));
    }
    std::unexpected<std::string> fail_cell(std::uint32_t row, std::uint32_t column,
                                           std::string_view problem) const {
        return fail(fmt::format("cell {}: {}", reference_text(row, column), problem));
    }

    static std::string reference_text(std::uint32_t row, std::uint32_t column) {
        std::string letters;
        for (std::uint32_t c = column + 1; c > 0; c = (c - 1) / 26)
            letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
        return fmt::format("{}{}", letters, row + 1);
    }

    std::string_view keep(const char* text) {
        if (in_place_) return text;
        return storage_->strings.emplace_back(text);
    }

    std::string_view keep_string_item(pugi::xml_node item) {
        if (const char* simple = simple_string_item(item)) return keep(simple);
        std::string& text = storage_->strings.emplace_back();
        collect_string_item(item, text);
        return text;
    }

    std::string_view keep_formula_text(const char* text) {
        if (!has_escapes(text)) return keep(text);
        std::string& out = storage_->strings.emplace_back();
        append_unescaped(out, text);
        return out;
    }

    std::expected<void, std::string> read_row(pugi::xml_node row, std::uint32_t row_index) {
        std::uint32_t next_column = 0;
        for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
            if (!is_named(c, "c")) continue;
            const char* ref = nullptr;
            const char* type = "";
            const char* style = nullptr;
            for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute()) {
                const char* name = a.name();
                if (name[0] == 'r' && name[1] == 0)
                    ref = a.value();
                else if (name[0] == 't' && name[1] == 0)
                    type = a.value();
                else if (name[0] == 's' && name[1] == 0)
                    style = a.value();
            }
            std::uint32_t row_at = row_index;
            std::uint32_t column = next_column;
            if (ref != nullptr) {
                auto position = parse_reference(ref);
                if (!position) return fail(fmt::format("invalid cell reference \"{}\"", ref));
                row_at = position->first;
                column = position->second;
            } else if (column >= max_columns) {
                return fail(fmt::format("too many cells in row {}", row_index + 1));
            }
            next_column = column + 1;
            auto cell = read_cell(c, type, style, row_at, column);
            if (!cell) return std::unexpected(cell.error());
            if (cell->kind == CellKind::empty) continue;
            if (!placed_.empty()) {
                const Placed& last = placed_.back();
                if (row_at < last.row || (row_at == last.row && column <= last.column))
                    sorted_ = false;
            }
            placed_.push_back({row_at, column, *cell});
        }
        return {};
    }

    std::expected<Cell, std::string> read_cell(pugi::xml_node c, std::string_view type,
                                               const char* style, std::uint32_t row,
                                               std::uint32_t column) {
        Cell cell;
        if (type == "inlineStr") {
            pugi::xml_node is = child_named(c, "is");
            if (is) {
                cell.kind = CellKind::text;
                cell.text = keep_string_item(is);
                return cell;
            }
        }
        pugi::xml_node v = child_named(c, "v");
        if (!v) return cell;
        const char* value = v.child_value();
        std::string_view trimmed = trim_ascii(value);
        if (type == "s") {
            auto index = parse_unsigned(trimmed);
            const auto& strings = *storage_->shared_strings;
            if (!index || *index >= strings.size())
                return fail_cell(row, column,
                                 fmt::format("shared string \"{}\" does not exist", value));
            cell.kind = CellKind::text;
            cell.text = strings[static_cast<std::size_t>(*index)];
        } else if (type == "str" || type == "inlineStr") {
            cell.kind = CellKind::text;
            cell.text = keep_formula_text(value);
        } else if (type == "b") {
            cell.kind = CellKind::boolean;
            if (trimmed == "1" || trimmed == "true" || trimmed == "TRUE")
                cell.boolean = true;
            else if (trimmed == "0" || trimmed == "false" || trimmed == "FALSE")
                cell.boolean = false;
            else
                return fail_cell(row, column, fmt::format("invalid boolean \"{}\"", value));
        } else if (type == "e") {
            cell.kind = CellKind::error;
            cell.text = keep(value);
        } else if (type == "d") {
            if (trimmed.empty()) return cell;
            cell.kind = CellKind::date_time;
            cell.text = keep(value);
        } else if (type.empty() || type == "n") {
            if (trimmed.empty()) return cell;
            if (!read_number(trimmed, cell))
                return fail_cell(row, column, fmt::format("invalid number \"{}\"", value));
            NumberFormatKind format = NumberFormatKind::number;
            if (style != nullptr) {
                auto index = parse_unsigned(style);
                if (index && *index < style_kinds_.size()) format = style_kinds_[*index];
            }
            if (format != NumberFormatKind::number) {
                if (cell.kind == CellKind::integer) cell.number = static_cast<double>(cell.integer);
                cell.integer = 0;
                cell.kind = format == NumberFormatKind::date_time ? CellKind::date_time
                                                                  : CellKind::duration;
            }
        } else {
            return fail_cell(row, column, fmt::format("unknown cell type \"{}\"", type));
        }
        return cell;
    }

    static bool read_number(std::string_view text, Cell& cell) {
        const char* first = text.data();
        const char* last = first + text.size();
        if (first != last && *first == '+') ++first;
        std::int64_t integer = 0;
        auto [int_end, int_ec] = std::from_chars(first, last, integer);
        if (int_ec == std::errc() && int_end == last) {
            cell.kind = CellKind::integer;
            cell.integer = integer;
            return true;
        }
        double number = 0;
        auto [end, ec] = std::from_chars(first, last, number);
        if (ec != std::errc() || end != last || !std::isfinite(number)) return false;
        cell.kind = CellKind::number;
        cell.number = number;
        return true;
    }

    Range finish() {
        Range range;
        range.storage_ = storage_;
        if (placed_.empty()) return range;
        if (!sorted_) {
            std::stable_sort(placed_.begin(), placed_.end(), [](const Placed& a, const Placed& b) {
                return a.row != b.row ? a.row < b.row : a.column < b.column;
            });
            // A position written twice keeps its last value.
            std::vector<Placed> unique;
            unique.reserve(placed_.size());
            for (const Placed& p : placed_) {
                if (!unique.empty() && unique.back().row == p.row &&
                    unique.back().column == p.column)
                    unique.back() = p;
                else
                    unique.push_back(p);
            }
            placed_ = std::move(unique);
        }
        std::uint32_t first_column = max_columns;
        std::uint32_t last_column = 0;
        for (const Placed& p : placed_) {
            first_column = std::min(first_column, p.column);
            last_column = std::max(last_column, p.column);
        }
        range.first_row_ = placed_.front().row;
        range.first_column_ = first_column;
        range.height_ = placed_.back().row - placed_.front().row + 1;
        range.width_ = last_column - first_column + 1;
        range.cells_.reserve(placed_.size());
        range.columns_.reserve(placed_.size());
        range.row_start_.assign(range.height_ + 1, 0);
        std::size_t next_row = 0;
        for (const Placed& p : placed_) {
            std::size_t r = p.row - range.first_row_;
            while (next_row <= r)
                range.row_start_[next_row++] = static_cast<std::uint32_t>(range.cells_.size());
            range.cells_.push_back(p.cell);
            range.columns_.push_back(p.column - first_column);
        }
        while (next_row <= range.height_)
            range.row_start_[next_row++] = static_cast<std::uint32_t>(range.cells_.size());
        return range;
    }

    std::string part_;
    const std::vector<NumberFormatKind>& style_kinds_;
    std::shared_ptr<Range::Storage> storage_;
    std::vector<Placed> placed_;
    bool sorted_ = true;
    bool in_place_ = true;
};

std::expected<Range, std::string> read_sheet(
    std::string part, std::string xml, const std::vector<NumberFormatKind>& style_kinds,
    std::shared_ptr<const std::vector<std::string>> shared_strings) {
    SheetBuilder builder(std::move(part), style_kinds, std::move(shared_strings));
    return builder.build(std::move(xml));
}

}  // namespace vornex::xlsx
