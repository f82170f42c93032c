// The estimate as a PDF document of plain text rows on A4 pages, each headed by the object name,
// with both embedded fonts so that Cyrillic text shows and copies out. Built whole in memory.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"

namespace vornex {

struct PdfRow {
    std::string text;
    bool serif = false;

    bool operator==(const PdfRow&) const = default;
};

// True for the serif print fonts: "times", "georgia", "palatino", "pt serif" and
// "times new roman", trimmed and with ASCII letters in any case.
bool is_serif_font(std::string_view name);

// More than 48 characters become the first 48 and "...".
std::string truncate_name(std::string_view text);

// The line rows, then the totals rows; `serif` is the document's flag.
std::vector<PdfRow> estimate_pdf_rows(const EstimateData& data, bool serif);

// The whole file. `print_font` none reads as "system-ui".
std::string estimate_pdf_bytes(const EstimateData& data,
                               const std::optional<std::string>& print_font);

}  // namespace vornex
