/*
 * Finds embedded interface files by binary search over the sorted entries and decompresses a found
 * entry's Brotli stream into exactly its recorded size.
 */
#include "host/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>

namespace vornex {

const AssetEntry* AssetTable::find(std::string_view key) const {
    // lower_bound depends on the entries being sorted by key; in an unsorted table, keys that are
    // present can be missed.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    if (it == entries_.end() || it->key != key) return nullptr;
    return &*it;
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
    const AssetEntry* entry = find(key);
    if (!entry) return std::nullopt;
    return brotli_decompress(entry->brotli, entry->size);
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> data,
                                                           std::size_t size) {
    // One spare byte: a stream longer than announced fails instead of being cut short.
    std::vector<std::uint8_t> out(size + 1);
    std::size_t out_size = out.size();
    if (BrotliDecoderDecompress(data.size(), data.data(), &out_size, out.data()) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        out_size != size)
        return std::nullopt;
    // After a successful decode out_size equals size, so this only removes the spare byte.
    out.resize(size);
    return out;
}

}  // namespace vornex
