/*
 * Turns JSON text into JsonNode trees that keep duplicate keys and the byte offsets of values,
 * keys and container ends, and reads typed scalars out of those nodes with error texts built
 * through JsonSource. parse_json_text drives the library's SAX parser with a CountingIterator
 * whose shared byte counter TreeBuilder reads at each event to stamp offsets. TreeBuilder keeps a
 * stack of open containers plus the key each one sits under, and stops on a depth limit or a value
 * count. json_node_from_value converts an already parsed library value instead, with zero key
 * offsets. parse_json_limited checks depth and count in one SAX pass and then parses the text a
 * second time into the library type.
 */
#include "model/json_reader.h"

#include <algorithm>
#include <iterator>
#include <tuple>
#include <utility>

#include "model/json_writer.h"
#include "model/unicode_text.h"

namespace vornex {

namespace {

using Kind = JsonNode::Kind;

// The parser's message without its "[json.exception.parse_error.101] " tag, and with the token it
// quotes ("last read: '...'") cut short: a string of any length is quoted whole there.
std::string json_error_words(const nlohmann::detail::exception& ex) {
    // The tag is removed only when the message starts with "[json.exception." and contains "] ".
    // For example "[json.exception.parse_error.101] parse error ..." loses everything up to and
    // including that "] ".
    std::string message = ex.what();
    if (auto tag_end = message.find("] ");
        message.starts_with("[json.exception.") && tag_end != std::string::npos) {
        message.erase(0, tag_end + 2);
    }
    constexpr std::string_view last_read = "last read: '";
    const std::size_t quoted = message.find(last_read);
    if (quoted == std::string::npos) return message;
    const std::size_t start = quoted + last_read.size();
    // The last quote in the message is taken as the closing one, so quotes inside the token stay
    // in the excerpt. If the only quote found is the opening one, end lies before start and the
    // message is kept whole.
    const std::size_t end = message.rfind('\'');
    if (end == std::string::npos || end < start) return message;
    // The quoted token is replaced by its error_excerpt form, and the surrounding text is kept on
    // both sides.
    return message.substr(0, start) +
           error_excerpt(std::string_view(message).substr(start, end - start)) +
           message.substr(end);
}

// Records nest only a few levels; a limit keeps hostile input from exhausting the stack when the
// tree is built, read or freed.
constexpr std::size_t max_depth = json_depth_limit;

// Reads the text byte by byte for the JSON parser and records how far it got, so that each
// parse event can be placed in the text.
struct CountingIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // The byte being read, the start of the text, and a counter shared with TreeBuilder that
    // always holds how many bytes have been read.
    const char* at = nullptr;
    const char* base = nullptr;
    std::size_t* consumed = nullptr;

    reference operator*() const { return *at; }
    CountingIterator& operator++() {
        ++at;
        *consumed = static_cast<std::size_t>(at - base);
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    // Only positions are compared, so the first and last iterators must point into the same text.
    bool operator==(const CountingIterator& other) const { return at == other.at; }
    bool operator!=(const CountingIterator& other) const { return at != other.at; }
};

// Builds a JsonNode tree from the parser's events, keeping duplicate keys and offsets.
class TreeBuilder {
  public:
    using json = nlohmann::json;

    // from_text is set to true so that positions turn into line and column text. The counter must
    // outlive the builder and be the one the iterators advance.
    TreeBuilder(std::string_view text, const std::size_t* consumed)
        : source_{text, true}, consumed_(consumed) {}

    bool null() { return add(make(Kind::null)); }
    bool boolean(bool value) {
        JsonNode node = make(Kind::boolean);
        node.boolean = value;
        return add(std::move(node));
    }
    bool number_integer(json::number_integer_t value) {
        JsonNode node = make(Kind::integer);
        node.integer = value;
        return add(std::move(node));
    }
    bool number_unsigned(json::number_unsigned_t value) {
        JsonNode node = make(Kind::unsigned_integer);
        node.unsigned_integer = value;
        return add(std::move(node));
    }
    // The number's raw text is ignored; only the parsed double is kept.
    bool number_float(json::number_float_t value, const json::string_t&) {
        JsonNode node = make(Kind::floating);
        node.floating = value;
        return add(std::move(node));
    }
    bool string(json::string_t& value) {
        JsonNode node = make(Kind::string);
        node.text = std::move(value);
        return add(std::move(node));
    }
    // Returning false stops the parse.
    bool binary(json::binary_t&) { return false; }  // not produced by JSON text
    bool start_object(std::size_t) { return open(Kind::object); }
    bool key(json::string_t& value) {
        // The key waits here until the next value or container is added under it. Its offset is
        // the byte count after the key was read.
        pending_key_ = std::move(value);
        pending_key_offset_ = *consumed_;
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Kind::array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) {
        std::string message = json_error_words(ex);
        // A parse_error's message is used as it stands, while any other exception gets the line
        // and column of position appended.
        if (dynamic_cast<const nlohmann::detail::parse_error*>(&ex) == nullptr) {
            message += source_.position(position);
        }
        error_ = std::move(message);
        // False ends sax_parse, so parse_json_text returns this text.
        return false;
    }

    // The root is moved out, so this should be called once, after a successful parse.
    JsonNode take_root() { return std::move(root_); }
    const std::string& error() const { return error_; }

  private:
    JsonNode make(Kind kind) const {
        JsonNode node;
        node.kind = kind;
        node.offset = *consumed_;
        return node;
    }
    bool add(JsonNode node) {
        // Scalars are counted when read and containers when they close. With a limit of 3, `[1,2]`
        // counts 1, 2 and then the array, which is fine. `[1,2,3]` fails when the array itself
        // becomes the fourth value.
        if (++values_ > max_values_) {
            error_ = "the document holds more than " + std::to_string(max_values_) + " values" +
                     source_.position(*consumed_);
            return false;
        }
        // An empty stack means this is the top-level value.
        if (stack_.empty()) {
            root_ = std::move(node);
            return true;
        }
        JsonNode& parent = stack_.back();
        if (parent.kind == Kind::array) {
            parent.items.push_back(std::move(node));
        } else {
            // Members form a list rather than a map, so duplicate keys each keep their own entry.
            // key_offsets stays parallel to members, one offset per member.
            parent.members.emplace_back(std::move(pending_key_), std::move(node));
            parent.key_offsets.push_back(pending_key_offset_);
        }
        return true;
    }
    bool open(Kind kind) {
        // The check happens before the push, so at most max_depth containers are open at once.
        if (stack_.size() >= max_depth) {
            error_ = "recursion limit exceeded" + source_.position(*consumed_);
            return false;
        }
        stack_.push_back(make(kind));
        // The key this container sits under; the container's own keys replace the pending one.
        open_keys_.emplace_back(std::move(pending_key_), pending_key_offset_);
        return true;
    }
    bool close() {
        // The parser pairs each end event with a start, so the stack holds the container being
        // closed.
        JsonNode node = std::move(stack_.back());
        stack_.pop_back();
        // The end offset is the byte count when the closing bracket was read.
        node.end_offset = *consumed_;
        // This restores the key the container was opened under, so add files the finished
        // container under that key in its parent.
        std::tie(pending_key_, pending_key_offset_) = std::move(open_keys_.back());
        open_keys_.pop_back();
        return add(std::move(node));
    }

    JsonSource source_;
    const std::size_t* consumed_;
    std::vector<JsonNode> stack_;
    std::vector<std::pair<std::string, std::size_t>> open_keys_;
    JsonNode root_;
    std::string pending_key_;
    std::size_t pending_key_offset_ = 0;
    std::string error_;
    std::size_t values_ = 0;

  public:
    // The default sets no effective limit; parse_json_text overwrites it.
    std::size_t max_values_ = SIZE_MAX;
};

// Used when the kind is right but the value is out of range, e.g. "invalid value: integer `-1`,
// expected u32".
std::string invalid_value(const JsonNode& node, std::string_view expected,
                          const JsonSource& source) {
    return source.error(
        "invalid value: " + describe_json(node) + ", expected " + std::string(expected),
        node.offset);
}

}  // namespace

std::string JsonSource::position(std::size_t offset) const {
    if (!from_text) return {};
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const std::size_t line =
        1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start = before.rfind('\n');
    const std::size_t column =
        line_start == std::string_view::npos ? offset : offset - line_start - 1;
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

// Discarded values become null. Containers at or past max_depth are left empty. Key offsets are 0
// because there is no text, and object members come in the library object's iteration order.
JsonNode node_from_value(const nlohmann::json& value, std::size_t depth) {
    JsonNode node;
    switch (value.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            node.kind = Kind::null;
            break;
        case nlohmann::json::value_t::boolean:
            node.kind = Kind::boolean;
            node.boolean = value.get<bool>();
            break;
        case nlohmann::json::value_t::number_integer:
            node.kind = Kind::integer;
            node.integer = value.get<std::int64_t>();
            break;
        case nlohmann::json::value_t::number_unsigned:
            node.kind = Kind::unsigned_integer;
            node.unsigned_integer = value.get<std::uint64_t>();
            break;
        case nlohmann::json::value_t::number_float:
            node.kind = Kind::floating;
            node.floating = value.get<double>();
            break;
        case nlohmann::json::value_t::string:
            node.kind = Kind::string;
            node.text = value.get_ref<const std::string&>();
            break;
        case nlohmann::json::value_t::array:
            node.kind = Kind::array;
            if (depth >= max_depth) break;  // too deep for any record: kept as an empty array
            node.items.reserve(value.size());
            for (const auto& element : value)
                node.items.push_back(node_from_value(element, depth + 1));
            break;
        case nlohmann::json::value_t::object:
            node.kind = Kind::object;
            if (depth >= max_depth) break;
            for (const auto& [key, member] : value.items()) {
                node.members.emplace_back(key, node_from_value(member, depth + 1));
                node.key_offsets.push_back(0);
            }
            break;
        // Binary data becomes a flat array of unsigned integers, one per byte, with no depth check
        // since it never nests.
        case nlohmann::json::value_t::binary:
            node.kind = Kind::array;
            for (auto byte : value.get_binary()) {
                JsonNode element;
                element.kind = Kind::unsigned_integer;
                element.unsigned_integer = byte;
                node.items.push_back(element);
            }
            break;
    }
    return node;
}

}  // namespace

JsonNode json_node_from_value(const nlohmann::json& value) { return node_from_value(value, 0); }

// The builder and both iterators share consumed, which is how every node gets its offset.
std::expected<JsonNode, std::string> parse_json_text(std::string_view text,
                                                     std::size_t max_values) {
    std::size_t consumed = 0;
    TreeBuilder builder(text, &consumed);
    builder.max_values_ = max_values;
    CountingIterator first{text.data(), text.data(), &consumed};
    CountingIterator last{text.data() + text.size(), text.data(), &consumed};
    if (!nlohmann::json::sax_parse(first, last, &builder)) return std::unexpected(builder.error());
    return builder.take_root();
}

namespace {

// Counts open containers and values; the parser itself keeps its own stack, not the call stack.
struct DepthCheck : JsonValueEvents {
    std::size_t limit = 0;
    std::size_t depth = 0;
    std::size_t max_values = 0;
    std::size_t values = 0;

    // max_values starts at 0, so the limit must be set or the first value fails.
    bool value() override { return ++values <= max_values; }
    // With limit 2, the third opening bracket of `[[[]]]` raises depth to 3 and stops the parse.
    bool opened(bool) override { return ++depth <= limit; }
    bool closed(bool) override {
        --depth;
        return true;
    }
};

}  // namespace

std::optional<nlohmann::json> parse_json_limited(std::string_view text, std::size_t depth_limit,
                                                 std::size_t max_values) {
    DepthCheck check;
    check.limit = depth_limit;
    check.max_values = max_values;
    // The first pass only checks limits. The second pass, run without exceptions, builds the value
    // and reports a syntax error as a discarded result.
    if (!nlohmann::json::sax_parse(text, &check)) return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// Records wording calls containers "sequence" and "map", while arguments wording calls them
// "array" and "object". Strings are shortened with error_excerpt before json_text quotes them.
std::string describe_json(const JsonNode& node, JsonWording wording) {
    const bool records = wording == JsonWording::records;
    switch (node.kind) {
        case Kind::null:
            return "null";
        case Kind::boolean:
            return node.boolean ? "boolean `true`" : "boolean `false`";
        case Kind::integer:
            return "integer `" + std::to_string(node.integer) + "`";
        case Kind::unsigned_integer:
            return "integer `" + std::to_string(node.unsigned_integer) + "`";
        case Kind::floating:
            return "floating point `" + json_text(node.floating) + "`";
        case Kind::string:
            return "string " + json_text(error_excerpt(node.text));
        case Kind::array:
            return records ? "sequence" : "array";
        case Kind::object:
            return records ? "map" : "object";
    }
    // Reached only for a kind outside the listed cases.
    return "value";
}

std::string describe_json(const nlohmann::json& value) {
    // Only the value's own kind is named, so its members are not copied.
    return describe_json(node_from_value(value, max_depth), JsonWording::arguments);
}

namespace {

std::string invalid_type_text(std::string_view described, std::string_view expected) {
    return "invalid type: " + std::string(described) + ", expected " + std::string(expected);
}

}  // namespace

// This form has no source, so the message carries no position.
std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
    return invalid_type_text(describe_json(value), expected);
}

std::string invalid_type(const JsonNode& node, std::string_view expected,
                         const JsonSource& source) {
    // The node's offset lets the source place the error in the text.
    return source.error(invalid_type_text(describe_json(node), expected), node.offset);
}

std::expected<void, ReadError> check_record_kind(const JsonNode& node, const JsonSource& source,
                                                 const RecordShape& shape) {
    // A record may be an object or an array; any other kind is an invalid type named by
    // shape.type_text.
    if (node.kind == Kind::object || node.kind == Kind::array) return {};
    return std::unexpected(invalid_type(node, shape.type_text, source));
}

// A linear search that returns the first matching field's index, or nullopt when no field matches.
std::optional<std::size_t> RecordShape::field_index(std::string_view key) const {
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (fields[k] == key) return k;
    }
    return std::nullopt;
}

namespace {

// An integer of either sign that fits `T`; `name` is the type as errors call it.
template <class T>
std::expected<T, ReadError> json_integer(const JsonNode& node, const JsonSource& source,
                                         std::string_view name) {
    // A wrong kind gives an invalid type, e.g. floating 1.0 even though it is whole. A fitting
    // kind that is out of range falls through to an invalid value, as -1 does for u32.
    if (node.kind == Kind::integer) {
        if (std::in_range<T>(node.integer)) return static_cast<T>(node.integer);
    } else if (node.kind == Kind::unsigned_integer) {
        if (std::in_range<T>(node.unsigned_integer)) return static_cast<T>(node.unsigned_integer);
    } else {
        return std::unexpected(invalid_type(node, name, source));
    }
    return std::unexpected(invalid_value(node, name, source));
}

}  // namespace

std::expected<std::int64_t, ReadError> json_i64(const JsonNode& node, const JsonSource& source) {
    return json_integer<std::int64_t>(node, source, "i64");
}

std::expected<std::int32_t, ReadError> json_i32(const JsonNode& node, const JsonSource& source) {
    return json_integer<std::int32_t>(node, source, "i32");
}

std::expected<std::uint32_t, ReadError> json_u32(const JsonNode& node, const JsonSource& source) {
    return json_integer<std::uint32_t>(node, source, "u32");
}

// Integers are converted to double, so values above 2^53 may round to a neighbour.
std::expected<double, ReadError> json_f64(const JsonNode& node, const JsonSource& source) {
    switch (node.kind) {
        case Kind::integer:
            return static_cast<double>(node.integer);
        case Kind::unsigned_integer:
            return static_cast<double>(node.unsigned_integer);
        case Kind::floating:
            return node.floating;
        default:
            return std::unexpected(invalid_type(node, "f64", source));
    }
}

std::expected<bool, ReadError> json_bool(const JsonNode& node, const JsonSource& source) {
    // Only an exact boolean is accepted; the string "true" is an invalid type.
    if (node.kind == Kind::boolean) return node.boolean;
    return std::unexpected(invalid_type(node, "a boolean", source));
}

std::expected<std::string, ReadError> json_string(const JsonNode& node, const JsonSource& source) {
    // The text is copied out, and the node keeps its own.
    if (node.kind == Kind::string) return node.text;
    return std::unexpected(invalid_type(node, "a string", source));
}

}  // namespace vornex
