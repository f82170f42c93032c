// JSON texts stored with an estimate and read by the exports: the footer's extras list and a
// line's row format, as the CSV and PDF exports and the totals read them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/csv_export.h"
#include "files/export_text.h"
#include "files/pdf_export.h"
#include "model/totals.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    vornex::EstimateData estimate;
    estimate.estimate.object_name = "x";
    vornex::EstimateLine line;
    line.line_type = "full";
    line.name = "a";
    line.format_json = text;
    estimate.lines = {line};
    estimate.footer.extras_json = text;
    estimate.footer.markup_formula = "extras";
    (void)vornex::parse_extras_values(text);
    (void)vornex::estimate_csv_text(estimate);
    (void)vornex::estimate_pdf_rows(estimate, false);
    (void)vornex::compute_totals(estimate.lines, estimate.footer);
    return 0;
}
