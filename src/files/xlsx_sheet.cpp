/*
 * Reads one worksheet part as an XML stream and turns the cells that hold a value into a Range.
 * SheetHandler keeps a stack of element roles (the worksheet root, its first sheetData, row, c,
 * and within a cell v, is and f), so text is collected only where a cell's value lies. Each
 * finished cell is appended to parallel vectors with its row, its column and, for a shared-string
 * cell, its string index. finish then sorts the cells when the file wrote them out of order,
 * resolves the shared strings the cells name, and build turns the flat lists into per-row offsets
 * within the used rectangle. read_sheet runs these steps in that order.
 */
#include "files/xlsx_sheet.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>

#include "files/xlsx_string_items.h"
#include "files/xml_stream.h"

namespace vornex::xlsx {

namespace {

// Zero-based (row, column) of a reference such as "AB12".
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_reference(std::string_view ref) {
    // Letters come first, case ignored, at most four. "AB12" gives column 1*26+2 = 28 and row 12,
    // returned as (11, 27). A fifth letter is left to from_chars, which fails on it, and any
    // column past max_columns is refused. The rest must be all digits, from 1 to max_rows.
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

// Bijective base 26, built from the last letter back. For column 27, c = 28 gives (27 % 26) = 'B',
// then c = 27 / 26 = 1 gives 'A'. So (11, 27) reads "AB12".
std::string reference_text(std::uint32_t row, std::uint32_t column) {
    std::string letters;
    for (std::uint32_t c = column + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return fmt::format("{}{}", letters, row + 1);
}

// A leading '+' is skipped because from_chars rejects it. The whole text is tried as an integer
// first ("42"). A text that is not wholly an integer ("4.5", "1e3", or a value too large for
// int64) is read as a double. Infinities and NaNs are refused.
bool read_number(std::string_view text, Cell& cell) {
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

// Returns a pointer, so an absent attribute is told apart from one whose value is empty.
const XmlAttribute* find_attribute(std::span<const XmlAttribute> attributes,
                                   std::string_view name) {
    for (const XmlAttribute& a : attributes) {
        if (a.name == name) return &a;
    }
    return nullptr;
}

}  // namespace

// Turns one worksheet part into a Range.
class SheetHandler : public XmlHandler {
  public:
    // `style_kinds` is held by reference and must outlive the handler. The storage exists from the
    // start because text cells keep their text while the stream is still being read.
    SheetHandler(std::string part, const std::vector<NumberFormatKind>& style_kinds)
        : part_(part_label(part)), style_kinds_(style_kinds) {
        storage_ = std::make_shared<Range::Storage>();
    }

    // Every element pushes a role, unrecognised ones as `other`, so each end() pops the role of
    // its own element. Only the first sheetData under the root is read. Rows count only directly
    // under it, cells only directly under a row, and only the first v and the first is of each
    // cell. An f element just marks the cell as a formula, and its text is ignored. Elements
    // inside an inline string are classed by ItemRoles::child_of.
    bool start(std::string_view name, std::span<const XmlAttribute> attributes) override {
        const Role parent = roles_.top();
        const std::string_view local = local_name(name);
        Role role = Role::other;
        if (roles_.depth() == 0) {
            if (local == "worksheet") role = Role::root;
        } else {
            switch (parent) {
                case Role::root:
                    if (local == "sheetData" && !seen_sheet_data_) {
                        seen_sheet_data_ = true;
                        role = Role::sheet_data;
                    }
                    break;
                case Role::sheet_data:
                    if (local == "row") {
                        role = Role::row;
                        if (!start_row(attributes)) return false;
                    }
                    break;
                case Role::row:
                    if (local == "c") {
                        role = Role::cell;
                        if (!start_cell(attributes)) return false;
                    }
                    break;
                case Role::cell:
                    if (local == "v" && !has_value_) {
                        has_value_ = true;
                        role = Role::value;
                    } else if (local == "is" && !has_item_) {
                        has_item_ = true;
                        role = Role::item;
                    } else if (local == "f") {
                        has_formula_ = true;
                    }
                    break;
                default:
                    role = ItemRoles::child_of(parent, local, run_text_seen_);
                    break;
            }
        }
        roles_.push(role);
        return true;
    }

    bool end() override {
        switch (roles_.pop()) {
            case Role::cell:
                return finish_cell();
            case Role::row:
                // A following row without an r attribute is taken as the next one: after r="5"
                // (index 4), it gets index 5.
                next_row_ = row_index_ + 1;
                return true;
            default:
                return true;
        }
    }

    bool text(std::string_view piece) override {
        std::string* into = nullptr;
        switch (roles_.top()) {
            // Text can arrive in several pieces, so each piece is appended to what the element has
            // collected so far.
            case Role::value:
                into = &value_;
                break;
            case Role::item_text:
            case Role::run_text:
                into = &item_;
                break;
            default:
                return true;
        }
        // No value a cell holds is longer, so nothing longer is kept.
        if (into->size() + piece.size() > max_cell_written_bytes) return fail_cell(too_long());
        *into += piece;
        return true;
    }

    std::string error() const override { return error_; }

    // Room for the cells a part of `bytes` may hold, so they are not copied as they grow. Only
    // address space is taken: pages that no cell fills cost no memory.
    void reserve_for(std::uint64_t bytes) {
        // One cell per 32 bytes of the claimed size, capped at max_sheet_cells. A claimed
        // 3,200,000 bytes reserves 100,000 entries in each of the three vectors, and a claimed 1
        // GiB stops at the cap.
        const auto cells =
            static_cast<std::size_t>(std::min<std::uint64_t>(bytes / 32, max_sheet_cells));
        cells_.reserve(cells);
        rows_.reserve(cells);
        columns_.reserve(cells);
    }

    std::expected<Range, std::string> finish(const Archive& archive,
                                             const std::string& shared_strings_part);

  private:
    // Carries no part or cell name, so each caller wraps it, as fail_cell does.
    static std::string too_long() {
        return fmt::format("the text is longer than {} characters, more than a cell holds",
                           max_cell_characters);
    }
    std::string too_much_text() const {
        return fmt::format("workbook part {}: the cells hold more than {} MiB of text", part_,
                           max_sheet_text >> 20);
    }
    // Returns false, so a handler method can return fail(...) directly to stop the stream with the
    // error set.
    bool fail(std::string problem) {
        error_ = std::move(problem);
        return false;
    }
    bool fail_part(std::string_view problem) {
        return fail(fmt::format("workbook part {}: {}", part_, problem));
    }
    bool fail_cell(std::string_view problem) {
        return fail_part(
            fmt::format("cell {}: {}", reference_text(cell_row_, cell_column_), problem));
    }

    // With an r attribute, the row is r - 1, checked to lie in 1..max_rows. Without one, the row
    // follows the previous row and fails once that would pass max_rows. Rows written out of order
    // are accepted here and sorted in finish. The column count restarts at 0 for each row.
    bool start_row(std::span<const XmlAttribute> attributes) {
        row_index_ = next_row_;
        if (const XmlAttribute* r = find_attribute(attributes, "r")) {
            auto number = parse_unsigned(r->value);
            if (!number || *number == 0 || *number > max_rows)
                return fail_part(fmt::format("invalid row number \"{}\"", error_excerpt(r->value)));
            row_index_ = static_cast<std::uint32_t>(*number - 1);
        } else if (row_index_ >= max_rows) {
            return fail_part("too many rows");
        }
        next_column_ = 0;
        return true;
    }

    bool start_cell(std::span<const XmlAttribute> attributes) {
        // The type's text is copied because finish_cell reads it after the reader's buffer has
        // moved on. The style is parsed at once, so its view is not needed later. An s attribute
        // that is not a number leaves no style index, and the cell is then read as a plain number.
        type_ = style_ = {};
        const XmlAttribute* ref = nullptr;
        for (const XmlAttribute& a : attributes) {
            if (a.name == "r")
                ref = &a;
            else if (a.name == "t")
                type_ = a.value;
            else if (a.name == "s")
                style_ = a.value;
        }
        // The views point into the reader's buffer, which moves on: keep copies.
        type_text_.assign(type_);
        type_ = type_text_;
        style_index_ = style_.empty() ? std::nullopt : parse_unsigned(style_);
        cell_row_ = row_index_;
        cell_column_ = next_column_;
        // Without an r attribute, the cell takes the column after the previous cell of the row.
        // With one, both the row and the column come from the reference, which may differ from the
        // enclosing row's own number.
        if (ref != nullptr) {
            auto position = parse_reference(ref->value);
            if (!position)
                return fail_part(
                    fmt::format("invalid cell reference \"{}\"", error_excerpt(ref->value)));
            cell_row_ = position->first;
            cell_column_ = position->second;
        } else if (cell_column_ >= max_columns) {
            return fail_part(fmt::format("too many cells in row {}", row_index_ + 1));
        }
        next_column_ = cell_column_ + 1;
        has_value_ = has_item_ = has_formula_ = false;
        value_.clear();
        item_.clear();
        return true;
    }

    // The text of a text cell, unescaped and kept; none when it is longer than a cell holds.
    std::optional<std::string_view> keep_cell_text(std::string_view text) {
        // Unescaping runs only when the text has escapes, into the reused `scratch_`. The length
        // limit is checked on the unescaped text, and the returned view points into `storage_`,
        // which the Range shares.
        if (has_escapes(text)) {
            scratch_.clear();
            append_unescaped(scratch_, text);
            text = scratch_;
        }
        if (too_long_for_a_cell(text)) return std::nullopt;
        return storage_->keep(text);
    }

    bool finish_cell() {
        Cell cell;
        std::uint32_t shared = 0;
        const std::string_view type = type_;
        // An inline string's is element takes precedence over a v element in the same cell. A cell
        // with neither a v nor a usable is element is not stored, and neither is an empty s, d or
        // n value.
        if (type == "inlineStr" && has_item_) {
            cell.kind = CellKind::text;
            auto text = keep_cell_text(item_);
            if (!text) return fail_cell(too_long());
            cell.text = *text;
        } else if (has_value_) {
            const std::string_view value = value_;
            const std::string_view trimmed = trim_ascii(value);
            if (type == "s") {
                // An empty value names no string: the cell is empty, as other readers take it.
                if (trimmed.empty()) return true;
                auto index = parse_unsigned(trimmed);
                // Indices at or above UINT32_MAX are refused, so index + 1 fits in 32 bits and
                // never wraps to the 0 that marks a cell as not shared.
                if (!index || *index >= UINT32_MAX)
                    return fail_cell(
                        fmt::format("shared string \"{}\" does not exist", error_excerpt(value)));
                cell.kind = CellKind::text;
                // The text stays empty until resolve_shared_strings fills it in once the whole
                // part has been read.
                shared = static_cast<std::uint32_t>(*index) + 1;
            } else if (type == "str" || type == "inlineStr") {
                cell.kind = CellKind::text;
                auto text = keep_cell_text(value);
                if (!text) return fail_cell(too_long());
                cell.text = *text;
            } else if (type == "b") {
                cell.kind = CellKind::boolean;
                // Only 1, 0, true, false, TRUE and FALSE are taken, after trimming; anything else
                // is refused.
                if (trimmed == "1" || trimmed == "true" || trimmed == "TRUE")
                    cell.boolean = true;
                else if (trimmed == "0" || trimmed == "false" || trimmed == "FALSE")
                    cell.boolean = false;
                else
                    return fail_cell(fmt::format("invalid boolean \"{}\"", error_excerpt(value)));
            } else if (type == "e") {
                cell.kind = CellKind::error;
                cell.text = storage_->keep(value);
            } else if (type == "d") {
                if (trimmed.empty()) return true;
                cell.kind = CellKind::date_time;
                cell.text = storage_->keep(value);
            } else if (type.empty() || type == "n") {
                if (trimmed.empty()) return true;
                if (!read_number(trimmed, cell))
                    return fail_cell(fmt::format("invalid number \"{}\"", error_excerpt(value)));
                NumberFormatKind format = NumberFormatKind::number;
                if (style_index_ && *style_index_ < style_kinds_.size())
                    format = style_kinds_[*style_index_];
                // A date or elapsed-time style turns the number into that kind, held as a double.
                // The value "45000" with a date_time style gives kind date_time, number 45000.0
                // and integer 0.
                if (format != NumberFormatKind::number) {
                    if (cell.kind == CellKind::integer)
                        cell.number = static_cast<double>(cell.integer);
                    cell.integer = 0;
                    cell.kind = format == NumberFormatKind::date_time ? CellKind::date_time
                                                                      : CellKind::duration;
                }
            } else {
                return fail_cell(fmt::format("unknown cell type \"{}\"", error_excerpt(type)));
            }
        } else {
            return true;
        }
        cell.formula = has_formula_;
        // Inline texts count toward the byte limit now; shared strings are counted when they are
        // resolved.
        cell_text_bytes_ += cell.text.size();
        if (cell_text_bytes_ > max_sheet_text) return fail(too_much_text());
        if (cells_.size() >= max_sheet_cells) {
            return fail_part(fmt::format(
                "more than {} cells hold values, more than this program reads from one sheet",
                max_sheet_cells));
        }
        // Any cell not strictly after the previous one in row, then column order clears `sorted_`.
        // A repeated position also clears it, so finish removes the duplicate.
        if (!cells_.empty() && (cell_row_ < rows_.back() ||
                                (cell_row_ == rows_.back() && cell_column_ <= columns_.back())))
            sorted_ = false;
        cells_.push_back(cell);
        rows_.push_back(cell_row_);
        columns_.push_back(cell_column_);
        // `shared_` exists only once a shared-string cell appears. It is then back-filled with
        // zeros for the cells before that one, so shared_[i] always belongs to cells_[i].
        if (shared != 0 && !any_shared_) {
            any_shared_ = true;
            shared_.reserve(cells_.capacity());
            shared_.assign(cells_.size() - 1, 0);
        }
        if (any_shared_) shared_.push_back(shared);
        return true;
    }

    std::expected<void, std::string> resolve_shared_strings(const Archive& archive,
                                                            const std::string& part);
    Range build();

    std::string part_;
    const std::vector<NumberFormatKind>& style_kinds_;
    std::shared_ptr<Range::Storage> storage_;
    // The cells read so far, in the order of the file, and their positions; for a shared-string
    // cell 1 + the string's index (empty until the first such cell).
    std::vector<Cell> cells_;
    std::vector<std::uint32_t> rows_;
    std::vector<std::uint32_t> columns_;
    std::vector<std::uint32_t> shared_;
    bool any_shared_ = false;
    RoleStack roles_;
    bool sorted_ = true;
    bool seen_sheet_data_ = false;
    bool run_text_seen_ = false;
    std::uint32_t next_row_ = 0;
    std::uint32_t row_index_ = 0;
    std::uint32_t next_column_ = 0;
    // The cell being read.
    std::uint32_t cell_row_ = 0;
    std::uint32_t cell_column_ = 0;
    // Bytes of the texts of the cells read, shared strings counted once per cell when resolved.
    std::size_t cell_text_bytes_ = 0;
    std::string_view type_;
    std::string type_text_;
    std::string_view style_;
    std::optional<std::uint64_t> style_index_;
    bool has_value_ = false;
    bool has_item_ = false;
    bool has_formula_ = false;
    std::string value_;
    std::string item_;
    std::string scratch_;
    std::string error_;
};

std::expected<void, std::string> SheetHandler::resolve_shared_strings(const Archive& archive,
                                                                      const std::string& part) {
    // The distinct string indices the cells name, ascending, so the strings part is asked only for
    // those. texts[k] then holds the text of wanted[k].
    std::vector<std::uint32_t> wanted;
    wanted.reserve(cells_.size());
    for (std::uint32_t shared : shared_) {
        if (shared != 0) wanted.push_back(shared - 1);
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());

    auto found = read_shared_strings(archive, part, wanted, *storage_);
    if (!found) return std::unexpected(found.error());
    // The offending string is reported at the first cell, in sheet order, that names it.
    if (found->too_long) {
        // The first cell, in sheet order, that names the string.
        for (std::size_t i = 0; i < cells_.size(); ++i) {
            if (shared_[i] == *found->too_long + 1)
                return std::unexpected(fmt::format("workbook part {}: cell {}: {}", part_,
                                                   reference_text(rows_[i], columns_[i]),
                                                   too_long()));
        }
    }
    const std::vector<std::string_view>& texts = found->texts;
    // Where the named indices are dense, as every writer makes them, a table finds each one.
    std::vector<std::uint32_t> position;
    // The table is used when the largest index is at most four times the count plus 1,024. With
    // 100 indices up to 1,400, a table of 1,401 entries is built; with 100 indices up to
    // 1,000,000, each one is found by binary search in `wanted`.
    if (!wanted.empty() && wanted.back() <= 4 * wanted.size() + 1024) {
        position.assign(wanted.back() + 1, 0);
        for (std::size_t k = 0; k < wanted.size(); ++k)
            position[wanted[k]] = static_cast<std::uint32_t>(k);
    }
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        if (shared_[i] == 0) continue;
        const std::uint32_t index = shared_[i] - 1;
        const std::size_t at =
            !position.empty()
                ? position[index]
                : static_cast<std::size_t>(std::lower_bound(wanted.begin(), wanted.end(), index) -
                                           wanted.begin());
        // A position past the texts returned means the strings part did not hold that index.
        if (at >= texts.size()) {
            return std::unexpected(
                fmt::format("workbook part {}: cell {}: shared string \"{}\" does not exist", part_,
                            reference_text(rows_[i], columns_[i]), index));
        }
        cells_[i].text = texts[at];
        // Each cell adds its string's bytes, so a string named by many cells counts toward
        // max_sheet_text once per cell.
        cell_text_bytes_ += texts[at].size();
        if (cell_text_bytes_ > max_sheet_text) return std::unexpected(too_much_text());
    }
    return {};
}

std::expected<Range, std::string> SheetHandler::finish(const Archive& archive,
                                                       const std::string& shared_strings_part) {
    // The stable sort keeps the file order among cells at the same position, so copying the sorted
    // list in order leaves the last one written. A1 written as 1 and then as 2 ends as 2.
    // `shared_` is rebuilt alongside the cells, or left empty when no shared-string cell exists.
    if (!sorted_) {
        std::vector<std::uint32_t> order(cells_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return rows_[a] != rows_[b] ? rows_[a] < rows_[b] : columns_[a] < columns_[b];
        });
        // A position written twice keeps its last value.
        std::vector<Cell> cells;
        std::vector<std::uint32_t> rows, columns, shared;
        cells.reserve(order.size());
        rows.reserve(order.size());
        columns.reserve(order.size());
        for (std::uint32_t i : order) {
            const bool repeated =
                !rows.empty() && rows.back() == rows_[i] && columns.back() == columns_[i];
            if (repeated) {
                cells.back() = cells_[i];
                if (any_shared_) shared.back() = shared_[i];
                continue;
            }
            cells.push_back(cells_[i]);
            rows.push_back(rows_[i]);
            columns.push_back(columns_[i]);
            if (any_shared_) shared.push_back(shared_[i]);
        }
        cells_ = std::move(cells);
        rows_ = std::move(rows);
        columns_ = std::move(columns);
        shared_ = std::move(shared);
    }
    // Shared strings are resolved after duplicates are dropped, so only the strings of the kept
    // cells are read and counted.
    if (any_shared_) {
        if (auto resolved = resolve_shared_strings(archive, shared_strings_part); !resolved)
            return std::unexpected(resolved.error());
    }
    return build();
}

// The cells are in row order by now, so the first and last rows come from the ends of `rows_`, but
// the columns need a scan for their minimum and maximum. For cells in relative rows 0, 0 and 2,
// the offsets become {0, 2, 2, 3}, with row 1 empty. Columns are made relative to the first
// column, and the vectors the Range does not take are released.
Range SheetHandler::build() {
    Range range;
    range.storage_ = storage_;
    if (cells_.empty()) return range;
    const std::uint32_t first_column = *std::min_element(columns_.begin(), columns_.end());
    const std::uint32_t last_column = *std::max_element(columns_.begin(), columns_.end());
    range.first_row_ = rows_.front();
    range.first_column_ = first_column;
    range.height_ = rows_.back() - rows_.front() + 1;
    range.width_ = last_column - first_column + 1;
    range.row_start_.assign(range.height_ + 1, 0);
    std::size_t next_row = 0;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        std::size_t r = rows_[i] - range.first_row_;
        while (next_row <= r) range.row_start_[next_row++] = static_cast<std::uint32_t>(i);
        columns_[i] -= first_column;
    }
    while (next_row <= range.height_)
        range.row_start_[next_row++] = static_cast<std::uint32_t>(cells_.size());
    range.cells_ = std::move(cells_);
    range.columns_ = std::move(columns_);
    rows_ = {};
    shared_ = {};
    return range;
}

std::expected<Range, std::string> read_sheet(const Archive& archive, const std::string& part,
                                             const std::string& shared_strings_part,
                                             const std::vector<NumberFormatKind>& style_kinds) {
    // The part is opened with the default max_part_size limit. Its claimed size is used only to
    // reserve room before the stream is read.
    auto stream = archive.open_stream(part);
    if (!stream) return std::unexpected(stream.error());
    SheetHandler handler(part, style_kinds);
    handler.reserve_for((*stream)->claimed_size());
    if (auto read = read_xml_stream(**stream, handler, part_label(part)); !read)
        return std::unexpected(read.error());
    return handler.finish(archive, shared_strings_part);
}

}  // namespace vornex::xlsx
