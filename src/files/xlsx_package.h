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
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "files/xml_stream.h"

namespace vornex::xlsx {

inline constexpr std::uint32_t max_rows = 1'048'576;
inline constexpr std::uint32_t max_columns = 16'384;
// A part that inflates beyond this is treated as damaged. Worksheets and shared strings are read
// as a stream up to this size; the parts read whole (workbook, relationships, styles) have the
// smaller limit, which no spreadsheet program comes near.
inline constexpr std::uint64_t max_part_size = 1ull << 30;
inline constexpr std::uint64_t max_whole_part_size = 64ull << 20;

// ---- XML helpers ---------------------------------------------------------------------------

// Element names compared without their namespace prefix ("x:c" is "c").
inline bool is_named(const char* name, const char* local) {
    if (std::strcmp(name, local) == 0) return true;
    const char* colon = std::strchr(name, ':');
    return colon != nullptr && std::strcmp(colon + 1, local) == 0;
}

inline bool is_named(pugi::xml_node node, const char* local) {
    return node.type() == pugi::node_element && is_named(node.name(), local);
}

inline pugi::xml_node child_named(pugi::xml_node parent, const char* local) {
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
        if (is_named(n, local)) return n;
    }
    return {};
}

inline pugi::xml_attribute attribute_named(pugi::xml_node node, const char* local) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        if (is_named(a.name(), local)) return a;
    }
    return {};
}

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

inline bool is_true_attribute(const char* value) {
    return std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0;
}

// ---- Package parts -------------------------------------------------------------------------

struct Relationship {
    std::string id;
    std::string type;
    std::string target;  // resolved part name
};

// One part of the archive, inflated as it is read; refused past max_part_size.
class PartStream : public ByteSource {
  public:
    PartStream(zip_file_t* file, std::string part, std::uint64_t claimed_size)
        : file_(file), part_(std::move(part)), claimed_size_(claimed_size) {}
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

    // The whole part; refused past max_whole_part_size.
    std::expected<std::string, std::string> read(const std::string& part) const;
    // The part as a stream, for the parts whose size follows the sheet.
    std::expected<std::unique_ptr<PartStream>, std::string> open_stream(
        const std::string& part) const;

  private:
    zip_int64_t locate(const std::string& part) const;

    zip_t* zip_;
    std::unordered_map<std::string, zip_uint64_t> entries_;  // by normalised name
};

inline constexpr unsigned xml_options =
    pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_ws_pcdata_single;

// Parses `buffer` in place and gives the encoding it was read in: the document's texts point
// into `buffer` only when that was UTF-8.
std::expected<pugi::xml_encoding, std::string> parse_xml(pugi::xml_document& doc,
                                                         std::string& buffer,
                                                         const std::string& part);

// The relationships of `source_part` ("" for the package's own), targets resolved to part names;
// external targets are left out.
std::expected<std::vector<Relationship>, std::string> read_relationships(
    const Archive& archive, const std::string& source_part);

// The first relationship whose type ends with `suffix` ("/styles"), or null.
const Relationship* find_by_type(const std::vector<Relationship>& rels, std::string_view suffix);

}  // namespace vornex::xlsx
