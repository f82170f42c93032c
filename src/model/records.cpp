/*
 * Reads the estimate and catalogue records from JSON and writes them back as compact JSON, with
 * each record's keys and their order taken from its field table. read_json_as picks a reader by
 * type at compile time: scalars go to the json_ readers, optionals and vectors recurse on their
 * element type, and any other type is read as a record. For a record, read_record calls read_field
 * once per field index, and read_field reads that member's type through read_json_as again.
 * write_json_as mirrors this for output. The exported functions are wrappers: value readers use an
 * empty JsonSource, text readers parse first, and reply functions pass errors through.
 */
#include "model/records.h"

#include <type_traits>

#include "model/json_writer.h"
#include "model/record_fields.h"

namespace vornex {

namespace {

// These traits are true only for std::optional and for std::vector with its default allocator.
// Both choose a branch in read_json_as, and is_vector also chooses one in write_json_as.
template <class>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;
template <class>
inline constexpr bool is_vector = false;
template <class T>
inline constexpr bool is_vector<std::vector<T>> = true;

// Declared ahead because read_json_as and read_record_node call each other. A field that is itself
// a record, or a list of records, is read through read_json_as and back into read_record_node.
template <class Record>
std::expected<Record, ReadError> read_record_node(const JsonNode& node, const JsonSource& source);

// A value of type T from a node: the field reader for its type, a record by its table, or a list.
template <class T>
std::expected<T, ReadError> read_json_as(const JsonNode& node, const JsonSource& source) {
    // Each check is an exact type match, so a field of any other integer or floating type falls
    // through to the final branch and is read as a record.
    if constexpr (std::is_same_v<T, std::int64_t>)
        return json_i64(node, source);
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return json_i32(node, source);
    else if constexpr (std::is_same_v<T, double>)
        return json_f64(node, source);
    else if constexpr (std::is_same_v<T, bool>)
        return json_bool(node, source);
    else if constexpr (std::is_same_v<T, std::string>)
        return json_string(node, source);
    else if constexpr (is_optional<T>)
        return json_optional(node, source, read_json_as<typename T::value_type>);
    else if constexpr (is_vector<T>)
        return read_list<typename T::value_type>(node, source,
                                                 read_json_as<typename T::value_type>);
    else
        return read_record_node<T>(node, source);
}

// Reads one field of a record being built, chosen by its index in the record's table.
// read_record_node hands this function to read_record as the per-field callback.
template <class Record>
std::expected<void, ReadError> read_field(Record& record, std::size_t index, const JsonNode& node,
                                          const JsonSource& source) {
    // A default-constructed expected<void> holds success, so the result reports an error only if
    // the lambda sets one.
    std::expected<void, ReadError> result;
    visit_field<Record>(index, [&](const auto& field) {
        using T = typename std::remove_cvref_t<decltype(field)>::value_type;
        // The member's own type chooses the reader. On failure the member keeps its previous value
        // and the read's error is moved into the result.
        auto value = read_json_as<T>(node, source);
        if (value)
            record.*field.member = std::move(*value);
        else
            result = std::unexpected(std::move(value.error()));
    });
    return result;
}

template <class Record>
std::expected<Record, ReadError> read_record_node(const JsonNode& node, const JsonSource& source) {
    // The record starts as Record{}, so the member defaults in records.h are the starting values
    // that read_field then overwrites field by field.
    return read_record<Record>(node, source, record_shape<Record>(), Record{}, read_field<Record>);
}

template <class T>
std::expected<T, std::string> read_from_value(const nlohmann::json& value) {
    return read_json_as<T>(json_node_from_value(value), JsonSource{});
}

template <class T>
std::expected<T, std::string> read_from_text(std::string_view text) {
    auto node = parse_json_text(text);
    // A parse error is returned unchanged, and no record reading is attempted.
    if (!node) return std::unexpected(node.error());
    return read_json_as<T>(*node, JsonSource{text, true});
}

// A record as a JSON object, fields in table order; nested records and lists the same way.
template <class T>
void write_json_as(std::string& out, const T& value);

// object.key(name) gives the string that the field's value is appended to. Fields therefore come
// out under their table names in table order, and nested records and lists go through
// write_json_as.
template <TabledRecord Record>
void write_record_json(std::string& out, const Record& record) {
    JsonObjectWriter object(out);
    for_each_field<Record>(
        [&](const auto& field) { write_json_as(object.key(field.name), record.*field.member); });
}

template <class T>
void write_json_as(std::string& out, const T& value) {
    // Anything that is neither a tabled record nor a vector, optionals and scalars included, is
    // left to json_write_value.
    if constexpr (TabledRecord<T>)
        write_record_json(out, value);
    else if constexpr (is_vector<T>)
        json_write_array(out, value,
                         [](std::string& o, const auto& item) { write_json_as(o, item); });
    else
        json_write_value(out, value);
}

// A command's reply: the JSON text `write` makes of the result, or the result's error.
template <class T, class Write>
std::expected<std::string, std::string> reply_json(const std::expected<T, std::string>& result,
                                                   Write write) {
    // write runs only on success and writes into an empty string, so the reply is exactly the text
    // it produces.
    if (!result) return std::unexpected(result.error());
    std::string out;
    write(out, *result);
    return out;
}

}  // namespace

// ---- readers ----

std::expected<Estimate, std::string> read_estimate_node(const JsonNode& node,
                                                        const JsonSource& source) {
    return read_record_node<Estimate>(node, source);
}

std::expected<EstimateLine, std::string> read_line_node(const JsonNode& node,
                                                        const JsonSource& source) {
    return read_record_node<EstimateLine>(node, source);
}

std::expected<std::vector<EstimateLine>, std::string> read_lines_node(const JsonNode& node,
                                                                      const JsonSource& source) {
    return read_json_as<std::vector<EstimateLine>>(node, source);
}

std::expected<EstimateFooter, std::string> read_footer_node(const JsonNode& node,
                                                            const JsonSource& source) {
    return read_record_node<EstimateFooter>(node, source);
}

std::expected<SaveEstimatePayload, std::string> read_save_payload_node(const JsonNode& node,
                                                                       const JsonSource& source) {
    return read_record_node<SaveEstimatePayload>(node, source);
}

std::expected<CatalogItem, std::string> read_catalog_item_node(const JsonNode& node,
                                                               const JsonSource& source) {
    return read_record_node<CatalogItem>(node, source);
}

std::expected<FooterExtraRow, std::string> read_footer_extra_node(const JsonNode& node,
                                                                  const JsonSource& source) {
    return read_record_node<FooterExtraRow>(node, source);
}

std::optional<std::size_t> catalog_item_field_index(std::string_view key) {
    return record_shape<CatalogItem>().field_index(key);
}

std::expected<Estimate, std::string> read_estimate_value(const nlohmann::json& value) {
    return read_from_value<Estimate>(value);
}

std::expected<std::vector<EstimateLine>, std::string> read_line_value(const nlohmann::json& value) {
    return read_from_value<std::vector<EstimateLine>>(value);
}

std::expected<EstimateFooter, std::string> read_footer_value(const nlohmann::json& value) {
    return read_from_value<EstimateFooter>(value);
}

std::expected<SaveEstimatePayload, std::string> read_save_payload(const nlohmann::json& value) {
    return read_from_value<SaveEstimatePayload>(value);
}

std::expected<CatalogItem, std::string> read_catalog_item_value(const nlohmann::json& value) {
    return read_from_value<CatalogItem>(value);
}

std::expected<std::vector<EstimateLine>, std::string> read_line_json(std::string_view text) {
    return read_from_text<std::vector<EstimateLine>>(text);
}

std::expected<EstimateFooter, std::string> read_footer_json(std::string_view text) {
    return read_from_text<EstimateFooter>(text);
}

std::expected<std::vector<FooterExtraRow>, std::string> read_footer_extras_json(
    std::string_view text) {
    return read_from_text<std::vector<FooterExtraRow>>(text);
}

// ---- writers ----

void write_estimate_json(std::string& out, const Estimate& estimate) {
    write_record_json(out, estimate);
}

void write_line_object_json(std::string& out, const EstimateLine& line) {
    write_record_json(out, line);
}

void write_footer_object_json(std::string& out, const EstimateFooter& footer) {
    write_record_json(out, footer);
}

void write_catalog_item_json(std::string& out, const CatalogItem& item) {
    write_record_json(out, item);
}

void write_estimate_summary_json(std::string& out, const EstimateSummary& summary) {
    write_record_json(out, summary);
}

// Writes only the key, the colon and the array, with no braces and no leading comma. The caller
// must place it inside an object it is already writing and handle the separators.
void write_lines_json(std::string& out, std::string_view key, std::span<const EstimateLine> lines) {
    json_write_string(out, key);
    out += ':';
    json_write_array(out, lines, write_line_object_json);
}

void write_footer_json(std::string& out, const EstimateFooter& footer) {
    out += "\"footer\":";
    write_footer_object_json(out, footer);
}

void write_estimate_data_json(std::string& out, const EstimateData& data) {
    write_record_json(out, data);
}

std::expected<std::string, std::string> reply_estimate_data(
    const std::expected<EstimateData, std::string>& result) {
    return reply_json(result, write_estimate_data_json);
}

// Writes the line field names once under `fields`, then each line as a bare array of values, so
// the key names are not repeated for every line.
void write_estimate_rows_json(std::string& out, const EstimateData& data) {
    JsonObjectWriter object(out);
    write_json_as(object.key("estimate"), data.estimate);
    write_json_as(object.key("footer"), data.footer);
    {
        // The inner block ends the fields writer's lifetime before `rows` is keyed on the same
        // object.
        JsonArrayWriter fields(object.key("fields"));
        for_each_field<EstimateLine>(
            [&](const auto& field) { json_write_string(fields.item(), field.name); });
    }
    json_write_array(object.key("rows"), data.lines, [](std::string& o, const EstimateLine& line) {
        JsonArrayWriter values(o);
        // Values come in the same for_each_field order as the names in `fields`, so the k-th value
        // of a row belongs to the k-th name.
        for_each_field<EstimateLine>(
            [&](const auto& field) { write_json_as(values.item(), line.*field.member); });
    });
}

std::expected<std::string, std::string> reply_estimate_rows(
    const std::expected<EstimateData, std::string>& result) {
    return reply_json(result, write_estimate_rows_json);
}

std::expected<std::string, std::string> reply_estimate_summaries(
    const std::expected<std::vector<EstimateSummary>, std::string>& result) {
    // The summaries reply is a bare JSON array of summary objects, not wrapped in an object.
    return reply_json(result, [](std::string& out, const std::vector<EstimateSummary>& summaries) {
        json_write_array(out, summaries, write_estimate_summary_json);
    });
}

}  // namespace vornex
