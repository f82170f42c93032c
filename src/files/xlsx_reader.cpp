// The workbook: its structure (worksheets in order, the date system) read from the package, and
// the parts the sheets share (strings, styles); and the cells of a sheet's Range looked up. The
// parts themselves are read by xlsx_package.cpp, xlsx_styles.cpp, xlsx_sheet.cpp and
// xlsx_string_items.cpp.
#include "files/xlsx_reader.h"

#include <fmt/format.h>

#include <algorithm>

#include "files/xlsx_package.h"
#include "files/xlsx_sheet.h"
#include "files/xlsx_styles.h"

namespace vornex::xlsx {

struct Workbook::Impl {
    Archive archive;
    std::vector<std::string> names;
    std::vector<std::string> parts;   // worksheet part of each name
    std::string shared_strings_part;  // empty when there is none
    std::vector<NumberFormatKind> style_kinds;
    bool date1904 = false;
};

Workbook::Workbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

std::expected<Workbook, std::string> Workbook::open(const std::string& path) {
    auto archive = Archive::open(path);
    if (!archive) return std::unexpected(archive.error());
    auto impl = std::make_unique<Impl>(Impl{std::move(*archive)});
    const Archive& zip = impl->archive;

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

    // The shared strings are read with each sheet, for the strings its cells name.
    if (const Relationship* sst = find_by_type(*rels, "/sharedStrings"))
        impl->shared_strings_part = sst->target;
    if (const Relationship* styles = find_by_type(*rels, "/styles")) {
        auto kinds = read_style_kinds(zip, styles->target);
        if (!kinds) return std::unexpected(kinds.error());
        impl->style_kinds = std::move(*kinds);
    }
    return Workbook(std::move(impl));
}

const std::vector<std::string>& Workbook::worksheet_names() const { return impl_->names; }

bool Workbook::date1904() const { return impl_->date1904; }

std::expected<Range, std::string> Workbook::read_worksheet(std::size_t index) const {
    if (index >= impl_->parts.size())
        return std::unexpected(fmt::format("worksheet {} does not exist", index));
    return read_sheet(impl_->archive, impl_->parts[index], impl_->shared_strings_part,
                      impl_->style_kinds);
}

std::expected<std::optional<Range>, std::string> Workbook::read_first_worksheet() const {
    if (impl_->parts.empty()) return std::optional<Range>();
    auto range = read_worksheet(0);
    if (!range) return std::unexpected(range.error());
    return std::optional<Range>(std::move(*range));
}

// ---- Range -----------------------------------------------------------------------------------

namespace {

const Cell empty_cell{};

}  // namespace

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

}  // namespace vornex::xlsx
