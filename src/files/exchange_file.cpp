/*
 * Writes an estimate as the compact JSON of the exchange file and reads such a text back. Reading
 * passes over the text three times: a SAX pass through ExchangeShape counts values and lines to
 * fix a budget, the tree is parsed within that budget, and a version probe runs before the whole
 * record is read. Each field is read through the RecordShape tables and the read_*_field switches,
 * whose case numbers follow the order of the matching name array. Paths and raw bytes reach
 * read_exchange_file through gzip inflation under a size cap.
 */
#include "files/exchange_file.h"

#include <fmt/core.h>
#include <sys/stat.h>

#include <array>

#include "files/gzip.h"
#include "model/json_writer.h"
#include "platform/file_read.h"

namespace vornex {

namespace {

using Presence = RecordShape::Presence;
// Short names, so the presence tables below line up with their name arrays, one entry per field.
constexpr Presence req = Presence::required;
constexpr Presence def = Presence::defaulted;

constexpr std::array<std::string_view, 5> file_fields = {"version", "metadata", "columns_template",
                                                         "rows", "footer"};
constexpr std::array<Presence, 5> file_presence = {req, req, req, req, req};
// Each shape pairs a name array with a presence array of the same length, and its last argument
// equals the count of required fields: 5 here, and 3 for metadata, where customer alone is
// defaulted.
const RecordShape file_shape{"struct VrnxFile", file_fields, file_presence, 5};

constexpr std::array<std::string_view, 4> metadata_fields = {"object_name", "created_at",
                                                             "updated_at", "customer"};
constexpr std::array<Presence, 4> metadata_presence = {req, req, req, def};
const RecordShape metadata_shape{"struct VrnxMetadata", metadata_fields, metadata_presence, 3};

constexpr std::array<std::string_view, 3> column_fields = {"id", "title", "kind"};
constexpr std::array<Presence, 3> column_presence = {req, req, req};
const RecordShape column_shape{"struct ColumnDef", column_fields, column_presence, 3};

constexpr std::array<std::string_view, 1> probe_fields = {"version"};
constexpr std::array<Presence, 1> probe_presence = {req};
const RecordShape probe_shape{"struct VersionProbe", probe_fields, probe_presence, 1};

struct VersionProbe {
    std::uint32_t version = 0;
};

// Moves a value that was read into its field, or passes the read error on and leaves the field as
// it was; every read_*_field case returns through it.
template <class T>
std::expected<void, ReadError> assign(T& field, std::expected<T, ReadError> value) {
    if (!value) return std::unexpected(std::move(value.error()));
    field = std::move(*value);
    return {};
}

std::expected<void, ReadError> read_metadata_field(VrnxMetadata& m, std::size_t field,
                                                   const JsonNode& v, const JsonSource& s) {
    // Each case number is the field's position in metadata_fields; the default takes customer, the
    // one defaulted field, through json_optional.
    switch (field) {
        case 0:
            return assign(m.object_name, json_string(v, s));
        case 1:
            return assign(m.created_at, json_string(v, s));
        case 2:
            return assign(m.updated_at, json_string(v, s));
        default:
            return assign(m.customer, json_optional(v, s, json_string));
    }
}

std::expected<void, ReadError> read_column_field(ColumnDef& c, std::size_t field, const JsonNode& v,
                                                 const JsonSource& s) {
    switch (field) {
        case 0:
            return assign(c.id, json_string(v, s));
        case 1:
            return assign(c.title, json_string(v, s));
        default:
            return assign(c.kind, json_string(v, s));
    }
}

std::expected<void, ReadError> read_file_field(VrnxFile& f, std::size_t field, const JsonNode& v,
                                               const JsonSource& s) {
    // Cases follow file_fields: index 3 is rows and the default is footer.
    switch (field) {
        case 0:
            return assign(f.version, json_u32(v, s));
        case 1:
            return assign(f.metadata, read_vrnx_metadata(v, s));
        case 2:
            return assign(f.columns_template, read_list<ColumnDef>(v, s, read_column_def));
        case 3:
            return assign(f.rows, read_lines_node(v, s));
        default:
            return assign(f.footer, read_footer_node(v, s));
    }
}

// The probe shape has a single field, so the index can only be 0 and is not used.
std::expected<void, ReadError> read_probe_field(VersionProbe& p, std::size_t, const JsonNode& v,
                                                const JsonSource& s) {
    return assign(p.version, json_u32(v, s));
}

// Counts a text's values and its lines (the elements of the root's `rows`, by key or as the
// fourth element of a root array) without keeping anything; stops once either is past what a
// file may hold.
struct ExchangeShape : JsonValueEvents {
    std::size_t depth = 0;
    std::size_t values = 0;
    std::size_t rows = 0;
    bool root_array = false;
    std::size_t root_elements = 0;  // of a root array
    bool rows_key = false;          // the last key of the root object was "rows"
    bool in_rows = false;
    bool too_many_rows = false;
    bool too_many_values = false;

    // A value at depth 2 while in_rows is one line. Returning false stops the SAX parse at once,
    // so an oversized text is never walked to its end. Every value counts toward the cap of 4096 +
    // 24 × 50,000 = 1,204,096.
    bool value() override {
        if (depth == 2 && in_rows && ++rows > exchange_max_rows) {
            too_many_rows = true;
            return false;
        }
        if (depth == 1 && root_array) ++root_elements;
        if (++values > exchange_base_values + exchange_values_per_row * exchange_max_rows) {
            too_many_values = true;
            return false;
        }
        return true;
    }
    bool opened(bool array) override {
        if (depth == 0) root_array = array;
        // For a root array, the array opened as the fourth element (root_elements already counts
        // it) stands where rows stands in file_fields. For a root object, it is the array under
        // the last root key, when that key was "rows".
        if (depth == 1 && array && (root_array ? root_elements == 4 : rows_key)) in_rows = true;
        ++depth;
        return true;
    }
    bool closed(bool) override {
        // Closing any member of the root brings depth back to 1, which ends the rows array if it
        // was open.
        if (--depth == 1) in_rows = false;
        return true;
    }
    bool key(string_t& name) override {
        // Only root keys count, so a "rows" key inside a line or the footer opens no rows array.
        if (depth == 1) rows_key = name == "rows";
        return true;
    }
};

// How many values the tree of `text` may hold: refused past what its lines need, or when it
// holds more lines than an estimate does. A text that is not JSON is left to the reader, whose
// error says where.
std::expected<std::size_t, std::string> exchange_value_budget(std::string_view text) {
    ExchangeShape shape;
    // sax_parse returns false both for text that is not JSON and when a handler stops it, which is
    // why the flags are checked before parsed.
    const bool parsed = nlohmann::json::sax_parse(text, &shape);
    if (shape.too_many_rows)
        return std::unexpected(fmt::format(
            "в файле больше {} строк сметы: столько программа не открывает", exchange_max_rows));
    // The budget follows the lines counted: 10 lines give 4096 + 24 × 10 = 4336 values.
    const std::size_t budget = exchange_base_values + exchange_values_per_row * shape.rows;
    if (shape.too_many_values || (parsed && shape.values > budget))
        return std::unexpected(
            std::string("в файле больше данных, чем нужно его строкам: это не файл сметы"));
    // Text that is not JSON gets the largest budget, so parse_json_text reports the syntax error
    // itself.
    return parsed ? budget : exchange_base_values + exchange_values_per_row * exchange_max_rows;
}

}  // namespace

const std::vector<ColumnDef>& exchange_columns() {
    // Built once, on the first call, and kept; each written file lists the columns in this order.
    static const std::vector<ColumnDef> columns = {
        {"num", "№", "number"},
        {"name", "Наименование", "text"},
        {"unit", "Ед.изм.", "text"},
        {"quantity", "Объем", "number"},
        {"unit_price", "Стоимость", "currency"},
        {"total", "Сумма", "formula"},
    };
    return columns;
}

std::string write_exchange_json(const EstimateData& estimate) {
    std::string out;
    // Only a capacity guess of 512 bytes plus 320 per line; the string still grows past it when
    // needed.
    out.reserve(512 + estimate.lines.size() * 320);
    out += "{\"version\":";
    out += std::to_string(exchange_format_version);
    out += ",\"metadata\":";
    // customer is always written empty, whatever the estimate holds.
    JsonObjectWriter(out)
        .field("object_name", estimate.estimate.object_name)
        .field("created_at", estimate.estimate.created_at)
        .field("updated_at", estimate.estimate.updated_at)
        .field("customer", std::optional<std::string>());
    out += ",\"columns_template\":[";
    bool first = true;
    for (const ColumnDef& column : exchange_columns()) {
        if (!first) out += ',';
        first = false;
        JsonObjectWriter(out)
            .field("id", column.id)
            .field("title", column.title)
            .field("kind", column.kind);
    }
    out += "],";
    write_lines_json(out, "rows", estimate.lines);
    out += ',';
    write_footer_json(out, estimate.footer);
    out += '}';
    return out;
}

std::string encode_exchange_file(const EstimateData& estimate) {
    return gzip_compress(write_exchange_json(estimate));
}

std::expected<VrnxMetadata, std::string> read_vrnx_metadata(const JsonNode& node,
                                                            const JsonSource& source) {
    return read_record<VrnxMetadata>(node, source, metadata_shape, VrnxMetadata{},
                                     read_metadata_field);
}

std::expected<ColumnDef, std::string> read_column_def(const JsonNode& node,
                                                      const JsonSource& source) {
    return read_record<ColumnDef>(node, source, column_shape, ColumnDef{}, read_column_field);
}

std::expected<VrnxFile, std::string> read_exchange_file(std::string_view text) {
    // Counting first lets an oversized text be refused before any tree exists; the budget then
    // bounds parse_json_text.
    auto budget = exchange_value_budget(text);
    if (!budget) return std::unexpected(budget.error());
    auto root = parse_json_text(text, *budget);
    if (!root) return std::unexpected(root.error());
    const JsonSource source{text, true};
    // The version is read alone first, so a file from a newer format is refused with the update
    // message before its other fields are read strictly.
    auto probe =
        read_record<VersionProbe>(*root, source, probe_shape, VersionProbe{}, read_probe_field);
    if (!probe) return std::unexpected(probe.error());
    if (probe->version > exchange_format_version)
        return std::unexpected(
            fmt::format("Файл сохранён более новой версией Vornex (формат v{}, эта версия "
                        "приложения поддерживает до v{}). Обновите Vornex.",
                        probe->version, exchange_format_version));
    return read_record<VrnxFile>(*root, source, file_shape, VrnxFile{}, read_file_field);
}

std::expected<VrnxFile, std::string> decode_exchange_file(std::string_view bytes) {
    auto text = gzip_decompress(bytes, exchange_max_text_size);
    if (!text) return std::unexpected(text.error());
    return read_exchange_file(*text);
}

std::expected<VrnxFile, std::string> read_exchange_path(const std::filesystem::path& path) {
    // A deflate stream is never much longer than its text, so a file well past the limit could
    // only inflate past it too: it is refused unread.
    struct stat info {};
    // With the 256 MiB limit the cap is 268,435,456 + 4,194,304 + 1024 = 272,630,784 bytes. When
    // stat fails or the path is not a regular file, read_file_bytes is left to report it.
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_size) >
            exchange_max_text_size + exchange_max_text_size / 64 + 1024)
        return std::unexpected(inflated_too_large_error(exchange_max_text_size));
    auto bytes = read_file_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    return decode_exchange_file(*bytes);
}

std::vector<EstimateLine> renumber_imported_rows(std::vector<EstimateLine> rows,
                                                 std::int64_t estimate_id) {
    // The id is cleared and sort_order set to the position in the file (0, 1, 2, …), so the rows
    // keep the file's order under the new estimate.
    for (std::size_t k = 0; k < rows.size(); ++k) {
        rows[k].id.reset();
        rows[k].estimate_id = estimate_id;
        rows[k].sort_order = static_cast<std::int32_t>(k);
    }
    return rows;
}

}  // namespace vornex
