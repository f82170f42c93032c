/*
 * Reads an XLSX workbook from a zip package into in-memory cell ranges. Workbook::open follows the
 * package relationships to the workbook part. It lists worksheet names and parts, and loads the
 * shared string list and each cell style's number-format kind once. read_worksheet then hands one
 * worksheet part's XML to a SheetBuilder, which parses it, collects the non-empty cells with their
 * positions and packs them row by row into a Range. Cell texts stay valid through a shared
 * Range::Storage that holds the sheet XML, the shared strings and any rebuilt texts, and every
 * failure comes back as a std::expected message naming the part and, where known, the cell.
 */
#include "store/xlsx_reader.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <pugixml.hpp>
#include <unordered_map>
#include <utility>

#include "platform/os_error.h"

namespace vornex::xlsx {

namespace {

// Row and column positions beyond these counts are rejected, both in parse_reference and for
// explicit row numbers, so every stored position fits in 32 bits.
constexpr std::uint32_t max_rows = 1'048'576;
constexpr std::uint32_t max_columns = 16'384;
// A part that inflates beyond this is treated as damaged rather than read into memory.
constexpr std::uint64_t max_part_size = 1ull << 30;

// Row::operator[] returns a reference to this for any column without a stored cell, so callers
// always get a valid reference rather than a null or dangling one.
const Cell empty_cell{};

// ---- XML helpers ---------------------------------------------------------------------------

// Element names compared without their namespace prefix ("x:c" is "c").
bool is_named(const char* name, const char* local) {
    // An exact match covers unprefixed names; otherwise only the text after the first colon is
    // compared, so both "c" and "x:c" match "c".
    if (std::strcmp(name, local) == 0) return true;
    const char* colon = std::strchr(name, ':');
    return colon != nullptr && std::strcmp(colon + 1, local) == 0;
}

// Only element nodes are tested, which keeps text and declaration nodes out of every name check
// below.
bool is_named(pugi::xml_node node, const char* local) {
    return node.type() == pugi::node_element && is_named(node.name(), local);
}

// Returns the first matching child or a null node; pugixml null nodes give null children and empty
// values, so lookups can be chained without checks, as Workbook::open does for workbookPr.
pugi::xml_node child_named(pugi::xml_node parent, const char* local) {
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
        if (is_named(n, local)) return n;
    }
    return {};
}

// Attributes are matched by local name too, so "r:id" is found as "id"; a miss gives an empty
// attribute whose value() is "".
pugi::xml_attribute attribute_named(pugi::xml_node node, const char* local) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        if (is_named(a.name(), local)) return a;
    }
    return {};
}

// Only space, tab, CR and LF are stripped from both ends; numeric parsing calls this because
// whitespace inside <v> survives the XML parse.
std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() &&
           (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Rejects empty text, any sign, trailing characters and values that overflow 64 bits: " 12 " gives
// 12, while "12a" and "" give nothing.
std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
    s = trim_ascii(s);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return value;
}

// Encodes one code point as 1 to 4 UTF-8 bytes; append_unescaped never passes a lone surrogate or
// anything above U+10FFFF, so each branch yields a well-formed sequence.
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

// Matches exactly "_x", four hex digits and "_" starting at i, so "_xD83D_" gives 0xD83D; fewer
// digits or a non-hex digit gives nothing and the text stays literal.
std::optional<char32_t> escape_at(std::string_view s, std::size_t i) {
    if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return std::nullopt;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(s.data() + i + 2, s.data() + i + 6, value, 16);
    if (ec != std::errc() || end != s.data() + i + 6) return std::nullopt;
    return static_cast<char32_t>(value);
}

// The has_escapes test lets plain text be appended in one step; "_x" that is not a full escape is
// copied byte by byte. A high surrogate followed by a low one is combined: "_xD83D__xDE00_" gives
// 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner becomes U+FFFD, and
// the following escape is consumed only when it completes the pair.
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
    // Only <t> and the <t> inside each <r> are read, so <rPh> and <phoneticPr> are skipped by
    // omission; out is appended to, not cleared.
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
    // Non-element children and phonetic elements are passed over; a second <t>, any <r> or an
    // escape gives nullptr, which sends the caller to collect_string_item for an owned copy. An
    // item with no <t> at all gives "".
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
    // Up to four letters are read case-insensitively as base 26 with A = 1, then a decimal row:
    // "AB12" gives A = 1, B = 1 * 26 + 2 = 28, row 12, so the result is (11, 27). A fifth letter,
    // a "$", a row of 0 or a position past the bounds gives nothing.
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

// ---- Package parts -------------------------------------------------------------------------

std::string folder_of(std::string_view part) {
    // Keeps the trailing slash: "xl/workbook.xml" gives "xl/", and a name without a slash gives
    // "".
    std::size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// A relationship target made into a part name: relative to the source part's folder unless it
// starts with "/"; "." and ".." segments resolved.
std::string resolve_target(std::string_view source_part, std::string_view target) {
    // From "xl/workbook.xml", "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml" and
    // "/xl/styles.xml" becomes "xl/styles.xml". A ".." at the top is dropped rather than climbing
    // above the package root, and doubled slashes leave no empty segment.
    std::string joined = target.starts_with('/') ? std::string(target.substr(1))
                                                 : folder_of(source_part) + std::string(target);
    std::vector<std::string_view> segments;
    std::string_view rest = joined;
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    std::string out;
    for (std::string_view segment : segments) {
        if (!out.empty()) out += '/';
        out += segment;
    }
    return out;
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and the empty part name gives
// "_rels/.rels", which is how Workbook::open reads the package-level relationships.
std::string relationships_part_of(std::string_view part) {
    std::size_t slash = part.rfind('/');
    std::string_view name = slash == std::string_view::npos ? part : part.substr(slash + 1);
    return fmt::format("{}_rels/{}.rels", folder_of(part), name);
}

// One internal relationship of a part: sheets are matched to it by id, and other parts are picked
// by the ending of type.
struct Relationship {
    std::string id;
    std::string type;
    std::string target;  // resolved part name
};

// The operating system's message is preferred when libzip reports a system error with a nonzero
// code; otherwise libzip's own text is used.
std::string zip_error_text(zip_error_t* error) {
    if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0)
        return os_error_text(zip_error_code_system(error));
    return zip_error_strerror(error);
}

// Owns one libzip handle opened read-only and reads whole parts from it by name. The move
// constructor nulls the source, so only one object ever discards the handle; zip_discard closes
// without writing anything back.
class Archive {
  public:
    explicit Archive(zip_t* zip) : zip_(zip) {}
    Archive(Archive&& other) noexcept : zip_(std::exchange(other.zip_, nullptr)) {}
    Archive& operator=(Archive&&) = delete;
    ~Archive() {
        if (zip_ != nullptr) zip_discard(zip_);
    }

    // A missing file is reported as ENOENT. Open and read failures get a "cannot open workbook"
    // prefix unless the text already contains "os error", and any other libzip code, such as for a
    // file that is not a zip, is reported as an invalid workbook. The zip_error_t is finalised
    // before each of these returns.
    static std::expected<Archive, std::string> open(const std::string& path) {
        // The system's own words for a path that is missing, unreadable or a folder.
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) return std::unexpected(os_error_text(errno));
        if (S_ISDIR(info.st_mode)) return std::unexpected(os_error_text(EISDIR));
        int code = 0;
        zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
        if (zip != nullptr) return Archive(zip);
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string text;
        if (code == ZIP_ER_NOENT) {
            text = os_error_text(ENOENT);
        } else if (code == ZIP_ER_OPEN || code == ZIP_ER_READ) {
            text = zip_error_text(&error);
            if (text.find("os error") == std::string::npos) text = "cannot open workbook: " + text;
        } else {
            text = fmt::format("not a valid XLSX workbook: {}", zip_error_strerror(&error));
        }
        zip_error_fini(&error);
        return std::unexpected(text);
    }

    // Uses the same case-insensitive lookup as read, so a part reported present here can be
    // located there.
    bool has(const std::string& part) const {
        return zip_name_locate(zip_, part.c_str(), ZIP_FL_NOCASE) >= 0;
    }

    // The size recorded in the archive only guides the reservation, which is skipped when that
    // size is unknown or above max_part_size. The limit itself is enforced on the bytes actually
    // inflated, 64 KiB at a time, and the file handle is closed on every return path.
    std::expected<std::string, std::string> read(const std::string& part) const {
        zip_int64_t index = zip_name_locate(zip_, part.c_str(), ZIP_FL_NOCASE);
        if (index < 0) return std::unexpected(fmt::format("workbook part missing: {}", part));
        zip_stat_t stat;
        zip_stat_init(&stat);
        std::string bytes;
        if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &stat) == 0 &&
            (stat.valid & ZIP_STAT_SIZE) != 0 && stat.size <= max_part_size)
            bytes.reserve(static_cast<std::size_t>(stat.size));
        zip_file_t* file = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
        if (file == nullptr) {
            return std::unexpected(fmt::format("cannot read workbook part {}: {}", part,
                                               zip_error_text(zip_get_error(zip_))));
        }
        char buffer[64 * 1024];
        for (;;) {
            zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
            if (n == 0) break;
            if (n < 0) {
                std::string text = fmt::format("cannot read workbook part {}: {}", part,
                                               zip_error_text(zip_file_get_error(file)));
                zip_fclose(file);
                return std::unexpected(text);
            }
            if (bytes.size() + static_cast<std::uint64_t>(n) > max_part_size) {
                zip_fclose(file);
                return std::unexpected(fmt::format("workbook part {} is too large", part));
            }
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        zip_fclose(file);
        return bytes;
    }

  private:
    zip_t* zip_;
};

// parse_escapes and parse_eol decode entities and normalise line ends; parse_ws_pcdata_single
// keeps a whitespace-only text when it is a node's only child, so a <t> holding just spaces keeps
// them. Comments and processing instructions are not loaded.
constexpr unsigned xml_options =
    pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_ws_pcdata_single;

// Parses `buffer` in place and gives the encoding it was read in: the document's texts point
// into `buffer` only when that was UTF-8.
std::expected<pugi::xml_encoding, std::string> parse_xml(pugi::xml_document& doc, std::string& buffer,
                                                         const std::string& part) {
    // In-place parsing writes into buffer and leaves node texts pointing into it, so buffer must
    // stay alive and unchanged while doc is used; non-UTF-8 input is converted into a buffer that
    // doc owns instead.
    pugi::xml_parse_result result =
        doc.load_buffer_inplace(buffer.data(), buffer.size(), xml_options, pugi::encoding_auto);
    if (!result) {
        return std::unexpected(
            fmt::format("workbook part {} is not well-formed XML: {} at offset {}", part,
                        result.description(), result.offset));
    }
    return result.encoding;
}

// A missing relationships part is an error here; Workbook::open calls Archive::has before reading
// the package-level part, where absence is allowed.
std::expected<std::vector<Relationship>, std::string> read_relationships(
    const Archive& archive, const std::string& source_part) {
    std::string rels_part = relationships_part_of(source_part);
    auto bytes = archive.read(rels_part);
    if (!bytes) return std::unexpected(bytes.error());
    pugi::xml_document doc;
    if (auto parsed = parse_xml(doc, *bytes, rels_part); !parsed)
        return std::unexpected(parsed.error());
    std::vector<Relationship> out;
    for (pugi::xml_node n = child_named(doc, "Relationships").first_child(); n;
         n = n.next_sibling()) {
        if (!is_named(n, "Relationship")) continue;
        // Relationships marked External point outside the package, so they name no part that could
        // be read.
        if (std::strcmp(n.attribute("TargetMode").value(), "External") == 0) continue;
        out.push_back({n.attribute("Id").value(), n.attribute("Type").value(),
                       resolve_target(source_part, n.attribute("Target").value())});
    }
    return out;
}

// Only the ending of the type is compared, so the same suffix finds a relationship whatever URI
// precedes it; the first match in document order wins.
const Relationship* find_by_type(const std::vector<Relationship>& rels, std::string_view suffix) {
    for (const Relationship& r : rels) {
        if (r.type.ends_with(suffix)) return &r;
    }
    return nullptr;
}

// An entry's position is the number that type "s" cells store, and every <si> adds an entry, even
// an empty one, so later indices never shift. The reservation trusts uniqueCount only up to 2^20
// entries, so a large declared count cannot force a large allocation.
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

// The number-format kind of each cell style (cellXfs entry), by style index.
std::expected<std::vector<NumberFormatKind>, std::string> read_style_kinds(
    const Archive& archive, const std::string& part) {
    // Custom formats are gathered first because an xf may name a custom id, and a custom id takes
    // priority over the builtin table. An xf without a readable numFmtId counts as a plain number,
    // and larger ids are clamped to 32 bits for the builtin lookup. Each xf's position in cellXfs
    // is the index a cell's "s" attribute holds.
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

// Only "1" and "true" count; a missing attribute reads as "" and so as false.
bool is_true_attribute(const char* value) {
    return std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0;
}

}  // namespace

// ---- Range -----------------------------------------------------------------------------------

struct Range::Storage {
    // Holding the workbook's shared string list here keeps it alive as long as any Range built
    // from it.
    std::shared_ptr<const std::vector<std::string>> shared_strings;
    // Filled before parsing and never modified afterwards, because in-place parsing leaves cell
    // texts pointing into this buffer.
    std::string sheet_xml;            // the sheet part, which cell texts point into
    // A deque is used because emplace_back never relocates existing elements, so views into
    // earlier strings stay valid as more are added.
    std::deque<std::string> strings;  // texts that had to be rebuilt (rich text, escapes)
};

// Even an empty Range holds one row offset, keeping the rule that row_start_ has one entry more
// than the height.
Range::Range() : row_start_{0} {}

// Columns are relative to the Range's first column and ascending within a row. The fast path hits
// when a row is dense from its start, where column n sits in slot n; otherwise a binary search
// runs. A column with no stored cell gives empty_cell.
const Cell& Row::operator[](std::size_t column) const {
    if (column < count_ && columns_[column] == column) return cells_[column];
    const std::uint32_t* end = columns_ + count_;
    const std::uint32_t* it = std::lower_bound(columns_, end, static_cast<std::uint32_t>(column));
    if (it != end && *it == column) return cells_[it - columns_];
    return empty_cell;
}

// The index is relative to the first stored row; row i's cells occupy [row_start_[i],
// row_start_[i+1]) in both cells_ and columns_. An index past the height gives a Row with no cells
// but the full width.
Row Range::row(std::size_t index) const {
    if (index >= height_) return Row(nullptr, nullptr, 0, width_);
    std::uint32_t begin = row_start_[index];
    std::uint32_t end = row_start_[index + 1];
    return Row(cells_.data() + begin, columns_.data() + begin, end - begin, width_);
}

// Rows past the height give nullptr here, and Row::get handles the column.
const Cell* Range::get(std::size_t row_index, std::size_t column) const {
    if (row_index >= height_) return nullptr;
    return row(row_index).get(column);
}

// Turns one worksheet part into a Range.
class SheetBuilder {
  public:
    // style_kinds is held by reference, so the builder must not outlive the Workbook's Impl;
    // read_worksheet keeps it local to one call.
    SheetBuilder(std::string part, const std::vector<NumberFormatKind>& style_kinds,
                 std::shared_ptr<const std::vector<std::string>> shared_strings)
        : part_(std::move(part)), style_kinds_(style_kinds) {
        storage_ = std::make_shared<Range::Storage>();
        storage_->shared_strings = std::move(shared_strings);
    }

    // The XML is moved into storage before parsing so in-place texts point into memory the Range
    // keeps, and in_place_ records whether the parse was in place. Rows without "r" follow the
    // previous row, so r="3" followed by two unnumbered rows gives indices 2, 3 and 4. A row
    // number of zero, above max_rows or unreadable stops the build with an error.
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
    // A cell with its zero-based position, buffered until finish packs all cells into the Range.
    struct Placed {
        std::uint32_t row;
        std::uint32_t column;
        Cell cell;
    };

    // Every error is prefixed with the part name, for example "workbook part
    // xl/worksheets/sheet1.xml: cell B3: invalid number "x"".
    std::unexpected<std::string> fail(std::string_view problem) const {
        return std::unexpected(fmt::format("workbook part {}: {}", part_, problem));
    }
    std::unexpected<std::string> fail_cell(std::uint32_t row, std::uint32_t column,
                                           std::string_view problem) const {
        return fail(fmt::format("cell {}: {}", reference_text(row, column), problem));
    }

    // The inverse of parse_reference: column 27 gives c = 28, (28 - 1) % 26 = 1 gives 'B', then c
    // = 27 / 26 = 1 gives 'A', so (11, 27) prints "AB12".
    static std::string reference_text(std::uint32_t row, std::uint32_t column) {
        std::string letters;
        for (std::uint32_t c = column + 1; c > 0; c = (c - 1) / 26)
            letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
        return fmt::format("{}{}", letters, row + 1);
    }

    // After a UTF-8 parse the text already lies in sheet_xml and is returned as is; otherwise it
    // lies in the document's converted buffer, which is freed when build returns, so it is copied
    // into the deque.
    std::string_view keep(const char* text) {
        if (in_place_) return text;
        return storage_->strings.emplace_back(text);
    }

    // Plain items reuse the parsed text through keep; rich-text and escaped items are rebuilt into
    // a new deque entry.
    std::string_view keep_string_item(pugi::xml_node item) {
        if (const char* simple = simple_string_item(item)) return keep(simple);
        std::string& text = storage_->strings.emplace_back();
        collect_string_item(item, text);
        return text;
    }

    // Text in <v> may carry "_xHHHH_" escapes, which are decoded into owned storage; text without
    // "_x" goes through keep unchanged.
    std::string_view keep_formula_text(const char* text) {
        if (!has_escapes(text)) return keep(text);
        std::string& out = storage_->strings.emplace_back();
        append_unescaped(out, text);
        return out;
    }

    // Attribute names are compared exactly, so prefixed forms of r, t or s are not recognised. A
    // cell's own reference may place it on a row other than row_index, and that row is the one
    // used.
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
            // Set before empty cells are dropped, so a cell with no value still moves the next
            // unreferenced cell one column on.
            next_column = column + 1;
            auto cell = read_cell(c, type, style, row_at, column);
            if (!cell) return std::unexpected(cell.error());
            if (cell->kind == CellKind::empty) continue;
            // The check uses <=, so a repeated position also clears sorted_ and reaches the
            // duplicate removal in finish.
            if (!placed_.empty()) {
                const Placed& last = placed_.back();
                if (row_at < last.row || (row_at == last.row && column <= last.column))
                    sorted_ = false;
            }
            placed_.push_back({row_at, column, *cell});
        }
        return {};
    }

    // An inline string without <is> falls through to the <v> branch shared with "str". A cell
    // without <v> returns the default Cell. For numbers the style picks the kind: under a date or
    // duration format an integer is moved into number as a double, integer is cleared and the kind
    // becomes date_time or duration, so "45000" with a date style gives number 45000.0. An unknown
    // style index leaves a plain number.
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
        // The index must be below the shared list's size; a workbook without a shared strings part
        // has an empty list, so every "s" cell in it fails.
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
            // Empty date and number values give the default Cell rather than an error.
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

    // A leading '+' is skipped because from_chars rejects it. Text that parses whole as an int64
    // is stored as an integer; "1.5", "1e3" or an integer too large for int64 goes to the double
    // parse. from_chars accepts "inf" and "nan", so the finiteness check is what rejects them.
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

    // stable_sort keeps document order among equal positions, so the loop that removes duplicates
    // keeps the last one written. Cells are then packed row by row: row_start_ gets height + 1
    // offsets, and a row without cells repeats the previous offset. Cells on rows 2, 2 and 4 give
    // first_row_ 2, height 3 and offsets [0, 2, 2, 3]. Stored columns are relative to the smallest
    // column seen.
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
        // Starting at max_columns, above any zero-based column, makes the minimum come from a real
        // cell.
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
    // Stays true while cells arrive in strictly increasing (row, column) order, which lets finish
    // skip sorting.
    bool sorted_ = true;
    // Set by build from the parse encoding and read by keep.
    bool in_place_ = true;
};

// ---- Workbook --------------------------------------------------------------------------------

struct Workbook::Impl {
    // Kept open for the Workbook's whole life because read_worksheet reads sheet parts on demand.
    Archive archive;
    std::vector<std::string> names;
    std::vector<std::string> parts;  // worksheet part of each name
    // Handed to every SheetBuilder, so all Ranges from this workbook share one list.
    std::shared_ptr<const std::vector<std::string>> shared_strings;
    std::vector<NumberFormatKind> style_kinds;
    bool date1904 = false;
};

// The move operations and destructor are defined here, where Impl is a complete type, as
// std::unique_ptr<Impl> requires.
Workbook::Workbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

std::expected<Workbook, std::string> Workbook::open(const std::string& path) {
    auto archive = Archive::open(path);
    if (!archive) return std::unexpected(archive.error());
    auto impl = std::make_unique<Impl>(Impl{std::move(*archive)});
    // impl is on the heap, so this reference stays valid when the unique_ptr later moves into the
    // Workbook.
    const Archive& zip = impl->archive;

    // Used when the package has no relationships part or none of type officeDocument.
    std::string workbook_part = "xl/workbook.xml";
    if (zip.has("_rels/.rels")) {
        auto package_rels = read_relationships(zip, "");
        if (!package_rels) return std::unexpected(package_rels.error());
        if (const Relationship* office = find_by_type(*package_rels, "/officeDocument"))
            workbook_part = office->target;
    }

    auto workbook_xml = zip.read(workbook_part);
    if (!workbook_xml) return std::unexpected(workbook_xml.error());
    pugi::xml_document doc;
    if (auto parsed = parse_xml(doc, *workbook_xml, workbook_part); !parsed)
        return std::unexpected(parsed.error());
    pugi::xml_node workbook = child_named(doc, "workbook");
    if (!workbook)
        return std::unexpected(
            fmt::format("workbook part {} has no workbook element", workbook_part));
    impl->date1904 =
        is_true_attribute(attribute_named(child_named(workbook, "workbookPr"), "date1904").value());

    auto rels = read_relationships(zip, workbook_part);
    if (!rels) return std::unexpected(rels.error());
    // Sheets are matched to relationships by an "id" attribute under any prefix. A sheet without a
    // matching relationship fails the whole open, while sheets whose relationship is not a
    // worksheet are left out, so worksheet indices skip them.
    for (pugi::xml_node sheet = child_named(workbook, "sheets").first_child(); sheet;
         sheet = sheet.next_sibling()) {
        if (!is_named(sheet, "sheet")) continue;
        const char* name = sheet.attribute("name").value();
        const char* id = attribute_named(sheet, "id").value();
        auto rel = std::find_if(rels->begin(), rels->end(),
                                [&](const Relationship& r) { return r.id == id; });
        if (rel == rels->end()) {
            return std::unexpected(
                fmt::format("workbook part {}: sheet \"{}\" has no relationship \"{}\"",
                            workbook_part, name, id));
        }
        if (!rel->type.ends_with("/worksheet")) continue;  // chart and dialog sheets
        impl->names.emplace_back(name);
        impl->parts.push_back(rel->target);
    }

    std::vector<std::string> shared;
    // Both parts are optional: without shared strings the list stays empty, and without styles
    // every cell style reads as a plain number.
    if (const Relationship* sst = find_by_type(*rels, "/sharedStrings")) {
        auto strings = read_shared_strings(zip, sst->target);
        if (!strings) return std::unexpected(strings.error());
        shared = std::move(*strings);
    }
    impl->shared_strings = std::make_shared<const std::vector<std::string>>(std::move(shared));
    if (const Relationship* styles = find_by_type(*rels, "/styles")) {
        auto kinds = read_style_kinds(zip, styles->target);
        if (!kinds) return std::unexpected(kinds.error());
        impl->style_kinds = std::move(*kinds);
    }
    return Workbook(std::move(impl));
}

const std::vector<std::string>& Workbook::worksheet_names() const { return impl_->names; }

bool Workbook::date1904() const { return impl_->date1904; }

// Each call reads and parses the part again; indices count worksheets only, in workbook order.
std::expected<Range, std::string> Workbook::read_worksheet(std::size_t index) const {
    if (index >= impl_->parts.size())
        return std::unexpected(fmt::format("worksheet {} does not exist", index));
    const std::string& part = impl_->parts[index];
    auto xml = impl_->archive.read(part);
    if (!xml) return std::unexpected(xml.error());
    SheetBuilder builder(part, impl_->style_kinds, impl_->shared_strings);
    return builder.build(std::move(*xml));
}

// A workbook with no worksheets gives an empty optional rather than an error.
std::expected<std::optional<Range>, std::string> Workbook::read_first_worksheet() const {
    if (impl_->parts.empty()) return std::optional<Range>();
    auto range = read_worksheet(0);
    if (!range) return std::unexpected(range.error());
    return std::optional<Range>(std::move(*range));
}

// ---- Number formats --------------------------------------------------------------------------

NumberFormatKind builtin_number_format_kind(std::uint32_t id) {
    // Only the ids listed here map to date or duration kinds; any other id reads as a number.
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || id == 45 || id == 47 ||
        (id >= 50 && id <= 58))
        return NumberFormatKind::date_time;
    if (id == 46) return NumberFormatKind::duration;
    return NumberFormatKind::number;
}

// Scans the code once, skipping quoted literals, the character after a backslash, "_" or "*", and
// bracketed sections except elapsed-time ones; an unclosed quote or bracket ends the scan.
// "[h]:mm" gives duration, "yyyy-mm-dd" gives date_time, and "[Red]0.00" gives number. Elapsed
// time wins over date.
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
                    // OR-ing with 0x20 lowercases ASCII letters, so [H] and [h] match; every
                    // character inside must equal the first letter, so [hh] counts while [hm] does
                    // not.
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
