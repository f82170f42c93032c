/*
 * Writes and reads a single gzip member. Compression puts a fixed header before a raw deflate
 * stream made in one deflate call, then appends the CRC-32 and the input length. Decompression
 * checks the two magic bytes and lets zlib's gzip mode parse the rest of the header and verify the
 * trailer. It inflates in 256 KiB chunks and refuses output past max_size, a stream cut short, or
 * bytes after the member. Both the reader and its callers use inflated_too_large_error for the
 * size refusal.
 */
#include "files/gzip.h"

#include <fmt/core.h>
#include <zlib.h>

#include <array>
#include <cstdint>

namespace vornex {

namespace {

// Written verbatim before the deflate stream; the raw-deflate window setting keeps zlib from
// writing a header of its own.
constexpr std::array<unsigned char, 10> member_header = {0x1F, 0x8B, 0x08, 0x00, 0x00,
                                                         0x00, 0x00, 0x00, 0x00, 0xFF};
constexpr int compression_level = 6;
constexpr int raw_deflate = -15;       // window bits for a stream without zlib's own wrapper
constexpr int gzip_wrapper = 16 + 15;  // window bits for inflate to read and check a gzip member

// Little-endian, lowest byte first: 0x12345678 is written as 78 56 34 12, the byte order of the
// gzip trailer fields.
void append_le32(std::string& out, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) out += static_cast<char>((value >> (8 * k)) & 0xFF);
}

}  // namespace

// The limit is shown in whole MiB, truncated: a max_size of 64 MiB (67108864 bytes) shows as 64.
std::string inflated_too_large_error(std::size_t max_size) {
    return fmt::format("файл распаковывается больше чем в {} МиБ: это не файл сметы",
                       max_size >> 20);
}

std::string gzip_compress(std::string_view data) {
    // zlib's own gzip wrapper writes the operating system as 3 (Unix); the header is ours.
    std::string out(reinterpret_cast<const char*>(member_header.data()), member_header.size());
    z_stream stream{};
    deflateInit2(&stream, compression_level, Z_DEFLATED, raw_deflate, 8, Z_DEFAULT_STRATEGY);
    const std::size_t header_size = out.size();
    out.resize(header_size + deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + header_size);
    stream.avail_out = static_cast<uInt>(out.size() - header_size);
    deflate(&stream, Z_FINISH);  // the bound leaves room for the whole stream in one call
    // total_out is the real stream length, so the resize drops the unused tail of the bound before
    // the trailer is appended.
    out.resize(header_size + stream.total_out);
    deflateEnd(&stream);

    append_le32(out,
                static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(data.data()),
                                                 static_cast<uInt>(data.size()))));
    // The length field keeps only the low 32 bits, since the format stores the size modulo 2^32.
    append_le32(out, static_cast<std::uint32_t>(data.size() & 0xFFFFFFFFu));
    return out;
}

std::expected<std::string, std::string> gzip_decompress(std::string_view bytes,
                                                        std::size_t max_size) {
    // Only the two magic bytes are checked here; zlib's gzip mode checks the rest of the header
    // and the CRC-32 and length trailer.
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x1F ||
        static_cast<unsigned char>(bytes[1]) != 0x8B)
        return std::unexpected(std::string("invalid gzip header"));
    z_stream stream{};
    if (inflateInit2(&stream, gzip_wrapper) != Z_OK)
        return std::unexpected(std::string("out of memory"));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());

    std::string out;
    // Each inflate call writes at most this 256 KiB chunk, which lets the size limit be checked
    // before the text grows past it.
    char chunk[256 * 1024];
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            // Z_BUF_ERROR with a free output chunk means inflate could make no progress, which
            // here is input that stops mid-stream.
            std::string error = status == Z_BUF_ERROR   ? "unexpected end of file"
                                : stream.msg != nullptr ? stream.msg
                                                        : fmt::format("inflate error {}", status);
            inflateEnd(&stream);
            return std::unexpected(std::move(error));
        }
        const std::size_t produced = sizeof chunk - stream.avail_out;
        // A text of exactly max_size bytes is accepted; one byte more is refused before anything
        // is appended.
        if (out.size() + produced > max_size) {
            inflateEnd(&stream);
            return std::unexpected(inflated_too_large_error(max_size));
        }
        out.append(chunk, produced);
        // Input ended without the end of the stream: the file was cut short.
        if (status == Z_OK && stream.avail_in == 0 && produced == 0) {
            inflateEnd(&stream);
            return std::unexpected(std::string("unexpected end of file"));
        }
    }
    // Input left after Z_STREAM_END, a second gzip member included, is refused rather than
    // ignored.
    const bool trailing = stream.avail_in != 0;
    inflateEnd(&stream);
    if (trailing) return std::unexpected(std::string("trailing bytes after the gzip member"));
    return out;
}

}  // namespace vornex
