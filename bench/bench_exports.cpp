// The exports against their floors, each pair in one run: the PDF of a 1,000-line estimate
// against deflating the two embedded fonts alone (what every PDF export must do), and the
// workbook of a 10,000-line estimate against libxlsxwriter writing the same cells bare.
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <string>

#include "files/atomic_write.h"
#include "files/pdf_export.h"
#include "files/pdf_fonts.h"
#include "files/xlsx_export.h"
#include "support/estimate_fixtures.h"
#include "support/temp_folder.h"

namespace {

using namespace vornex;

// Builds an estimate of the given size: every 25th line, starting at 0, is a numbered section (i =
// 50 gives section 3), and the rest are full lines whose category cycles through work, material
// and equipment.
EstimateData estimate_of(int lines) {
    std::vector<EstimateLine> list;
    list.reserve(lines);
    const char* categories[] = {"work", "material", "equipment"};
    for (int i = 0; i < lines; ++i) {
        if (i % 25 == 0) {
            list.push_back(
                make_line("section", fmt::format("Раздел {}: черновые работы", i / 25 + 1)));
            continue;
        }
        list.push_back(make_line(
            "full", fmt::format("Штукатурка стен по маякам, слой до 30 мм, позиция {}", i), "м2",
            10.5 + i, 450.25, std::nullopt, categories[i % 3]));
    }
    EstimateFooter footer;
    // The footer enables delivery and advance and sets a markup formula and one extra amount, so
    // the exports have footer rows to compute and write.
    footer.show_delivery = true;
    footer.delivery = 3500;
    footer.show_advance = true;
    footer.advance = 50000;
    footer.markup_formula = "работы*0.1";
    footer.extras_json = R"([{"label":"Вывоз мусора","amount":4500}])";
    return make_estimate("Квартира на Ленина, 15", std::move(list), footer);
}

// The whole export but the database: the document built in memory and written atomically.
void pdf_export_1000_lines(benchmark::State& state) {
    // The estimate is built once outside the loop, so only rendering and writing are timed.
    const EstimateData data = estimate_of(1000);
    TempFolder folder;
    for (auto _ : state) {
        // Each iteration renders the whole PDF in memory and writes it atomically over the same
        // file.
        auto written =
            write_file_atomically(folder / "estimate.pdf", estimate_pdf_bytes(data, std::nullopt));
        if (!written) state.SkipWithError(written.error().c_str());
    }
}

void pdf_fonts_deflated_alone(benchmark::State& state) {
    for (auto _ : state) {
        // DoNotOptimize keeps each compressed result alive, so the deflate work cannot be dropped.
        benchmark::DoNotOptimize(deflate_font(sans_serif_font().bytes));
        benchmark::DoNotOptimize(deflate_font(serif_font().bytes));
    }
}

void xlsx_export_10000_lines(benchmark::State& state) {
    const EstimateData data = estimate_of(10000);
    TempFolder folder;
    for (auto _ : state) {
        auto written = write_estimate_workbook(data, folder / "estimate.xlsx");
        if (!written) state.SkipWithError(written.error().c_str());
    }
}

// The same cells, formulas and cached values through libxlsxwriter directly: no totals, no
// atomic write, one plain file.
void xlsx_bare_10000_lines(benchmark::State& state) {
    // estimate_of(10000) yields 400 section lines and 9,600 full lines.
    const EstimateData data = estimate_of(10000);
    TempFolder folder;
    const std::string path = (folder / "bare.xlsx").string();
    for (auto _ : state) {
        lxw_workbook* workbook = workbook_new(path.c_str());
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Лист1");
        // Sets six columns, 0 to 5, each to width 12.
        for (int column = 0; column < 6; ++column)
            worksheet_set_column(sheet, column, column, 12, nullptr);
        lxw_format* bold = workbook_add_format(workbook);
        format_set_bold(bold);
        format_set_font_size(bold, 11);
        worksheet_write_string(sheet, 0, 1, data.estimate.object_name.c_str(), nullptr);
        for (const char* title :
             {"№", "Наименование работ", "Ед.изм.", "Объем работ", "Стоимость", "Сумма"})
            worksheet_write_string(sheet, 1, 0, title, bold);
        // Line rows start at row 2, below the title in row 0 and the headings in row 1.
        lxw_row_t row = 2;
        for (const auto& line : data.lines) {
            // Column 0 numbers the lines from 1, so row 2 gets 1.
            worksheet_write_number(sheet, row, 0, row - 1, nullptr);
            worksheet_write_string(sheet, row, 1, line.name.c_str(), nullptr);
            // Unit, quantity and price are written only when present, so cells for absent values
            // stay empty.
            if (line.unit) worksheet_write_string(sheet, row, 2, line.unit->c_str(), nullptr);
            if (line.quantity) worksheet_write_number(sheet, row, 3, *line.quantity, nullptr);
            if (line.unit_price) worksheet_write_number(sheet, row, 4, *line.unit_price, nullptr);
            // Spreadsheet rows count from 1, so row index 2 gets "=D3*$E$3"; the cached value is
            // quantity × price, with a missing value counting as zero.
            worksheet_write_formula_num(sheet, row, 5, fmt::format("=D{0}*$E${0}", row + 1).c_str(),
                                        nullptr,
                                        line.quantity.value_or(0) * line.unit_price.value_or(0));
            ++row;
        }
        // Nine summary rows follow the lines, with fixed figures 0, 1000.5, and so on up to 8004.
        for (int i = 0; i < 9; ++i) {
            worksheet_write_string(sheet, row, 4, "Итог", nullptr);
            worksheet_write_number(sheet, row, 5, 1000.5 * i, nullptr);
            ++row;
        }
        // Two more sheets are added, both empty.
        workbook_add_worksheet(workbook, "Лист2");
        workbook_add_worksheet(workbook, "Лист3");
        // workbook_close writes the file and frees the workbook; if it fails, the benchmark is
        // skipped.
        if (workbook_close(workbook) != LXW_NO_ERROR) state.SkipWithError("workbook_close failed");
    }
}

BENCHMARK(pdf_export_1000_lines)->Unit(benchmark::kMillisecond);
BENCHMARK(pdf_fonts_deflated_alone)->Unit(benchmark::kMillisecond);
BENCHMARK(xlsx_export_10000_lines)->Unit(benchmark::kMillisecond);
BENCHMARK(xlsx_bare_10000_lines)->Unit(benchmark::kMillisecond);

}  // namespace
