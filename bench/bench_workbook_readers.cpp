// The catalogue file reader against openpyxl's read-only mode, on the same 10,000-item workbook
// written twice: by openpyxl (inline strings) and by libxlsxwriter (shared strings). Both readers
// run in each repetition, one right after the other, so the ratio compares like with like under
// the same load: ours as the fastest of ten reads, openpyxl as the fastest of three timed inside
// its own interpreter (bench/openpyxl_workbook.py), without the interpreter's start. Each
// repetition prints both times and the ratio beside its aim: a reader at least ten times faster.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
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

constexpr double aim = 10;

// Seconds of our fastest of `reads` reads, or a negative number when a read fails.
double ours_fastest(const std::filesystem::path& path, int reads) {
    double best = 1e9;
    for (int i = 0; i < reads; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto data = read_catalog_file(path);
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (!data || data->items.size() != item_rows) return -1;
        benchmark::DoNotOptimize(data);
        best = std::min(best, elapsed.count());
    }
    return best;
}

// Seconds of openpyxl's fastest of three reads, as it measured them, or a negative number.
double openpyxl_fastest(const std::filesystem::path& path) {
    const std::string command = fmt::format("{} {} read {} 3", python, script(), path.string());
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    double seconds = 0;
    const bool read = std::fscanf(pipe, "%lf", &seconds) == 1;
    return ::pclose(pipe) == 0 && read ? seconds : -1;
}

void against_openpyxl(benchmark::State& state, const char* file) {
    const auto path = workbooks() / file;
    for (auto _ : state) {
        const double theirs = openpyxl_fastest(path);
        const double ours = ours_fastest(path, 10);
        if (theirs < 0) {
            state.SkipWithError("openpyxl did not read the workbook (python3-openpyxl installed?)");
            break;
        }
        if (ours < 0) {
            state.SkipWithError("our reader did not read the workbook");
            break;
        }
        state.SetIterationTime(ours);
        state.counters["ours_ms"] = ours * 1e3;
        state.counters["openpyxl_ms"] = theirs * 1e3;
        state.counters["ratio"] = theirs / ours;
        state.counters["aim"] = aim;
        state.counters["met"] = theirs / ours >= aim ? 1 : 0;
    }
}

// Every repetition is printed: the aim holds only when every run meets it.
BENCHMARK_CAPTURE(against_openpyxl, openpyxl_written, "openpyxl.xlsx")
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(against_openpyxl, xlsxwriter_written, "xlsxwriter.xlsx")
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vornex
