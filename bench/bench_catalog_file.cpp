// Reading a catalogue file of 10,000 items: a workbook in the header layout and the same rows
// as CSV. The target for the workbook is under 150 ms.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <fstream>

#include "files/catalog_file.h"
#include "support/temp_folder.h"
#include "support/xlsx_fixtures.h"

namespace vornex {
namespace {

// This is the row count of both fixture files, not counting the header row, and each reader must
// return exactly this many items.
constexpr int item_rows = 10'000;

const char* const names[] = {"Монтаж розеток", "Кабель ВВГнг 3×2,5", "Штукатурка стен по маякам",
                             "Аренда экскаватора", "Плитка керамическая напольная"};
const char* const units[] = {"шт", "м", "м²", "смена", "м²"};

// Builds a header row and item_rows data rows, cycling names and units by i % 5; for i = 7 the row
// is "A-00007", the third name with "№7", the third unit, price 103.5 and cost 81.75.
SheetRows catalogue_rows() {
    SheetRows rows;
    rows.push_back({std::string("Артикул"), std::string("Наименование"), std::string("Ед"),
                    std::string("Цена"), std::string("Себестоимость")});
    for (int i = 0; i < item_rows; ++i) {
        rows.push_back({fmt::format("A-{:05}", i), fmt::format("{} №{}", names[i % 5], i),
                        std::string(units[i % 5]), 100.0 + i * 0.5, 80.0 + i * 0.25});
    }
    return rows;
}

const TempFolder& fixtures() {
    static TempFolder folder;
    // The lambda runs once, on the first call, so both files exist before any benchmark reads them
    // and every benchmark shares them.
    static bool written = [] {
        SheetRows rows = catalogue_rows();
        write_xlsx(folder / "catalogue.xlsx", rows);
        // The CSV holds the same rows as the workbook, separated by semicolons; it is written in
        // binary mode so no newline translation changes the bytes.
        std::ofstream csv(folder / "catalogue.csv", std::ios::binary);
        csv << "Артикул;Наименование;Ед;Цена;Себестоимость\n";
        for (int i = 0; i < item_rows; ++i) {
            csv << fmt::format("A-{:05};{} №{};{};{};{}\n", i, names[i % 5], i, units[i % 5],
                               100.0 + i * 0.5, 80.0 + i * 0.25);
        }
        return true;
    }();
    (void)written;
    return folder;
}

void read_file(benchmark::State& state, const char* file) {
    const auto path = fixtures() / file;
    for (auto _ : state) {
        auto data = read_catalog_file(path);
        // A failed read or any count other than item_rows ends the benchmark with an error instead
        // of timing a broken read.
        if (!data || data->items.size() != item_rows) {
            state.SkipWithError(data ? "wrong item count" : data.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(data);
    }
    state.counters["rows"] = item_rows;
}

void BM_ReadCatalogWorkbook(benchmark::State& state) { read_file(state, "catalogue.xlsx"); }

// The spreadsheet reader alone: open the archive and read the first sheet into cells.
void BM_ReadWorkbookSheet(benchmark::State& state) {
    const std::string path = (fixtures() / "catalogue.xlsx").string();
    for (auto _ : state) {
        auto workbook = xlsx::Workbook::open(path);
        // A failed open is carried forward as an error of the sheet's type, so one check below
        // covers both steps.
        auto sheet =
            workbook ? workbook->read_first_worksheet() : std::unexpected(workbook.error());
        // The sheet must hold the header plus every item row, item_rows + 1 in all; a successful
        // read that holds no sheet also fails.
        if (!sheet || !*sheet || (*sheet)->height() != item_rows + 1) {
            state.SkipWithError("sheet not read");
            break;
        }
        benchmark::DoNotOptimize(sheet);
    }
}
void BM_ReadCatalogCsv(benchmark::State& state) { read_file(state, "catalogue.csv"); }

BENCHMARK(BM_ReadCatalogWorkbook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWorkbookSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCatalogCsv)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vornex
