/*
 * Undoes the "_xHHHH_" escapes of spreadsheet text and streams the shared-strings part, keeping
 * only the items a sheet asks for by position. read_shared_strings feeds the part through
 * SharedStringsHandler. The handler counts each <si> under the root and collects the text of any
 * whose index matches the next wanted one. It then unescapes that text and copies it into the
 * caller's Range::Storage. It stops the stream once the last wanted string is kept or a wanted one
 * is too long for a cell, so later items are never parsed.
 */
#include "files/xlsx_string_items.h"

#include <fmt/format.h>

#include <charconv>
#include <optional>

#include "files/xml_stream.h"

namespace vornex::xlsx {

namespace {

// Matches one escape at i: "_x", four hex digits and "_", 7 bytes in all. Any other shape,
// including fewer than four digits, gives nullopt, so the bytes are copied as written.
std::optional<char32_t> escape_at(std::string_view s, std::size_t i) {
    if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return std::nullopt;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(s.data() + i + 2, s.data() + i + 6, value, 16);
    if (ec != std::errc() || end != s.data() + i + 6) return std::nullopt;
    return static_cast<char32_t>(value);
}

}  // namespace

void append_unescaped(std::string& out, std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::optional<char32_t> unit = escape_at(s, i);
        if (!unit) {
            out += s[i++];
            continue;
        }
        i += 7;
        char32_t c = *unit;
        // A high surrogate takes the next escape as its low half when it is one: "_xD83D__xDE00_"
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Otherwise it becomes U+FFFD and what
        // follows is read afresh. A lone low surrogate also becomes U+FFFD.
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

namespace {

// The shared strings that the cells name, read in one pass over the part; the read stops after
// the last string wanted.
class SharedStringsHandler : public XmlHandler {
  public:
    SharedStringsHandler(const std::vector<std::uint32_t>& wanted, Range::Storage& storage,
                         std::string part)
        : wanted_(wanted), storage_(storage), part_(std::move(part)) {}

    SharedStrings take_found() { return {std::move(found_), too_long_}; }

    bool start(std::string_view name, std::span<const XmlAttribute>) override {
        const Role parent = roles_.top();
        const std::string_view local = local_name(name);
        Role role = Role::other;
        if (roles_.depth() == 0) {
            if (local == "sst") role = Role::root;
        } else if (parent == Role::root) {
            if (local == "si") {
                role = Role::item;
                // wanted is ascending, so only its next entry can match. With wanted {2, 5}, items
                // 0 and 1 are skipped, item 2 is collected, then 5 is the one waited for.
                collecting_ = found_.size() < wanted_.size() && wanted_[found_.size()] == index_;
                text_.clear();
                written_too_long_ = false;
            }
        } else {
            role = ItemRoles::child_of(parent, local, run_text_seen_);
        }
        roles_.push(role);
        return true;
    }

    bool end() override {
        if (roles_.pop() != Role::item) return true;
        if (collecting_) {
            if (has_escapes(text_)) {
                std::string text;
                append_unescaped(text, text_);
                text_ = std::move(text);
            }
            // Text dropped in text() also counts as too long, since what was kept is only part of
            // the string.
            if (written_too_long_ || too_long_for_a_cell(text_)) {
                too_long_ = index_;
                return false;  // the sheet is refused: nothing more is needed
            }
            found_.push_back(storage_.keep(text_));
            // total counts every text kept in storage, including any kept before this read, so the
            // limit covers all of it.
            if (storage_.total > max_sheet_text) return fail(too_much_text());
            if (found_.size() == wanted_.size()) return false;  // nothing more is needed
        }
        // Every item moves the index, whether collected or not.
        ++index_;
        return true;
    }

    bool text(std::string_view piece) override {
        if (!collecting_) return true;
        const Role role = roles_.top();
        if (role != Role::item_text && role != Role::run_text) return true;
        // Past what a cell's text can take as written, the rest is not kept.
        if (written_too_long_ || text_.size() + piece.size() > max_cell_written_bytes) {
            written_too_long_ = true;
            return true;
        }
        text_ += piece;
        return true;
    }

    std::string error() const override { return error_; }

  private:
    std::string too_much_text() const {
        return fmt::format(
            "workbook part {}: the strings the sheet uses hold more than {} MiB "
            "of text",
            part_, max_sheet_text >> 20);
    }
    bool fail(std::string error) {
        error_ = std::move(error);
        return false;
    }

    const std::vector<std::uint32_t>& wanted_;
    Range::Storage& storage_;
    std::string part_;
    std::vector<std::string_view> found_;
    std::optional<std::uint32_t> too_long_;
    bool written_too_long_ = false;
    RoleStack roles_;
    std::uint32_t index_ = 0;
    bool collecting_ = false;
    bool run_text_seen_ = false;
    std::string text_;
    std::string error_;
};

}  // namespace

std::expected<SharedStrings, std::string> read_shared_strings(
    const Archive& archive, const std::string& part, const std::vector<std::uint32_t>& wanted,
    Range::Storage& storage) {
    SharedStringsHandler handler(wanted, storage, part_label(part));
    // With no shared-strings part the handler is never fed, so the result holds no texts and no
    // too-long index.
    if (!part.empty()) {
        auto stream = archive.open_stream(part);
        if (!stream) return std::unexpected(stream.error());
        if (auto read = read_xml_stream(**stream, handler, part_label(part)); !read)
            return std::unexpected(read.error());
    }
    return handler.take_found();
}

}  // namespace vornex::xlsx
