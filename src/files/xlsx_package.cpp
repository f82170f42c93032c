/*
 * Opens an XLSX workbook read-only as a zip archive, indexes its entries by a name that ignores
 * case and slash direction, and hands out streams over single parts that count their bytes against
 * a limit. A part's relationships sit next to it under "_rels". They are parsed by an XML handler,
 * and their internal targets are resolved to part names, so a caller can step from one part to the
 * parts it names. Failures come back as text, using the system's own message where the archive
 * library reports an operating-system error.
 */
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
        // Only ASCII bytes change, so multi-byte UTF-8 sequences (bytes of 0x80 and up) pass
        // through untouched.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string folder_of(std::string_view part) {
    std::size_t slash = part.rfind('/');
    // Keeps the trailing slash, so "xl/workbook.xml" gives "xl/", and a name with no slash gives
    // "", the package root.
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
        // Empty segments come from doubled or trailing slashes and are dropped.
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            // A ".." above the root is dropped instead of failing, so "../../x" from folder "xl/"
            // joins to "xl/../../x", which resolves to "x".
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
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and the root part "a.xml" gives
    // "_rels/a.xml.rels".
    return fmt::format("{}_rels/{}.rels", folder_of(part), name);
}

std::string zip_error_text(zip_error_t* error) {
    // The system text is used only when the library classes the error as a system one with a
    // nonzero errno; otherwise the library's own string is used.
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
    // On failure the library's error code is left in code, which the branches below turn into
    // text.
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (zip != nullptr) return Archive(zip);
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text;
    // The path passed stat above, so this can only be a file that went away in between, and it
    // reads like any other missing file.
    if (code == ZIP_ER_NOENT) {
        text = os_error_text(ENOENT);
    } else if (code == ZIP_ER_OPEN || code == ZIP_ER_READ) {
        text = zip_error_text(&error);
        // The prefix is added only when the text does not already contain "os error".
        if (text.find("os error") == std::string::npos) text = "cannot open workbook: " + text;
    } else {
        // Every other code, for example a file that is not a zip at all, reads as an invalid
        // workbook.
        text = fmt::format("not a valid XLSX workbook: {}", zip_error_strerror(&error));
    }
    zip_error_fini(&error);
    return std::unexpected(text);
}

Archive::Archive(zip_t* zip) : zip_(zip) {
    zip_int64_t count = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0);
        // A null name is skipped, and try_emplace keeps the first of two names that normalise
        // alike, so "XL/A.xml" hides a later "xl/a.xml" from locate.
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
        return std::unexpected(fmt::format("cannot read workbook part {}: {}", part_label(part_),
                                           zip_error_text(zip_file_get_error(file_))));
    }
    // The total runs over every read of this stream, and the check comes after the bytes are
    // copied. So a part fails as soon as its running total passes limit, whatever size the archive
    // claimed.
    total_ += static_cast<std::uint64_t>(n);
    if (total_ > limit_)
        return std::unexpected(fmt::format("workbook part {} is too large", part_label(part_)));
    return static_cast<std::size_t>(n);
}

std::expected<std::unique_ptr<PartStream>, std::string> Archive::open_stream(
    const std::string& part, std::uint64_t limit) const {
    zip_int64_t index = locate(part);
    if (index < 0)
        return std::unexpected(fmt::format("workbook part missing: {}", part_label(part)));
    zip_file_t* file = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) {
        return std::unexpected(fmt::format("cannot read workbook part {}: {}", part_label(part),
                                           zip_error_text(zip_get_error(zip_))));
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    // Stays 0 when the stat fails or reports no size.
    std::uint64_t claimed = 0;
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &stat) == 0 &&
        (stat.valid & ZIP_STAT_SIZE) != 0)
        claimed = stat.size;
    return std::make_unique<PartStream>(file, part, claimed, limit);
}

std::expected<void, std::string> read_small_part(const Archive& archive, const std::string& part,
                                                 XmlHandler& handler) {
    auto stream = archive.open_stream(part, max_small_part_size);
    if (!stream) return std::unexpected(stream.error());
    return read_xml_stream(**stream, handler, part_label(part));
}

void Relationships::add(Relationship relationship) {
    // With a duplicate Id, find returns the first one, while list_ keeps all of them in document
    // order for find_by_type.
    by_id_.try_emplace(relationship.id, list_.size());
    list_.push_back(std::move(relationship));
}

const Relationship* Relationships::find(std::string_view id) const {
    auto it = by_id_.find(std::string(id));
    return it == by_id_.end() ? nullptr : &list_[it->second];
}

const Relationship* Relationships::find_by_type(std::string_view suffix) const {
    // Returns the first match in document order.
    for (const Relationship& r : list_) {
        if (r.type.ends_with(suffix)) return &r;
    }
    return nullptr;
}

namespace {

// <Relationships><Relationship Id Type Target [TargetMode]/>...</Relationships>
class RelationshipsHandler : public XmlHandler {
  public:
    RelationshipsHandler(const std::string& source_part, std::string label)
        : source_part_(source_part), label_(std::move(label)) {}

    bool start(std::string_view name, std::span<const XmlAttribute> attributes) override {
        ++depth_;
        if (depth_ == 1) root_ = local_name(name) == "Relationships";
        // Only depth-2 Relationship elements directly under a Relationships root are taken. Deeper
        // or foreign elements are ignored, but end still keeps depth_ in step.
        if (depth_ != 2 || !root_ || local_name(name) != "Relationship") return true;
        // External targets are never resolved, because they name no part of the package.
        if (attribute_value(attributes, "TargetMode") == "External") return true;
        if (rels_.size() == max_relationships) {
            error_ = fmt::format("workbook part {} lists more than {} relationships", label_,
                                 max_relationships);
            // Returning false stops the parse, and error_ carries the reason.
            return false;
        }
        rels_.add({std::string(attribute_value(attributes, "Id")),
                   std::string(attribute_value(attributes, "Type")),
                   resolve_target(source_part_, attribute_value(attributes, "Target"))});
        return true;
    }
    bool end() override {
        --depth_;
        return true;
    }
    bool text(std::string_view) override { return true; }
    std::string error() const override { return error_; }

    Relationships take() { return std::move(rels_); }

  private:
    // A reference, so the source part must outlive the handler; in read_relationships it is the
    // caller's argument, which does.
    const std::string& source_part_;
    std::string label_;
    std::size_t depth_ = 0;
    bool root_ = false;
    Relationships rels_;
    std::string error_;
};

}  // namespace

std::expected<Relationships, std::string> read_relationships(const Archive& archive,
                                                             const std::string& source_part) {
    std::string rels_part = relationships_part_of(source_part);
    // The label names the .rels part in any read or limit error.
    RelationshipsHandler handler(source_part, part_label(rels_part));
    if (auto read = read_small_part(archive, rels_part, handler); !read)
        return std::unexpected(read.error());
    return handler.take();
}

}  // namespace vornex::xlsx
