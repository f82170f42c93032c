// The workbook's package: the zip archive, its parts and their relationships, and the XML
// helpers every part reader shares. Internal to the workbook reader.
#pragma once

#include <zip.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "files/xml_stream.h"
#include "model/unicode_text.h"

namespace vornex::xlsx {

inline constexpr std::uint32_t max_rows = 1'048'576;
inline constexpr std::uint32_t max_columns = 16'384;
// A part that inflates beyond this is treated as damaged. Every part is read as a stream: the
// worksheets and shared strings up to the larger size, the small parts (workbook, relationships,
// styles) up to the smaller one, which no spreadsheet program comes near.
inline constexpr std::uint64_t max_part_size = 1ull << 30;
inline constexpr std::uint64_t max_small_part_size = 64ull << 20;
// No spreadsheet lists more sheets or relationships than these; a workbook that does is refused,
// so neither the lookups nor what is kept of them can grow with a crafted part.
inline constexpr std::size_t max_workbook_sheets = 10'000;
inline constexpr std::size_t max_relationships = 65'536;

// ---- XML helpers ---------------------------------------------------------------------------

inline std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() &&
           (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

inline std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
    s = trim_ascii(s);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return value;
}

inline bool is_true_attribute(std::string_view value) { return value == "1" || value == "true"; }

// The value of the first attribute whose name, without its namespace prefix, is `local`; empty
// when there is none.
inline std::string_view attribute_named(std::span<const XmlAttribute> attributes,
                                        std::string_view local) {
    for (const XmlAttribute& a : attributes) {
        if (local_name(a.name) == local) return a.value;
    }
    return {};
}

// The value of the attribute named exactly `name`; empty when there is none.
inline std::string_view attribute_value(std::span<const XmlAttribute> attributes,
                                        std::string_view name) {
    for (const XmlAttribute& a : attributes) {
        if (a.name == name) return a.value;
    }
    return {};
}

// A part name as errors quote it: a target of any length written in a file gives a short one.
inline std::string part_label(std::string_view part) { return error_excerpt(part, 80); }

// ---- Package parts -------------------------------------------------------------------------

struct Relationship {
    std::string id;
    std::string type;
    std::string target;  // resolved part name
};

// One part of the archive, inflated as it is read; refused past `limit`.
class PartStream : public ByteSource {
  public:
    PartStream(zip_file_t* file, std::string part, std::uint64_t claimed_size, std::uint64_t limit)
        : file_(file), part_(std::move(part)), claimed_size_(claimed_size), limit_(limit) {}
    PartStream(const PartStream&) = delete;
    PartStream& operator=(const PartStream&) = delete;
    ~PartStream() override { zip_fclose(file_); }

    std::expected<std::size_t, std::string> read(char* out, std::size_t size) override;
    // The inflated size the archive states; a hint only, never trusted for a limit.
    std::uint64_t claimed_size() const { return claimed_size_; }

  private:
    zip_file_t* file_;
    std::string part_;
    std::uint64_t claimed_size_;
    std::uint64_t limit_;
    std::uint64_t total_ = 0;
};

class Archive {
  public:
    explicit Archive(zip_t* zip);
    Archive(Archive&& other) noexcept
        : zip_(std::exchange(other.zip_, nullptr)), entries_(std::move(other.entries_)) {}
    Archive& operator=(Archive&&) = delete;
    ~Archive() {
        if (zip_ != nullptr) zip_discard(zip_);
    }

    // Opens the archive read-only; a missing or unreadable path or a folder gets the system's
    // own words.
    static std::expected<Archive, std::string> open(const std::string& path);

    // Part names are matched without regard to ASCII case, and an entry written with "\" as
    // its separator (as some Windows tools do) is found by its name with "/".
    bool has(const std::string& part) const { return locate(part) >= 0; }

    // The part as a stream, refused once it inflates past `limit`.
    std::expected<std::unique_ptr<PartStream>, std::string> open_stream(
        const std::string& part, std::uint64_t limit = max_part_size) const;

  private:
    zip_int64_t locate(const std::string& part) const;

    zip_t* zip_;
    std::unordered_map<std::string, zip_uint64_t> entries_;  // by normalised name
};

// Reads one of the small parts through `handler`, as a stream of at most max_small_part_size.
std::expected<void, std::string> read_small_part(const Archive& archive, const std::string& part,
                                                 XmlHandler& handler);

// The relationships of one part, in the order written, and looked up by id (the first of an id).
class Relationships {
  public:
    void add(Relationship relationship);
    std::size_t size() const { return list_.size(); }
    const Relationship* find(std::string_view id) const;
    // The first relationship whose type ends with `suffix` ("/styles"), or null.
    const Relationship* find_by_type(std::string_view suffix) const;

  private:
    std::vector<Relationship> list_;
    std::unordered_map<std::string, std::size_t> by_id_;
};

// The relationships of `source_part` ("" for the package's own), targets resolved to part names;
// external targets are left out. More than max_relationships are refused.
std::expected<Relationships, std::string> read_relationships(const Archive& archive,
                                                             const std::string& source_part);

}  // namespace vornex::xlsx
