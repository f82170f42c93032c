// Catalogue imports of the size crews keep: the catalogue's own export of 72,018 items and a
// CSV price list of 50,000 rows, each imported into an emptied catalogue (every item new) and
// over the catalogue that already holds them (every item an update), in the same run. The aim:
// an import over the catalogue costs what a fresh import costs.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/export_commands.h"
#include "app/transfer_commands.h"
#include "store/database.h"
#include "support/command_harness.h"
#include "support/temp_folder.h"

namespace vornex {
namespace {

namespace fs = std::filesystem;

constexpr int exported_items = 72'018;
constexpr int csv_rows = 50'000;

// Each instance is a database of its own: a temporary folder, a test host and the app state opened
// on a file inside it, and value() throws if registration fails. Members are destroyed in reverse
// order, so the state goes before the host and the folder.
struct Live {
    TempFolder folder;
    TestHost host;
    std::shared_ptr<AppState> state;

    Live() { state = register_app_state(host, folder / "kalvora.db").value(); }
    sqlite3* db() { return state->db.get(); }
};

// A catalogue as the program keeps it: names, units, prices, all three types and categories.
void fill_catalogue(Live& live, int count) {
    (void)exec_sql(live.db(), "DELETE FROM catalog_items");
    (void)exec_sql(
        live.db(),
        fmt::format("WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < {}) "
                    "INSERT INTO catalog_items (name, unit, default_price, line_type, category) "
                    "SELECT CASE k % 5 WHEN 0 THEN 'Монтаж розеток' WHEN 1 THEN 'Кабель ВВГнг "
                    "3×2,5' WHEN 2 THEN 'Штукатурка стен по маякам' WHEN 3 THEN 'Аренда "
                    "экскаватора' ELSE 'Плитка керамическая напольная' END || ' №' || k, "
                    "CASE k % 5 WHEN 3 THEN 'смена' ELSE 'шт' END, 100 + k * 0.5, "
                    "CASE k % 7 WHEN 0 THEN 'fixed' WHEN 1 THEN 'quantity_only' ELSE 'full' END, "
                    "CASE k % 3 WHEN 0 THEN 'work' WHEN 1 THEN 'material' ELSE 'equipment' END "
                    "FROM n",
                    count - 1));
}

// Builds the two input files once in its own database: the workbook exported from a catalogue of
// exported_items rows, and a CSV of csv_rows rows.
struct Files {
    Live live;
    fs::path workbook;
    fs::path csv;

    Files() : workbook(live.folder / "справочник.xlsx"), csv(live.folder / "прайс.csv") {
        // The recursive sequence runs from 0 to count − 1, so the catalogue, its export and each
        // import of it hold exactly exported_items items.
        fill_catalogue(live, exported_items);
        if (auto done = export_catalog_xlsx(*live.state, workbook.string()); !done)
            throw std::runtime_error(done.error());
        std::ofstream out(csv, std::ios::binary);
        out << "Артикул;Наименование;Ед. изм.;Цена, руб.\n";
        // Prices get a space before the last three digits and a decimal comma: i = 1234 gives "2
        // 234,50", and i = 5 gives "1 005,50".
        for (int i = 0; i < csv_rows; ++i)
            out << fmt::format("A-{:05};Позиция прайса №{};шт;{} {:03},50\n", i, i, 1 + i / 1000,
                               i % 1000);
    }
};

// The files are built on first use and kept for the whole run, so all four benchmarks read the
// same files.
Files& files() {
    static Files made;
    return made;
}

void import_rounds(benchmark::State& state, const fs::path& path, std::size_t expected,
                   bool over_existing) {
    // Each benchmark imports into a fresh database, separate from the one the files were made in,
    // so its catalogue starts empty.
    Live live;
    // For the over-existing case, one untimed import first stores every item, so each timed import
    // finds them all present.
    if (over_existing) (void)import_catalog_xlsx(*live.state, path.string());
    for (auto _ : state) {
        if (!over_existing) {
            // The fresh case empties the catalogue with timing paused, so only the import is
            // measured and every item is new again.
            state.PauseTiming();
            (void)exec_sql(live.db(), "DELETE FROM catalog_items");
            state.ResumeTiming();
        }
        auto counts = import_catalog_xlsx(*live.state, path.string());
        // The first count in the result must equal the file's row count; otherwise the run is
        // skipped with the error text or "wrong count".
        if (!counts || static_cast<std::size_t>((*counts)[0]) != expected) {
            state.SkipWithError(counts ? "wrong count" : counts.error().c_str());
            break;
        }
    }
    state.counters["items"] = static_cast<double>(expected);
}

void BM_CatalogueExportFresh(benchmark::State& state) {
    import_rounds(state, files().workbook, exported_items, false);
}
void BM_CatalogueExportOverExisting(benchmark::State& state) {
    import_rounds(state, files().workbook, exported_items, true);
}
void BM_PriceListCsvFresh(benchmark::State& state) {
    import_rounds(state, files().csv, csv_rows, false);
}
void BM_PriceListCsvOverExisting(benchmark::State& state) {
    import_rounds(state, files().csv, csv_rows, true);
}

// Each benchmark runs exactly three iterations, and each iteration is a whole import.
BENCHMARK(BM_CatalogueExportFresh)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CatalogueExportOverExisting)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PriceListCsvFresh)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PriceListCsvOverExisting)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vornex
