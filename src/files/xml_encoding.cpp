/*
 * Turns the bytes of a workbook part into UTF-8 for the XML reader, and checks UTF-8 a chunk at a
 * time. utf8_source reads the first bytes and picks the encoding from a byte-order mark, from how
 * "<?" is laid out, or from the XML declaration. It then hands back those bytes followed by the
 * rest of the stream through PrefixedSource. UTF-16 and ISO-8859-1 are also wrapped in
 * TranscodingSource, which converts as it reads and carries half-read units and surrogates across
 * reads.
 */
#include "files/xml_encoding.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

namespace vornex::xlsx {

// Writes c as 1 to 4 bytes by its size: 0xE9 gives 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | 0x29 =
// 0xA9. c is encoded as given, with no check for surrogates or values past 0x10FFFF.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Returns how many leading bytes of s are whole, valid UTF-8. A bad sequence sets bad and returns
// its offset. A sequence cut off by the end of s returns its start with bad untouched, so it can
// be retried with the next chunk: "a\xC3" gives 1, while "\xC3(" gives 0 with bad set.
std::size_t utf8_prefix(std::string_view s, bool& bad) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            // After an ASCII byte, eight bytes at a time are skipped while none has its top bit
            // set.
            while (i + 8 <= n) {
                std::uint64_t word;
                std::memcpy(&word, p + i, 8);
                if ((word & 0x8080808080808080ull) != 0) break;
                i += 8;
            }
            continue;
        }
        const unsigned lead = p[i];
        std::size_t length = 0;
        unsigned low = 0x80;
        unsigned high = 0xBF;
        // The narrower second-byte bounds refuse overlong forms (C0, C1, E0 below A0, F0 below
        // 90), surrogates (ED above 9F) and values past U+10FFFF (F4 above 8F).
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            bad = true;
            return i;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= n) return i;  // continues in the next chunk
            const unsigned b = p[i + k];
            if (k == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) {
                bad = true;
                return i;
            }
        }
        i += length;
    }
    return n;
}

namespace {

// The bytes already read while the encoding was told, then the rest of the source.
class PrefixedSource : public ByteSource {
  public:
    PrefixedSource(std::string prefix, ByteSource& rest)
        : prefix_(std::move(prefix)), rest_(rest) {}
    // A read never spans the seam: the call that drains the prefix may return short, and only the
    // next one reaches the rest.
    std::expected<std::size_t, std::string> read(char* out, std::size_t size) override {
        if (offset_ < prefix_.size()) {
            std::size_t n = std::min(size, prefix_.size() - offset_);
            std::memcpy(out, prefix_.data() + offset_, n);
            offset_ += n;
            return n;
        }
        return rest_.read(out, size);
    }

  private:
    std::string prefix_;
    std::size_t offset_ = 0;
    // Held by reference: the source given to utf8_source must outlive what it returns.
    ByteSource& rest_;
};

// UTF-16 or ISO-8859-1 text made into UTF-8.
class TranscodingSource : public ByteSource {
  public:
    enum class From { utf16le, utf16be, latin1 };
    TranscodingSource(std::unique_ptr<ByteSource> inner, From from)
        : inner_(std::move(inner)), from_(from) {}

    std::expected<std::size_t, std::string> read(char* out, std::size_t size) override {
        // Refills until at least 4 converted bytes wait or the inner source ends. Consumed bytes
        // are dropped first, so ready_ does not grow with the stream.
        while (ready_.size() - offset_ < 4 && !end_) {
            if (offset_ > 0) {
                ready_.erase(0, offset_);
                offset_ = 0;
            }
            char raw[16 * 1024];
            auto n = inner_->read(raw, sizeof raw);
            if (!n) return n;
            if (*n == 0) {
                end_ = true;
                // An odd byte or a high surrogate left at the end means the UTF-16 stopped
                // mid-character.
                if (!pending_.empty() || high_ != 0) return std::unexpected(invalid_utf16_text);
                break;
            }
            pending_.append(raw, *n);
            if (auto converted = convert(); !converted) return converted;
        }
        std::size_t n = std::min(size, ready_.size() - offset_);
        std::memcpy(out, ready_.data() + offset_, n);
        offset_ += n;
        return n;
    }

  private:
    std::expected<std::size_t, std::string> convert() {
        std::size_t i = 0;
        if (from_ == From::latin1) {
            for (; i < pending_.size(); ++i)
                append_utf8(ready_, static_cast<unsigned char>(pending_[i]));
        } else {
            // Only whole 2-byte units are converted; an odd last byte stays in pending_ for the
            // next chunk, while a high surrogate waits in high_.
            for (; i + 2 <= pending_.size(); i += 2) {
                auto b0 = static_cast<unsigned char>(pending_[i]);
                auto b1 = static_cast<unsigned char>(pending_[i + 1]);
                // In little-endian order the second byte is the high one: bytes 0x41 0x00 give
                // unit 0x41.
                char32_t unit = from_ == From::utf16le ? (b1 << 8 | b0) : (b0 << 8 | b1);
                if (high_ != 0) {
                    if (unit < 0xDC00 || unit >= 0xE000) return std::unexpected(invalid_utf16_text);
                    append_utf8(ready_, 0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
                    high_ = 0;
                } else if (unit >= 0xD800 && unit < 0xDC00) {
                    high_ = unit;
                } else if (unit >= 0xDC00 && unit < 0xE000) {
                    return std::unexpected(invalid_utf16_text);
                } else {
                    append_utf8(ready_, unit);
                }
            }
        }
        pending_.erase(0, i);
        return 0;
    }

    std::unique_ptr<ByteSource> inner_;
    From from_;
    std::string pending_;
    std::string ready_;
    std::size_t offset_ = 0;
    char32_t high_ = 0;
    bool end_ = false;
};

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// The encoding named by an XML declaration at the start of `head`, or empty.
std::string_view declared_encoding(std::string_view head) {
    // Only the declaration itself, up to "?>", is searched. The value is what lies between the
    // first quote after "encoding" and the next quote of the same kind.
    if (!head.starts_with("<?xml")) return {};
    std::string_view declaration = head.substr(0, head.find("?>"));
    std::size_t at = declaration.find("encoding");
    if (at == std::string_view::npos) return {};
    std::size_t quote = declaration.find_first_of("\"'", at);
    if (quote == std::string_view::npos) return {};
    std::size_t close = declaration.find(declaration[quote], quote + 1);
    if (close == std::string_view::npos) return {};
    return declaration.substr(quote + 1, close - quote - 1);
}

}  // namespace

std::expected<std::unique_ptr<ByteSource>, std::string> utf8_source(ByteSource& source,
                                                                    const std::string& part) {
    // Reads in a loop because one read may return fewer bytes than asked; a shorter part leaves
    // head holding all of it.
    std::string head(1024, '\0');
    std::size_t have = 0;
    while (have < head.size()) {
        auto n = source.read(head.data() + have, head.size() - have);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        have += *n;
    }
    head.resize(have);
    using From = TranscodingSource::From;
    std::optional<From> from;
    std::size_t skip = 0;
    // A UTF-8 byte-order mark is dropped and ends detection, so a declaration after it is not
    // checked.
    if (head.starts_with("\xEF\xBB\xBF")) {
        skip = 3;
    } else if (head.starts_with("\xFF\xFE")) {
        from = From::utf16le;
        skip = 2;
    } else if (head.starts_with("\xFE\xFF")) {
        from = From::utf16be;
        skip = 2;
    } else if (head.starts_with(std::string_view("<\0?\0", 4))) {
        from = From::utf16le;
    } else if (head.starts_with(std::string_view("\0<\0?", 4))) {
        from = From::utf16be;
    } else if (std::string_view encoding = declared_encoding(head); !encoding.empty()) {
        if (equals_ignoring_case(encoding, "iso-8859-1") ||
            equals_ignoring_case(encoding, "latin1"))
            from = From::latin1;
        else if (!equals_ignoring_case(encoding, "utf-8") &&
                 !equals_ignoring_case(encoding, "utf8") &&
                 !equals_ignoring_case(encoding, "us-ascii"))
            return std::unexpected(
                fmt::format("workbook part {}: encoding \"{}\" is not supported", part, encoding));
    }
    auto prefixed = std::make_unique<PrefixedSource>(head.substr(skip), source);
    if (!from) return prefixed;
    return std::make_unique<TranscodingSource>(std::move(prefixed), *from);
}

}  // namespace vornex::xlsx
