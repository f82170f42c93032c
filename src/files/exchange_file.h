// The estimate exchange file ("vrnx"): one estimate carried from one installation to another as
// gzip-compressed compact JSON, format version 1. This part encodes and decodes the file; the
// store writes what it holds into the database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/json_reader.h"
#include "model/records.h"

namespace vornex {

inline constexpr std::uint32_t exchange_format_version = 1;
// No real estimate comes near this; a file that inflates past it is refused.
inline constexpr std::size_t exchange_max_text_size = std::size_t{256} << 20;
// What the values of a file may number: a few for its header, columns and footer, and a line's
// fields (with room for keys a later version adds) for each of at most exchange_max_rows lines.
// The tree of a text takes many times the text's size, so a file is counted before it is built.
inline constexpr std::size_t exchange_max_rows = 50'000;
inline constexpr std::size_t exchange_base_values = 4096;
inline constexpr std::size_t exchange_values_per_row = 24;

struct VrnxMetadata {
    std::string object_name;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> customer;

    bool operator==(const VrnxMetadata&) const = default;
};

struct ColumnDef {
    std::string id;
    std::string title;
    std::string kind;

    bool operator==(const ColumnDef&) const = default;
};

struct VrnxFile {
    std::uint32_t version = exchange_format_version;
    VrnxMetadata metadata;
    std::vector<ColumnDef> columns_template;
    std::vector<EstimateLine> rows;
    EstimateFooter footer;
};

// The six columns every written file describes.
const std::vector<ColumnDef>& exchange_columns();

// The compact JSON text of an estimate's file: header texts, the columns, every line as stored
// and the footer.
std::string write_exchange_json(const EstimateData& estimate);
// The whole file: write_exchange_json, compressed.
std::string encode_exchange_file(const EstimateData& estimate);

std::expected<VrnxMetadata, std::string> read_vrnx_metadata(const JsonNode& node,
                                                            const JsonSource& source);
std::expected<ColumnDef, std::string> read_column_def(const JsonNode& node,
                                                      const JsonSource& source);
// The text read strictly as a VrnxFile, after the version probe: a version above the one this
// program writes is refused with the message that asks for an update.
std::expected<VrnxFile, std::string> read_exchange_file(std::string_view text);
// The bytes of a file: inflated (at most exchange_max_text_size), then read_exchange_file.
std::expected<VrnxFile, std::string> decode_exchange_file(std::string_view bytes);
// Reads the file at `path` and decodes it; a file too large to inflate within the limit is refused
// before it is read.
std::expected<VrnxFile, std::string> read_exchange_path(const std::filesystem::path& path);

// The rows ready to store under a new estimate: no id, the new estimate's id, and the position in
// the file as `sort_order`; every other field as in the file.
std::vector<EstimateLine> renumber_imported_rows(std::vector<EstimateLine> rows,
                                                 std::int64_t estimate_id);

}  // namespace vornex
