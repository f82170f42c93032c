/*
 * Parses a workbook part's XML as it streams in and passes start tags, end tags and character data
 * to an XmlHandler. read_xml_stream wraps the source so the Reader sees only UTF-8. The Reader
 * keeps one growing buffer, buf_, and each fill drops the consumed front, so any offset held
 * across a fill must be moved back by shift_. Text goes out in pieces, with a possible partial
 * reference, CR or UTF-8 character held back at a chunk's end. Tags, declarations and processing
 * instructions are held whole, up to max_markup. Open element names share one string with a stack
 * of start offsets, so end tags are matched without an allocation per element.
 */
#include "files/xml_stream.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "files/xml_encoding.h"

namespace vornex::xlsx {

namespace {

constexpr std::size_t chunk_size = 256 * 1024;
// One tag, processing instruction or document type declaration is held whole; nothing a
// spreadsheet writes comes near this.
constexpr std::size_t max_markup = 1 << 20;
constexpr std::size_t max_depth = 256;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Parse state of one part, run once by read_xml_stream; the source, handler and part name are
// borrowed and must outlive it.
class Reader {
  public:
    Reader(ByteSource& source, XmlHandler& handler, const std::string& part)
        : source_(source), handler_(handler), part_(part) {}

    // Any byte but "<" at pos_ starts character data, and "<" starts markup. A handler stop
    // returns at once, with success or the handler's error. The loop ends only when pos_ reaches
    // the buffer's end and fill reports the source's end. Every opened element must be closed by
    // then, or the mismatch is reported at the part's total length.
    std::expected<void, std::string> run() {
        for (;;) {
            if (pos_ == buf_.size()) {
                auto more = fill();
                if (!more) return std::unexpected(more.error());
                if (!*more) break;
            }
            if (buf_[pos_] != '<') {
                if (auto read = read_text(); !read || stopped_) return read;
                continue;
            }
            if (auto read = read_markup(); !read || stopped_) return read;
        }
        if (depth() != 0) return syntax_error("Start-end tags mismatch", buf_.size());
        return {};
    }

  private:
    std::size_t depth() const { return name_starts_.size(); }

    // `at` is an offset into buf_, and adding base_ makes it an offset in the UTF-8 text the
    // Reader sees; for UTF-16 or ISO-8859-1 parts that is the converted text.
    std::unexpected<std::string> syntax_error(std::string_view what, std::size_t at) const {
        return std::unexpected(fmt::format(
            "workbook part {} is not well-formed XML: {} at offset {}", part_, what, base_ + at));
    }

    // An empty handler error means the handler has what it needs, so the read ends with success;
    // either way, stopped_ makes run return.
    std::expected<void, std::string> handler_stop() {
        stopped_ = true;
        std::string error = handler_.error();
        if (error.empty()) return {};
        return std::unexpected(std::move(error));
    }

    // Reads more of the source after what is buffered; false at its end. Bytes before pos_ are
    // dropped, so offsets into buf_ held by the caller move by the returned shift.
    std::expected<bool, std::string> fill() {
        if (eof_) return false;
        // checked_ counts from buf_[0], so it moves back with the dropped front and is clamped at
        // zero: with pos_ 300000 and checked_ 500000, checked_ becomes 200000 and base_ grows by
        // 300000.
        if (pos_ > 0) {
            buf_.erase(0, pos_);
            base_ += pos_;
            checked_ -= std::min(checked_, pos_);
            shift_ = pos_;
            pos_ = 0;
        } else {
            shift_ = 0;
        }
        std::size_t old = buf_.size();
        buf_.resize(old + chunk_size);
        auto n = source_.read(buf_.data() + old, chunk_size);
        if (!n) {
            buf_.resize(old);
            // A source error equal to invalid_utf16_text is reworded with the part name; any other
            // error text is passed on unchanged.
            return std::unexpected(n.error() == invalid_utf16_text
                                       ? fmt::format("workbook part {} is not valid text", part_)
                                       : n.error());
        }
        buf_.resize(old + *n);
        if (*n == 0) eof_ = true;
        bool bad = false;
        // Only the bytes past checked_ are validated, so each byte is checked once. An incomplete
        // sequence at the end waits for the next chunk, but once the source has ended nothing may
        // stay unchecked.
        checked_ += utf8_prefix(std::string_view(buf_).substr(checked_), bad);
        if (bad || (eof_ && checked_ != buf_.size()))
            return std::unexpected(fmt::format("workbook part {} is not valid UTF-8 text", part_));
        return *n > 0;
    }

    // Makes sure `count` bytes from pos_ are buffered, as far as the source has them.
    std::expected<bool, std::string> want(std::size_t count) {
        while (buf_.size() - pos_ < count) {
            auto more = fill();
            if (!more) return more;
            if (!*more) return false;
        }
        return true;
    }

    // Gives character data to the handler and returns the handler's answer; text outside the root
    // element is dropped. A piece with no CR, and no "&" to decode, goes over as a view into buf_.
    // Otherwise scratch_ gets the rewritten text, where CR LF and a lone CR both become "\n", so
    // "a\r\nb\rc" becomes "a\nb\nc". CDATA passes false, so its "&" stays.
    bool emit(std::string_view raw, bool decode_entities) {
        if (depth() == 0) return true;
        const bool plain = raw.find('\r') == std::string_view::npos &&
                           (!decode_entities || raw.find('&') == std::string_view::npos);
        if (plain) return handler_.text(raw);
        scratch_.clear();
        // Runs without a reference or a CR are copied whole.
        for (std::size_t i = 0; i < raw.size();) {
            std::size_t special = i;
            while (special < raw.size() && raw[special] != '\r' &&
                   (!decode_entities || raw[special] != '&'))
                ++special;
            scratch_.append(raw.data() + i, special - i);
            i = special;
            if (i == raw.size()) break;
            if (raw[i] == '\r') {
                scratch_ += '\n';
                i += i + 1 < raw.size() && raw[i + 1] == '\n' ? 2 : 1;
            } else {
                i += decode_entity(raw.substr(i), scratch_);
            }
        }
        return handler_.text(scratch_);
    }

    // Decodes the reference at the start of `s` into `out`; gives the bytes it took (1 for a
    // lone "&", which stays as written).
    static std::size_t decode_entity(std::string_view s, std::string& out) {
        // A reference must end within 12 bytes: the "&", at most ten name characters and the ";".
        // That fits the longest accepted reference, "&#x" plus eight hex digits, and read_text
        // holds back the same 12 bytes.
        std::size_t semicolon = s.substr(0, 12).find(';');
        if (semicolon == std::string_view::npos) {
            out += '&';
            return 1;
        }
        std::string_view name = s.substr(1, semicolon - 1);
        // "#x" (lowercase x only) means hex, any other "#" means decimal. Eight digits at most
        // keep the value within 32 bits. For example, "&#x41;" gives 0x41, appends "A" and takes 6
        // bytes.
        if (name.size() >= 2 && name[0] == '#') {
            const bool hex = name[1] == 'x';
            std::string_view digits = name.substr(hex ? 2 : 1);
            std::uint32_t value = 0;
            bool ok = !digits.empty() && digits.size() <= 8;
            for (char d : digits) {
                unsigned v = d >= '0' && d <= '9'          ? d - '0'
                             : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                             : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                           : 99;
                if (v >= (hex ? 16u : 10u)) ok = false;
                value = value * (hex ? 16 : 10) + v;
            }
            // Zero, values past U+10FFFF and the surrogate range D800 to DFFF fall through to a
            // literal "&".
            if (ok && value > 0 && value <= 0x10FFFF && (value < 0xD800 || value >= 0xE000)) {
                append_utf8(out, value);
                return semicolon + 1;
            }
        } else {
            // Only the five predefined entities are decoded; for any other name, such as "&nbsp;",
            // the "&" is kept and the caller copies the rest as ordinary text.
            char simple = name == "lt"     ? '<'
                          : name == "gt"   ? '>'
                          : name == "amp"  ? '&'
                          : name == "apos" ? '\''
                          : name == "quot" ? '"'
                                           : 0;
            if (simple != 0) {
                out += simple;
                return semicolon + 1;
            }
        }
        out += '&';
        return 1;
    }

    // Emits character data from pos_ up to the next "<". When no "<" is buffered and the source
    // has more, the tail may be cut mid-construct, so part of it is held back and a fill follows;
    // run then calls this again on the longer buffer.
    std::expected<void, std::string> read_text() {
        const char* data = buf_.data();
        const void* lt = std::memchr(data + pos_, '<', buf_.size() - pos_);
        std::size_t stop = lt != nullptr ? static_cast<const char*>(lt) - data : buf_.size();
        const bool hold = lt == nullptr && !eof_;
        if (hold) {
            // Keep back what may be the start of a reference or of a CR LF pair.
            std::size_t from = stop > pos_ + 12 ? stop - 12 : pos_;
            std::string_view tail = std::string_view(buf_).substr(from, stop - from);
            std::size_t amp = tail.rfind('&');
            if (amp != std::string_view::npos &&
                tail.substr(amp).find(';') == std::string_view::npos)
                stop = from + amp;
            // Holding a trailing CR lets a CR LF pair split across chunks still become one "\n".
            if (stop > pos_ && buf_[stop - 1] == '\r') --stop;
            // Nor the start of a character whose other bytes are still to come.
            stop = std::max(pos_, std::min(stop, checked_));
        }
        if (stop > pos_) {
            if (!emit(std::string_view(buf_).substr(pos_, stop - pos_), true))
                return handler_stop();
            pos_ = stop;
        }
        if (hold) {
            // A fill that meets the end returns false without error; the next call then sees eof_
            // and emits the rest without holding anything back.
            if (auto more = fill(); !more) return std::unexpected(more.error());
        }
        return {};
    }

    // Finds `terminator` after pos_ + skip, reading more as needed; the offset in buf_ or npos at
    // the end of the source. Markup is held whole, up to max_markup.
    std::expected<std::size_t, std::string> find_whole(std::string_view terminator,
                                                       std::size_t skip) {
        std::size_t from = pos_ + skip;
        for (;;) {
            std::size_t found = std::string_view(buf_).find(terminator, from);
            if (found != std::string_view::npos) return found;
            // Returns npos once more than max_markup bytes are buffered from pos_; callers report
            // that as a syntax error, the same as a part that ends inside the markup.
            if (buf_.size() - pos_ > max_markup) return std::string_view::npos;
            std::size_t scanned = buf_.size() - pos_;
            auto more = fill();
            if (!more) return std::unexpected(more.error());
            if (!*more) return std::string_view::npos;
            // The fill moved pos_ to 0, so the search resumes at the old end minus the
            // terminator's length plus one. That finds a terminator split across chunks without
            // rescanning: with "?>" and 100 bytes scanned, it resumes at pos_ + 99.
            from = pos_ + (scanned >= terminator.size() ? scanned - terminator.size() + 1 : 0);
        }
    }

    // A comment or CDATA section, which may be of any length: read through in pieces.
    std::expected<void, std::string> read_section(std::string_view opening, bool is_text,
                                                  const char* error) {
        // `start` is kept only to report where an unclosed section began; it moves back with each
        // fill's shift and is clamped at 0 once its bytes are dropped.
        std::size_t start = pos_;
        pos_ += opening.size();
        std::string_view closing = is_text ? "]]>" : "-->";
        for (;;) {
            std::size_t found = std::string_view(buf_).find(closing, pos_);
            // When the closing is not found, all but the last 3 bytes are consumed, since those
            // may begin a "-->" or "]]>" split across chunks.
            std::size_t stop = found != std::string_view::npos ? found
                               : buf_.size() > pos_ + 3        ? buf_.size() - 3
                                                               : pos_;
            if (found == std::string_view::npos && stop > pos_ && buf_[stop - 1] == '\r') --stop;
            // Only CDATA reaches the handler, undecoded. Comment bytes are consumed and dropped,
            // so a long comment needs no more buffer than a chunk.
            if (is_text && stop > pos_ &&
                !emit(std::string_view(buf_).substr(pos_, stop - pos_), false))
                return handler_stop();
            pos_ = stop;
            if (found != std::string_view::npos) {
                pos_ = found + closing.size();
                return {};
            }
            auto more = fill();
            if (!more) return std::unexpected(more.error());
            start -= std::min(start, shift_);
            if (!*more) return syntax_error(error, start);
        }
    }

    std::expected<void, std::string> read_markup() {
        // 9 bytes is the longest opening tested, "<![CDATA[". Near the part's end fewer may be
        // buffered, and the tests below then see a shorter head.
        auto enough = want(9);
        if (!enough) return std::unexpected(enough.error());
        std::string_view head = std::string_view(buf_).substr(pos_, 9);
        if (head.starts_with("<!--")) return read_section("<!--", false, "Error parsing comment");
        if (head.starts_with("<![CDATA["))
            return read_section("<![CDATA[", true, "Error parsing CDATA section");
        // Processing instructions, the XML declaration among them, are skipped whole without any
        // check of their content.
        if (head.starts_with("<?")) {
            auto end = find_whole("?>", 2);
            if (!end) return std::unexpected(end.error());
            if (*end == std::string_view::npos)
                return syntax_error("Error parsing document declaration/processing instruction",
                                    pos_);
            pos_ = *end + 2;
            return {};
        }
        if (head.starts_with("<!")) return read_declaration();
        if (head.starts_with("</")) return read_end_tag();
        return read_start_tag();
    }

    // Reads more of markup that is held whole; `i`, an offset into buf_, follows the bytes the
    // read drops. Fails when the markup grows past max_markup or the part ends inside it.
    std::expected<void, std::string> more_markup(std::size_t& i, std::string_view what) {
        if (buf_.size() - pos_ > max_markup) return syntax_error(what, pos_);
        auto more = fill();
        if (!more) return std::unexpected(more.error());
        // The fill dropped the bytes before pos_, so subtracting the shift keeps i on the same
        // byte.
        i -= shift_;
        if (!*more) return syntax_error(what, pos_);
        return {};
    }

    // <!DOCTYPE ...> with an internal subset in brackets: skipped whole.
    std::expected<void, std::string> read_declaration() {
        // `brackets` counts the internal subset's "[" and "]", and `quote` holds the open quote
        // character. A ">" ends the declaration only outside both, so in "<!DOCTYPE a [<!ENTITY x
        // '>'>]>" only the last ">" does.
        std::size_t i = pos_ + 2;
        int brackets = 0;
        char quote = 0;
        for (;;) {
            if (i >= buf_.size()) {
                if (auto more = more_markup(i, "Error parsing document type declaration"); !more)
                    return more;
                continue;
            }
            char c = buf_[i++];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                pos_ = i;
                return {};
            }
        }
    }

    std::expected<void, std::string> read_end_tag() {
        auto end = find_whole(">", 2);
        if (!end) return std::unexpected(end.error());
        if (*end == std::string_view::npos)
            return syntax_error("Error parsing end element tag", pos_);
        // The name runs up to the ">" with trailing whitespace trimmed; leading whitespace stays,
        // so "</ a>" does not match an open "a".
        std::string_view name = std::string_view(buf_).substr(pos_ + 2, *end - pos_ - 2);
        while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
        // It must equal the innermost open name byte for byte, prefix included, read from names_
        // at the last start offset.
        if (depth() == 0 || name != std::string_view(names_).substr(name_starts_.back()))
            return syntax_error("Start-end tags mismatch", pos_);
        names_.resize(name_starts_.back());
        name_starts_.pop_back();
        pos_ = *end + 1;
        if (!handler_.end()) return handler_stop();
        return {};
    }

    std::expected<void, std::string> read_start_tag() {
        // The end of the tag: the first ">" outside quoted values.
        std::size_t i = pos_ + 1;
        // `i` and the quote state survive fills, so a tag split across chunks is scanned only
        // once; a "<" outside quotes fails before any ">".
        char quote = 0;
        for (;;) {
            if (i >= buf_.size()) {
                if (auto more = more_markup(i, "Error parsing start element tag"); !more)
                    return more;
                continue;
            }
            // These are taken again after each fill, since a fill can move buf_'s storage.
            const char* data = buf_.data();
            const std::size_t size = buf_.size();
            while (i < size) {
                char c = data[i];
                if (quote != 0) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                } else if (c == '<') {
                    return syntax_error("Error parsing start element tag", pos_);
                }
                ++i;
            }
            if (i < size) break;
        }
        const std::size_t close = i;
        std::string_view tag = std::string_view(buf_).substr(pos_ + 1, close - pos_ - 1);
        const bool empty_element = tag.ends_with('/');
        if (empty_element) tag.remove_suffix(1);

        std::size_t k = 0;
        while (k < tag.size() && !is_space(tag[k])) ++k;
        std::string_view name = tag.substr(0, k);
        // The name runs to the first whitespace and must be non-empty, with no "=", quote or "/";
        // so "< a>" and "<a=1>" fail here.
        if (name.empty() || name.find_first_of("=\"'/") != std::string_view::npos)
            return syntax_error("Error parsing start element tag", pos_);

        attributes_.clear();
        values_.clear();
        // attributes_ holds views into values_, so values_ must not reallocate while a tag's
        // values are added. A decoded value is never longer than its source, since each reference
        // is at least as long as its UTF-8, so tag.size() bytes are enough.
        values_.reserve(tag.size());
        for (;;) {
            while (k < tag.size() && is_space(tag[k])) ++k;
            if (k == tag.size()) break;
            std::size_t name_start = k;
            while (k < tag.size() && tag[k] != '=' && !is_space(tag[k])) ++k;
            std::string_view attribute = tag.substr(name_start, k - name_start);
            while (k < tag.size() && is_space(tag[k])) ++k;
            // Each attribute needs a name, "=" and a quoted value, with whitespace allowed around
            // the "="; a bare name, as in "<a b>", fails.
            if (attribute.empty() || k == tag.size() || tag[k] != '=')
                return syntax_error("Error parsing attribute", pos_);
            ++k;
            while (k < tag.size() && is_space(tag[k])) ++k;
            if (k == tag.size() || (tag[k] != '"' && tag[k] != '\''))
                return syntax_error("Error parsing attribute", pos_);
            std::size_t value_end = tag.find(tag[k], k + 1);
            if (value_end == std::string_view::npos)
                return syntax_error("Error parsing attribute", pos_);
            std::string_view value = tag.substr(k + 1, value_end - k - 1);
            k = value_end + 1;
            // Values without "&", like all attribute names, stay views into buf_, which the next
            // fill rewrites, so a handler must copy whatever it keeps after start returns.
            if (value.find('&') != std::string_view::npos) {
                std::size_t at = values_.size();
                for (std::size_t v = 0; v < value.size(); ++v) {
                    if (value[v] == '&')
                        v += decode_entity(value.substr(v), values_) - 1;
                    else
                        values_ += value[v];
                }
                value = std::string_view(values_).substr(at);
            }
            attributes_.push_back({attribute, value});
        }
        // The depth limit is checked after the whole tag is parsed, so an empty element at the
        // limit fails too.
        if (depth() >= max_depth) return syntax_error("Elements nested too deep", pos_);
        pos_ = close + 1;
        // With "a" open, opening "bc" makes names_ "abc" and name_starts_ {0, 1}; depth() already
        // counts this element when start is called.
        name_starts_.push_back(names_.size());
        names_ += name;
        if (!handler_.start(name, attributes_)) return handler_stop();
        // An empty element is closed at once, so the handler sees start then end and the stack is
        // left as it was.
        if (empty_element) {
            names_.resize(name_starts_.back());
            name_starts_.pop_back();
            if (!handler_.end()) return handler_stop();
        }
        return {};
    }

    ByteSource& source_;
    XmlHandler& handler_;
    const std::string& part_;
    // Unconsumed bytes of the part, starting at offset base_; the bytes before pos_ are consumed
    // and dropped by the next fill.
    std::string buf_;
    std::size_t pos_ = 0;
    std::size_t checked_ = 0;  // bytes of buf_ known to be valid UTF-8
    std::size_t shift_ = 0;    // bytes the last fill dropped from the front of buf_
    std::uint64_t base_ = 0;   // offset in the part of buf_[0]
    // Set once read returns 0; later fills return false without reading.
    bool eof_ = false;
    bool stopped_ = false;
    std::string names_;  // open elements' names, one after another
    std::vector<std::size_t> name_starts_;
    std::vector<XmlAttribute> attributes_;
    std::string values_;
    std::string scratch_;
};

}  // namespace

std::expected<void, std::string> read_xml_stream(ByteSource& source, XmlHandler& handler,
                                                 const std::string& part) {
    // The returned wrapper reads from `source` and converts it. It stays alive for the whole run,
    // and the error offsets count bytes of its UTF-8 output.
    auto text = utf8_source(source, part);
    if (!text) return std::unexpected(text.error());
    return Reader(**text, handler, part).run();
}

}  // namespace vornex::xlsx
