#include "files/xlsx_package.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/os_error.h"

namespace vornex::xlsx {

namespace {

// The name an entry is looked up by: "\\" read as "/", ASCII letters lower-cased.
std::string normalised_name(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string folder_of(std::string_view part) {
    std::size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// A relationship target made into a part name: relative to the source part's folder unless it
// starts with "/"; "." and ".." segments resolved.
std::string resolve_target(std::string_view source_part, std::string_view written) {
    std::string target(written);
    std::replace(target.begin(), target.end(), '\\', '/');
    std::string joined =
        target.starts_with('/') ? target.substr(1) : folder_of(source_part) + target;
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

std::string relationships_part_of(std::string_view part) {
    std::size_t slash = part.rfind('/');
    std::string_view name = slash == std::string_view::npos ? part : part.substr(slash + 1);
    return fmt::format("{}_rels/{}.rels", folder_of(part), name);
}

std::string zip_error_text(zip_error_t* error) {
    if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0)
        return os_error_text(zip_error_code_system(error));
    return zip_error_strerror(error);
}

}  // namespace

std::expected<Archive, std::string> Archive::open(const std::string& path) {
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

Archive::Archive(zip_t* zip) : zip_(zip) {
    zip_int64_t count = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0);
        if (name != nullptr)
            entries_.try_emplace(normalised_name(name), static_cast<zip_uint64_t>(i));
    }
}

zip_int64_t Archive::locate(const std::string& part) const {
    auto it = entries_.find(normalised_name(part));
    return it == entries_.end() ? -1 : static_cast<zip_int64_t>(it->second);
}

std::expected<std::size_t, std::string> PartStream::read(char* out, std::size_t size) {
    zip_int64_t n = zip_fread(file_, out, size);
    if (n < 0) {
        return std::unexpected(fmt::format("cannot read workbook part {}: {}", part_,
                                           zip_error_text(zip_file_get_error(file_))));
    }
    total_ += static_cast<std::uint64_t>(n);
    if (total_ > max_part_size)
        return std::unexpected(fmt::format("workbook part {} is too large", part_));
    return static_cast<std::size_t>(n);
}

std::expected<std::unique_ptr<PartStream>, std::string> Archive::open_stream(
    const std::string& part) const {
    zip_int64_t index = locate(part);
    if (index < 0) return std::unexpected(fmt::format("workbook part missing: {}", part));
    zip_file_t* file = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) {
        return std::unexpected(fmt::format("cannot read workbook part {}: {}", part,
                                           zip_error_text(zip_get_error(zip_))));
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    std::uint64_t claimed = 0;
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &stat) == 0 &&
        (stat.valid & ZIP_STAT_SIZE) != 0)
        claimed = stat.size;
    return std::make_unique<PartStream>(file, part, claimed);
}

std::expected<std::string, std::string> Archive::read(const std::string& part) const {
    auto stream = open_stream(part);
    if (!stream) return std::unexpected(stream.error());
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        auto n = (*stream)->read(buffer, sizeof buffer);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        if (bytes.size() + *n > max_whole_part_size)
            return std::unexpected(fmt::format("workbook part {} is too large", part));
        bytes.append(buffer, *n);
    }
    return bytes;
}

std::expected<pugi::xml_encoding, std::string> parse_xml(pugi::xml_document& doc,
                                                         std::string& buffer,
                                                         const std::string& part) {
    pugi::xml_parse_result result =
        doc.load_buffer_inplace(buffer.data(), buffer.size(), xml_options, pugi::encoding_auto);
    if (!result) {
        return std::unexpected(
            fmt::format("workbook part {} is not well-formed XML: {} at offset {}", part,
                        result.description(), result.offset));
    }
    return result.encoding;
}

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
        if (std::strcmp(n.attribute("TargetMode").value(), "External") == 0) continue;
        out.push_back({n.attribute("Id").value(), n.attribute("Type").value(),
                       resolve_target(source_part, n.attribute("Target").value())});
    }
    return out;
}

const Relationship* find_by_type(const std::vector<Relationship>& rels, std::string_view suffix) {
    for (const Relationship& r : rels) {
        if (r.type.ends_with(suffix)) return &r;
    }
    return nullptr;
}

}  // namespace vornex::xlsx
