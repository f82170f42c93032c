// The string items of the two streamed parts (<si> in the shared strings, <is> in a cell): the
// roles of their elements, the "_xHHHH_" escapes of their text, where the texts are kept, and
// the shared-strings part read for the strings a sheet names. Internal to the workbook reader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/xlsx_package.h"
#include "files/xlsx_reader.h"

namespace vornex::xlsx {

// Elements of the two streamed parts, by what they mean where they stand.
enum class Role : std::uint8_t {
    other,
    root,        // worksheet, sst
    sheet_data,  // worksheet/sheetData
    row,         // sheetData/row
    cell,        // row/c
    value,       // c/v
    item,        // c/is, sst/si
    item_text,   // is/t, si/t
    run,         // is/r, si/r
    run_text,    // r/t (the first)
};

// Tracks the roles of the open elements of a string item (<si> or <is>) and collects its text:
// its <t>, or the first <t> of each rich-text run; phonetic runs (<rPh>) are not part of it.
class ItemRoles {
  public:
    static Role child_of(Role parent, std::string_view local, bool& run_text_seen) {
        switch (parent) {
            case Role::item:
                if (local == "t") return Role::item_text;
                if (local == "r") {
                    run_text_seen = false;
                    return Role::run;
                }
                return Role::other;
            case Role::run:
                if (local == "t" && !run_text_seen) {
                    run_text_seen = true;
                    return Role::run_text;
                }
                return Role::other;
            default:
                return Role::other;
        }
    }
};

// Common to both handlers: the role of each open element.
class RoleStack {
  public:
    Role top() const {
        return depth_ == 0 || depth_ > roles_.size() ? Role::other : roles_[depth_ - 1];
    }
    std::size_t depth() const { return depth_; }
    void push(Role role) {
        if (depth_ < roles_.size()) roles_[depth_] = role;
        ++depth_;
    }
    Role pop() {
        --depth_;
        return depth_ < roles_.size() ? roles_[depth_] : Role::other;
    }

  private:
    std::array<Role, 16> roles_{};
    std::size_t depth_ = 0;
};

// Spreadsheet strings escape characters that XML cannot carry as "_xHHHH_" (UTF-16 units).
inline bool has_escapes(std::string_view s) { return s.find("_x") != std::string_view::npos; }
void append_unescaped(std::string& out, std::string_view s);

// The texts of a Range, in blocks that never move, so the cells' views stay valid.
struct Range::Storage {
    std::vector<std::unique_ptr<char[]>> blocks;  // the last one is being filled
    std::vector<std::unique_ptr<char[]>> large;   // one text each
    std::size_t used = 0;
    std::size_t capacity = 0;
    std::size_t total = 0;

    std::string_view keep(std::string_view text) {
        if (text.empty()) return std::string_view();
        total += text.size();
        constexpr std::size_t block_size = 64 * 1024;
        char* at = nullptr;
        if (text.size() > block_size / 4) {
            at = large.emplace_back(new char[text.size()]).get();
        } else {
            if (capacity - used < text.size()) {
                blocks.emplace_back(new char[block_size]);
                used = 0;
                capacity = block_size;
            }
            at = blocks.back().get() + used;
            used += text.size();
        }
        std::memcpy(at, text.data(), text.size());
        return std::string_view(at, text.size());
    }
};

// The most bytes a text within max_cell_characters can take as written: each character as
// "_xHHHH_".
inline constexpr std::size_t max_cell_written_bytes = 7 * max_cell_characters;

struct SharedStrings {
    std::vector<std::string_view> texts;  // of the wanted indices, in that order
    // A wanted string longer than a cell can hold; the read stopped there.
    std::optional<std::uint32_t> too_long;
};

// The texts of the shared strings `wanted` (indices, ascending, each once) in that order, kept in
// `storage`; the read stops after the last one, or at the first that is too long for a cell.
// Fewer when the part ends first; none when `part` is empty (the workbook has no shared
// strings).
std::expected<SharedStrings, std::string> read_shared_strings(
    const Archive& archive, const std::string& part, const std::vector<std::uint32_t>& wanted,
    Range::Storage& storage);

}  // namespace vornex::xlsx
