// A streaming XML reader for every part of a workbook: tags and text are handed on as they are
// read, so a part of any size is read through a buffer of a few hundred kilobytes, and memory
// follows what the handler keeps, never the number of elements. Internal to the workbook reader.
//
// What it checks: tags nest and match, the text is valid UTF-8 (UTF-16 and ISO-8859-1 parts are
// turned into UTF-8 first). Entities are the five predefined ones and character references;
// any other "&name;" stays as it is written, and a document type declaration is skipped, so no
// declared entity can grow the text.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace vornex::xlsx {

// Bytes of one part, in order; 0 at the end.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual std::expected<std::size_t, std::string> read(char* out, std::size_t size) = 0;
};

struct XmlAttribute {
    std::string_view name;   // as written, prefix included
    std::string_view value;  // entities decoded
};

// Receives what the reader finds. A callback that returns false stops the read: the reader then
// returns the handler's own error, or success when the handler has none (it has all it needs).
class XmlHandler {
  public:
    virtual ~XmlHandler() = default;
    virtual bool start(std::string_view name, std::span<const XmlAttribute> attributes) = 0;
    virtual bool end() = 0;
    // One piece of character data (entities decoded, line ends as "\n"); a text may come in
    // several pieces.
    virtual bool text(std::string_view piece) = 0;
    // The handler's error when it stopped the read because of one, else empty.
    virtual std::string error() const = 0;
};

// Reads `source` to its end. Errors name `part`: "workbook part P is not well-formed XML: ... at
// offset N", "workbook part P is not valid UTF-8 text", or the source's or handler's own text.
std::expected<void, std::string> read_xml_stream(ByteSource& source, XmlHandler& handler,
                                                 const std::string& part);

void append_utf8(std::string& out, char32_t c);

// The element name without its namespace prefix ("x:c" is "c").
inline std::string_view local_name(std::string_view name) {
    std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace vornex::xlsx
