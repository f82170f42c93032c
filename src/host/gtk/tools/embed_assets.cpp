// Build step: turns the interface build folder (dist/), the injected host script and the window
// icon into one C++ source with Brotli-compressed files, the script's CSP digest and the icon's
// RGBA pixels.
//   embed_assets DIST_DIR HOST_SCRIPT ICON_PNG OUTPUT_CPP
#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Served when the interface has not been built, so the window still opens on something.
constexpr const char* placeholder_index =
    "<!doctype html>\n<html lang=\"ru\">\n<head><meta "
    "charset=\"UTF-8\"><title>Vornex</title></head>\n"
    "<body><div id=\"root\"><p>Интерфейс не собран: выполните npm run build в ui/.</p></div>"
    "</body>\n</html>\n";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<unsigned char> brotli(const std::string& data) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(data.size()) + 64);
    size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               data.size(), reinterpret_cast<const uint8_t*>(data.data()), &size,
                               out.data()))
        throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

void write_bytes(std::ostream& out, const std::string& name, const unsigned char* data,
                 size_t size) {
    out << "alignas(16) constexpr std::uint8_t " << name << "[] = {";
    for (size_t i = 0; i < size; ++i) {
        if (i % 24 == 0) out << "\n";
        out << static_cast<unsigned>(data[i]) << ",";
    }
    if (size == 0) out << "0";
    out << "\n};\n";
}

std::string cpp_string(const std::string& text) {
    // A raw literal cannot hold every text; an escaped one can.
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '\\' || c == '"')
            out += '\\', out += static_cast<char>(c);
        else if (c == '\n')
            out += "\\n\"\n\"";
        else if (c < 0x20 || c == '?') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

std::string sha256_source(const std::string& text) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()), text.size());
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* b64 = g_base64_encode(digest, length);
    std::string source = std::string("'sha256-") + b64 + "'";
    g_free(b64);
    return source;
}

std::vector<unsigned char> icon_rgba(const fs::path& png) {
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), &error);
    if (!pixbuf) {
        std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("cannot read icon " + png.string() + ": " + message);
    }
    if (!gdk_pixbuf_get_has_alpha(pixbuf)) {
        GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
        g_object_unref(pixbuf);
        pixbuf = with_alpha;
    }
    int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    if (width != 32 || height != 32 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        throw std::runtime_error("the window icon must be 32 x 32 with 8-bit channels");
    std::vector<unsigned char> rgba;
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < height; ++y)
        rgba.insert(rgba.end(), pixels + y * stride, pixels + y * stride + width * 4);
    g_object_unref(pixbuf);
    return rgba;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: embed_assets DIST_DIR HOST_SCRIPT ICON_PNG OUTPUT_CPP\n";
        return 2;
    }
    try {
        fs::path dist = argv[1];
        std::vector<std::pair<std::string, std::string>> files;  // key, content
        if (fs::is_regular_file(dist / "index.html")) {
            for (const auto& entry : fs::recursive_directory_iterator(dist)) {
                if (!entry.is_regular_file()) continue;
                std::string key = "/" + fs::relative(entry.path(), dist).generic_string();
                files.emplace_back(key, read_file(entry.path()));
            }
        } else {
            std::cerr << "embed_assets: " << (dist / "index.html").string()
                      << " is missing; embedding a placeholder page\n";
            files.emplace_back("/index.html", placeholder_index);
        }
        std::sort(files.begin(), files.end());

        std::string script = read_file(argv[2]);
        std::vector<unsigned char> icon = icon_rgba(argv[3]);

        std::ostringstream out;
        out << "// Generated by embed_assets from the interface build; do not edit.\n"
               "#include <cstdint>\n#include <string_view>\n\n"
               "#include \"host/asset_table.h\"\n\nnamespace vornex {\nnamespace {\n\n";
        for (size_t i = 0; i < files.size(); ++i) {
            auto compressed = brotli(files[i].second);
            write_bytes(out, "asset_" + std::to_string(i), compressed.data(), compressed.size());
        }
        write_bytes(out, "icon_rgba", icon.data(), icon.size());
        out << "\nconstexpr AssetEntry entries[] = {\n";
        for (size_t i = 0; i < files.size(); ++i)
            out << "    {" << cpp_string(files[i].first) << ", asset_" << i << ", "
                << files[i].second.size() << "},\n";
        out << "};\n\n"
               "// Pages with inline scripts of their own would list their digests here.\n"
               "constexpr std::string_view no_digests[] = {\"\"};\n"
               "constexpr PageDigests page_digests[] = {{\"/index.html\", std::span(no_digests, "
               "0)}};\n\n"
               "}  // namespace\n\n"
               "extern const std::string_view host_script = "
            << cpp_string(script)
            << ";\n\n"
               "extern const EmbeddedAssets embedded_assets{AssetTable(entries), "
            << cpp_string(sha256_source(script))
            << ", page_digests, icon_rgba};\n\n}  // namespace vornex\n";

        std::ofstream file(argv[4], std::ios::binary);
        file << out.str();
        return file ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "embed_assets: " << e.what() << "\n";
        return 1;
    }
}
