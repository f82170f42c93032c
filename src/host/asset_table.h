// The interface built into the executable: each file Brotli-compressed, found by exact key
// ("/index.html", "/assets/index-<hash>.js", ...).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vornex {

struct AssetEntry {
    std::string_view key;
    std::span<const std::uint8_t> brotli;
    std::size_t size = 0;  // decompressed
};

// Script and style sources allowed on one HTML page beyond the global host-script digest.
struct PageDigests {
    std::string_view key;
    std::span<const std::string_view> script_digests;
};

class AssetTable {
  public:
    // The entries must be sorted by key.
    constexpr explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

    const AssetEntry* find(std::string_view key) const;
    // Key text -> decompressed bytes, or nothing when the key is absent or the stream is damaged.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
    std::span<const AssetEntry> entries() const { return entries_; }

  private:
    std::span<const AssetEntry> entries_;
};

// What the build embeds beside the table: the digest of the script injected into every page
// ("'sha256-…'"), the per-page digest lists, and the 32 × 32 window icon as RGBA pixels.
struct EmbeddedAssets {
    AssetTable table;
    std::string_view global_script_digest;
    std::span<const PageDigests> page_digests;
    std::span<const std::uint8_t> window_icon_rgba;
};

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> data,
                                                           std::size_t size);

}  // namespace vornex
