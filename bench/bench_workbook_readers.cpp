// The catalogue file reader against openpyxl's read-only mode, on the same 10,000-item workbook
// written twice: by openpyxl (inline strings) and by libxlsxwriter (shared strings). Both readers
// run in this program's run, so the ratio compares like with like; openpyxl is timed inside its
// own interpreter (bench/openpyxl_workbook.py, fastest of its reads), without the interpreter's
// start. The aim is a reader at least ten times faster.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/catalog_file.h"
#include "support/temp_folder.h"
#include "support/xlsx_fixtures.h"

namespace vornex {
namespace {

constexpr int item_rows = 10'000;
const char* const names[] = {"Монтаж розеток", "Кабель ВВГнг 3×2,5", "Штукатурка стен по маякам",
                             "Аренда экскаватора", "Плитка керамическая напольная"};
const char* const units[] = {"шт", "м", "м²", "смена", "м²"};

std::string script() { return std::string(VORNEX_BENCH_DIR) + "/openpyxl_workbook.py"; }
const char* python = "/usr/bin/python3";

const TempFolder& workbooks() {
    static TempFolder folder;
    static bool written = [] {
        SheetRows rows;
        rows.push_back({std::string("Артикул"), std::string("Наименование"), std::string("Ед"),
                        std::string("Цена"), std::string("Себестоимость")});
        for (int i = 0; i < item_rows; ++i)
            rows.push_back({fmt::format("A-{:05}", i), fmt::format("{} №{}", names[i % 5], i),
                            std::string(units[i % 5]), 100.0 + i * 0.5, 80.0 + i * 0.25});
        write_xlsx(folder / "xlsxwriter.xlsx", rows);
        std::string command =
            fmt::format("{} {} write {}", python, script(), (folder / "openpyxl.xlsx").string());
        return std::system(command.c_str()) == 0;
    }();
    (void)written;
    return folder;
}

void ours(benchmark::State& state, const char* file) {
    const auto path = workbooks() / file;
    for (auto _ : state) {
        auto data = read_catalog_file(path);
        if (!data || data->items.size() != item_rows) {
            state.SkipWithError(data ? "wrong item count" : data.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(data);
    }
}

// Each iteration is openpyxl's fastest of three reads, as it measured them itself.
void openpyxl(benchmark::State& state, const char* file) {
    const std::string command =
        fmt::format("{} {} read {} 3", python, script(), (workbooks() / file).string());
    for (auto _ : state) {
        FILE* pipe = ::popen(command.c_str(), "r");
        double seconds = 0;
        if (pipe == nullptr || std::fscanf(pipe, "%lf", &seconds) != 1 || ::pclose(pipe) != 0) {
            state.SkipWithError("openpyxl did not read the workbook (python3-openpyxl installed?)");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

BENCHMARK_CAPTURE(ours, openpyxl_written, "openpyxl.xlsx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openpyxl, openpyxl_written, "openpyxl.xlsx")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, xlsxwriter_written, "xlsxwriter.xlsx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openpyxl, xlsxwriter_written, "xlsxwriter.xlsx")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vornex
