// Strict reading of records from JSON, shared by every record reader.
//
// Record readers work on a JsonNode tree. A tree comes either from a value the host has already
// parsed (command arguments; objects then hold each key once) or from JSON text read by
// parse_json_text, which keeps every member in text order, duplicates included, and remembers
// where each value sits so that errors can name a line and column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornex {

struct JsonMember;

struct JsonNode {
    enum class Kind { null, boolean, integer, unsigned_integer, floating, string, array, object };

    Kind kind = Kind::null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0;
    double floating = 0;
    std::string text;
    std::vector<JsonNode> items;  // arrays
    // Objects, in order. A member type of our own, declared ahead: a std::pair of a type not yet
    // complete is refused by some standard libraries.
    std::vector<JsonMember> members;
    std::vector<std::size_t> key_offsets;  // objects: where each key ends
    std::size_t offset = 0;  // bytes consumed when the value was read (its start for containers)
    std::size_t end_offset = 0;  // bytes consumed when a container closed
};

struct JsonMember {
    std::string key;
    JsonNode value;
};

// Where the tree came from: JSON text (errors carry a position) or a parsed value (they don't).
struct JsonSource {
    std::string_view text;  // empty for parsed values
    bool from_text = false;

    // " at line L column C" for text sources, "" otherwise.
    std::string position(std::size_t offset) const;
    std::string error(std::string message, std::size_t offset) const {
        return message + position(offset);
    }
};

// Builds a tree from a value the host parsed.
JsonNode json_node_from_value(const nlohmann::json& value);

// Reads one JSON value from text; white space around it is allowed, anything else after it fails.
// A text of more than `max_values` values (each member, element and container counts) is refused
// before its tree outgrows the memory: a tree takes far more room than its text.
std::expected<JsonNode, std::string> parse_json_text(std::string_view text,
                                                     std::size_t max_values = SIZE_MAX);

// How deeply containers may nest in any JSON read here: records, stored texts and service answers
// nest a few levels at most, and a deeper value would exhaust the stack when copied or written.
inline constexpr std::size_t json_depth_limit = 128;

// A JSON event handler that accepts every value and refuses on a syntax error; checks over a
// text's shape override what they look at.
struct JsonEventCheck : nlohmann::json_sax<nlohmann::json> {
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }
};

// A JSON event check that sees each value begin (a scalar, or a container as it opens) and each
// container open and close, for checks that count values or follow the nesting; any of them may
// refuse, which stops the parse.
struct JsonValueEvents : JsonEventCheck {
    // A value begins at the current depth.
    virtual bool value() { return true; }
    // After value(), for a container.
    virtual bool opened(bool /*array*/) { return true; }
    virtual bool closed(bool /*array*/) { return true; }

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool start_object(std::size_t) override { return value() && opened(false); }
    bool end_object() override { return closed(false); }
    bool start_array(std::size_t) override { return value() && opened(true); }
    bool end_array() override { return closed(true); }
};

// One JSON value read from text (white space around it allowed), or nothing when the text is not
// one JSON value, nests more than `depth_limit` containers deep or holds more than `max_values`
// values (each member, element and container counts): the parsed value takes many times the
// room of its text.
std::optional<nlohmann::json> parse_json_limited(std::string_view text,
                                                 std::size_t depth_limit = json_depth_limit,
                                                 std::size_t max_values = SIZE_MAX);

// How containers are named in errors: records read from JSON call them "sequence" and "map",
// command arguments "array" and "object".
enum class JsonWording { records, arguments };

// How an offending value is named in type and range errors ("integer `5`", "map", ...).
std::string describe_json(const JsonNode& node, JsonWording wording = JsonWording::records);
// The same for a value the host parsed, in the arguments' wording.
std::string describe_json(const nlohmann::json& value);

// "invalid type: <described value>, expected <expected>" — the one form of a type error.
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

// Field value readers. `expected` texts follow the usual names: "i64", "i32", "f64",
// "a boolean", "a string".
using ReadError = std::string;
std::expected<std::int64_t, ReadError> json_i64(const JsonNode& node, const JsonSource& source);
std::expected<std::int32_t, ReadError> json_i32(const JsonNode& node, const JsonSource& source);
std::expected<std::uint32_t, ReadError> json_u32(const JsonNode& node, const JsonSource& source);
std::expected<double, ReadError> json_f64(const JsonNode& node, const JsonSource& source);
std::expected<bool, ReadError> json_bool(const JsonNode& node, const JsonSource& source);
std::expected<std::string, ReadError> json_string(const JsonNode& node, const JsonSource& source);

// null gives none; anything else goes to the given reader.
template <class Reader>
auto json_optional(const JsonNode& node, const JsonSource& source, Reader reader)
    -> std::expected<std::optional<typename decltype(reader(node, source))::value_type>,
                     ReadError> {
    using T = typename decltype(reader(node, source))::value_type;
    if (node.kind == JsonNode::Kind::null) return std::optional<T>();
    auto value = reader(node, source);
    if (!value) return std::unexpected(value.error());
    return std::optional<T>(std::move(*value));
}

// The shape of a record as its readers see it.
struct RecordShape {
    enum class Presence { required, defaulted };  // optional fields count as defaulted (none)

    std::string_view type_text;  // "struct Estimate"
    std::span<const std::string_view> fields;
    std::span<const Presence> presence;
    std::size_t min_elements = 0;  // an array must hold at least this many

    std::optional<std::size_t> field_index(std::string_view key) const;
};

// Fills one field (by index) of a record from a value.
template <class Record>
using FieldReader = std::expected<void, ReadError> (*)(Record&, std::size_t field, const JsonNode&,
                                                       const JsonSource&);

// Reads a record given as an object (by key) or an array (by position). `record` arrives holding
// the defaults of the fields that have them.
template <class Record>
std::expected<Record, ReadError> read_record(const JsonNode& node, const JsonSource& source,
                                             const RecordShape& shape, Record record,
                                             FieldReader<Record> read_field);

// Reads a JSON array whose every element is read by `read_item`.
template <class Item, class ReadItem>
std::expected<std::vector<Item>, ReadError> read_list(const JsonNode& node,
                                                      const JsonSource& source, ReadItem read_item);

// ---- implementation of the templates ----

std::string invalid_type(const JsonNode& node, std::string_view expected, const JsonSource& source);
std::expected<void, ReadError> check_record_kind(const JsonNode& node, const JsonSource& source,
                                                 const RecordShape& shape);

template <class Record>
std::expected<Record, ReadError> read_record(const JsonNode& node, const JsonSource& source,
                                             const RecordShape& shape, Record record,
                                             FieldReader<Record> read_field) {
    if (auto kind = check_record_kind(node, source, shape); !kind)
        return std::unexpected(kind.error());
    const std::size_t count = shape.fields.size();
    if (node.kind == JsonNode::Kind::array) {
        const std::size_t given = node.items.size();
        for (std::size_t k = 0; k < given && k < count; ++k) {
            if (auto r = read_field(record, k, node.items[k], source); !r)
                return std::unexpected(r.error());
        }
        if (given < shape.min_elements) {
            return std::unexpected(source.error("invalid length " + std::to_string(given) +
                                                    ", expected " + std::string(shape.type_text) +
                                                    " with " + std::to_string(count) +
                                                    (count == 1 ? " element" : " elements"),
                                                node.end_offset));
        }
        if (given > count) {
            if (source.from_text)
                return std::unexpected(
                    source.error("trailing characters", node.items[count].offset));
            return std::unexpected("invalid length " + std::to_string(given) +
                                   ", expected fewer elements in array");
        }
        return record;
    }
    std::vector<bool> seen(count, false);
    for (std::size_t m = 0; m < node.members.size(); ++m) {
        const auto& [key, value] = node.members[m];
        auto index = shape.field_index(key);
        if (!index) continue;
        if (seen[*index]) {
            return std::unexpected(
                source.error("duplicate field `" + key + "`", node.key_offsets[m]));
        }
        seen[*index] = true;
        if (auto r = read_field(record, *index, value, source); !r)
            return std::unexpected(r.error());
    }
    for (std::size_t k = 0; k < count; ++k) {
        if (!seen[k] && shape.presence[k] == RecordShape::Presence::required) {
            return std::unexpected(source.error(
                "missing field `" + std::string(shape.fields[k]) + "`", node.end_offset));
        }
    }
    return record;
}

template <class Item, class ReadItem>
std::expected<std::vector<Item>, ReadError> read_list(const JsonNode& node,
                                                      const JsonSource& source,
                                                      ReadItem read_item) {
    if (node.kind != JsonNode::Kind::array)
        return std::unexpected(invalid_type(node, "a sequence", source));
    std::vector<Item> items;
    items.reserve(node.items.size());
    for (const auto& element : node.items) {
        auto item = read_item(element, source);
        if (!item) return std::unexpected(item.error());
        items.push_back(std::move(*item));
    }
    return items;
}

}  // namespace vornex
