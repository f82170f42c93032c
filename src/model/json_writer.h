// Compact JSON writing with a fixed key order: every record writer uses these so that numbers and
// texts come out the same way everywhere.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vornex {

// The compact JSON text of a value; invalid UTF-8 in strings becomes U+FFFD instead of failing.
// Every JSON text the program writes from a value goes through here.
std::string json_text(const nlohmann::json& value);

// A JSON string; quote, backslash and control characters escaped, other characters (Cyrillic
// included) as UTF-8. Invalid UTF-8 bytes become U+FFFD.
void json_write_string(std::string& out, std::string_view text);
// Shortest text that reads back as the same double, integral values with ".0"; NaN and
// infinities as null.
void json_write_number(std::string& out, double value);
void json_write_integer(std::string& out, std::int64_t value);
void json_write_bool(std::string& out, bool value);
void json_write_null(std::string& out);

inline void json_write_value(std::string& out, std::string_view value) {
    json_write_string(out, value);
}
inline void json_write_value(std::string& out, const std::string& value) {
    json_write_string(out, value);
}
inline void json_write_value(std::string& out, const char* value) { json_write_string(out, value); }
inline void json_write_value(std::string& out, double value) { json_write_number(out, value); }
inline void json_write_value(std::string& out, std::int64_t value) {
    json_write_integer(out, value);
}
inline void json_write_value(std::string& out, std::int32_t value) {
    json_write_integer(out, value);
}
inline void json_write_value(std::string& out, std::uint32_t value) {
    json_write_integer(out, value);
}
inline void json_write_value(std::string& out, bool value) { json_write_bool(out, value); }
inline void json_write_value(std::string& out, std::nullopt_t) { json_write_null(out); }
template <class T>
void json_write_value(std::string& out, const std::optional<T>& value) {
    if (value) {
        json_write_value(out, *value);
    } else {
        json_write_null(out);
    }
}

// Entries between an opening and a closing bracket, a comma before every entry but the first; the
// closing bracket is written when the writer goes out of scope.
class JsonListWriter {
  public:
    JsonListWriter(const JsonListWriter&) = delete;
    JsonListWriter& operator=(const JsonListWriter&) = delete;

  protected:
    JsonListWriter(std::string& out, char open, char close) : out_(out), close_(close) {
        out_ += open;
    }
    ~JsonListWriter() { out_ += close_; }

    // Starts the next entry.
    std::string& next() {
        if (!first_) out_ += ',';
        first_ = false;
        return out_;
    }

    std::string& out_;

  private:
    char close_;
    bool first_ = true;
};

// Writes `[`, the items and `]`.
class JsonArrayWriter : JsonListWriter {
  public:
    explicit JsonArrayWriter(std::string& out) : JsonListWriter(out, '[', ']') {}

    // Starts the next item; the caller writes its value next.
    std::string& item() { return next(); }
};

// `[item,...]`, each item written by `write_item(out, item)`.
template <class Items, class WriteItem>
void json_write_array(std::string& out, const Items& items, WriteItem write_item) {
    JsonArrayWriter array(out);
    for (const auto& item : items) write_item(array.item(), item);
}

// Writes `"key":` (with a comma before it when needed) and the value.
class JsonObjectWriter : JsonListWriter {
  public:
    explicit JsonObjectWriter(std::string& out) : JsonListWriter(out, '{', '}') {}

    // Writes the key only; the caller writes the value next.
    std::string& key(std::string_view name) {
        json_write_string(next(), name);
        out_ += ':';
        return out_;
    }
    template <class T>
    JsonObjectWriter& field(std::string_view name, const T& value) {
        json_write_value(key(name), value);
        return *this;
    }
};

}  // namespace vornex
