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

// What open gathers and the worksheets are later read from. `names` and `parts` run in parallel,
// one entry per worksheet at the same index. The archive stays open for as long as the Workbook
// lives, since each read_worksheet streams its part from it.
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

namespace {

// A sheet element as written: its name and the id of the relationship that leads to its part,
// before that id is resolved.
struct SheetEntry {
    std::string name;
    std::string id;  // of its relationship
};

// workbook.xml: the date system and the sheets in workbook order, read as a stream.
class WorkbookHandler : public XmlHandler {
  public:
    explicit WorkbookHandler(std::string label) : label_(std::move(label)) {}

    // `depth_` counts the open elements: the root is depth 1. Only the first workbookPr and the
    // first sheets element directly under a workbook root count, and a sheet is taken only at
    // depth 3 inside that sheets element. The cap is checked before the push, so the 10,001st
    // sheet sets the error and returns false.
    bool start(std::string_view name, std::span<const XmlAttribute> attributes) override {
        ++depth_;
        const std::string_view local = local_name(name);
        if (depth_ == 1) {
            root_ = local == "workbook";
        } else if (depth_ == 2 && root_) {
            if (local == "workbookPr" && !seen_properties_) {
                seen_properties_ = true;
                date1904_ = is_true_attribute(attribute_named(attributes, "date1904"));
            } else if (local == "sheets" && !seen_sheets_) {
                seen_sheets_ = in_sheets_ = true;
            }
        } else if (depth_ == 3 && in_sheets_ && local == "sheet") {
            if (sheets_.size() == max_workbook_sheets) {
                error_ = fmt::format("workbook part {} lists more than {} sheets", label_,
                                     max_workbook_sheets);
                return false;
            }
            // The sheet's name is matched by its exact attribute name, but its id by local name,
            // so "r:id" is found under any namespace prefix.
            sheets_.push_back({std::string(attribute_value(attributes, "name")),
                               std::string(attribute_named(attributes, "id"))});
        }
        return true;
    }
    bool end() override {
        // Closing any child of the root ends the sheets list. Only the first sheets element ever
        // sets `in_sheets_`, so a second one adds nothing.
        if (depth_ == 2) in_sheets_ = false;
        --depth_;
        return true;
    }
    bool text(std::string_view) override { return true; }
    std::string error() const override { return error_; }

    bool has_root() const { return root_; }
    bool date1904() const { return date1904_; }
    std::vector<SheetEntry>& sheets() { return sheets_; }

  private:
    std::string label_;
    std::size_t depth_ = 0;
    bool root_ = false;
    bool seen_properties_ = false;
    bool seen_sheets_ = false;
    bool in_sheets_ = false;
    bool date1904_ = false;
    std::vector<SheetEntry> sheets_;
    std::string error_;
};

}  // namespace

std::expected<Workbook, std::string> Workbook::open(const std::string& path) {
    auto archive = Archive::open(path);
    if (!archive) return std::unexpected(archive.error());
    // The Impl is built first, so every later step reads through the archive it owns. `zip` stays
    // valid when the unique_ptr is moved into the Workbook, because the Impl itself never moves.
    auto impl = std::make_unique<Impl>(Impl{std::move(*archive)});
    const Archive& zip = impl->archive;

    // This default is used when the package has no relationships part or none of type
    // officeDocument. A relationships part that exists but cannot be read fails the open.
    std::string workbook_part = "xl/workbook.xml";
    if (zip.has("_rels/.rels")) {
        auto package_rels = read_relationships(zip, "");
        if (!package_rels) return std::unexpected(package_rels.error());
        if (const Relationship* office = package_rels->find_by_type("/officeDocument"))
            workbook_part = office->target;
    }

    const std::string label = part_label(workbook_part);
    WorkbookHandler workbook(label);
    if (auto read = read_small_part(zip, workbook_part, workbook); !read)
        return std::unexpected(read.error());
    // A part that parses but whose first element is not workbook is refused rather than taken as a
    // workbook with no sheets.
    if (!workbook.has_root())
        return std::unexpected(fmt::format("workbook part {} has no workbook element", label));
    impl->date1904 = workbook.date1904();

    auto rels = read_relationships(zip, workbook_part);
    if (!rels) return std::unexpected(rels.error());
    // A sheet whose id has no relationship fails the whole open. Sheets of other types are
    // skipped, so indices into `names` and `parts` count worksheets only.
    for (SheetEntry& sheet : workbook.sheets()) {
        const Relationship* rel = rels->find(sheet.id);
        if (rel == nullptr) {
            return std::unexpected(
                fmt::format("workbook part {}: sheet \"{}\" has no relationship \"{}\"", label,
                            error_excerpt(sheet.name), error_excerpt(sheet.id)));
        }
        if (!rel->type.ends_with("/worksheet")) continue;  // chart and dialog sheets
        impl->names.push_back(std::move(sheet.name));
        impl->parts.push_back(rel->target);
    }

    // The shared strings are read with each sheet, for the strings its cells name.
    if (const Relationship* sst = rels->find_by_type("/sharedStrings"))
        impl->shared_strings_part = sst->target;
    if (const Relationship* styles = rels->find_by_type("/styles")) {
        auto kinds = read_style_kinds(zip, styles->target);
        if (!kinds) return std::unexpected(kinds.error());
        impl->style_kinds = std::move(*kinds);
    }
    return Workbook(std::move(impl));
}

const std::vector<std::string>& Workbook::worksheet_names() const { return impl_->names; }

bool Workbook::date1904() const { return impl_->date1904; }

// `index` counts worksheets only, in the order of worksheet_names.
std::expected<Range, std::string> Workbook::read_worksheet(std::size_t index) const {
    if (index >= impl_->parts.size())
        return std::unexpected(fmt::format("worksheet {} does not exist", index));
    return read_sheet(impl_->archive, impl_->parts[index], impl_->shared_strings_part,
                      impl_->style_kinds);
}

std::expected<std::optional<Range>, std::string> Workbook::read_first_worksheet() const {
    // A workbook with no worksheet yields an empty optional, not an error.
    if (impl_->parts.empty()) return std::optional<Range>();
    auto range = read_worksheet(0);
    if (!range) return std::unexpected(range.error());
    return std::optional<Range>(std::move(*range));
}

// ---- Range -----------------------------------------------------------------------------------

namespace {

// The cell returned for every position the sheet leaves empty. Because it lives for the whole
// program, the references Row::operator[] hands out stay valid.
const Cell empty_cell{};

}  // namespace

// One offset, so `row_start_` holds height_ + 1 entries even in an empty Range.
Range::Range() : row_start_{0} {}

const Cell& Row::operator[](std::size_t column) const {
    // Fast path for a row stored densely from column 0: with columns {0,1,2}, column 2 sits at
    // index 2 and is found without a search. Otherwise a binary search runs over the ascending,
    // distinct columns. A column the row does not hold yields the empty cell.
    if (column < count_ && columns_[column] == column) return cells_[column];
    const std::uint32_t* end = columns_ + count_;
    const std::uint32_t* it = std::lower_bound(columns_, end, static_cast<std::uint32_t>(column));
    if (it != end && *it == column) return cells_[it - columns_];
    return empty_cell;
}

Row Range::row(std::size_t index) const {
    // A row past the rectangle comes back with no cells but the full width, so every position
    // yields the empty cell. Otherwise the row's cells lie between two consecutive offsets: with
    // row_start_ {0,3,3,5}, row 1 holds none and row 2 holds cells 3 and 4.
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
