// Files in and out of the database, on a database file in a temporary folder (commits reach the
// disk as in use). Aims: the 10,000-item catalogue workbook and a 5,000-line estimate workbook
// imported in under 200 ms each; an exchange-file round trip of 5,000 lines under 300 ms; a
// 1,000-line estimate duplicated in under 20 ms; a 50 MB database backed up and restored in under
// 3 s each.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <memory>

#include "app/transfer_commands.h"
#include "files/catalog_file.h"
#include "files/xlsx_import.h"
#include "store/backup.h"
#include "store/estimate_store.h"
#include "store/import_store.h"
#include "store/schema.h"
#include "support/command_harness.h"
#include "support/temp_folder.h"
#include "support/xlsx_fixtures.h"

namespace vornex {
namespace {

namespace fs = std::filesystem;

// The folder is declared first, so it is destroyed last, after host and state. Each benchmark that
// builds a Live gets its own fresh database file.
struct Live {
    TempFolder folder;
    TestHost host;
    std::shared_ptr<AppState> state;

    // value() throws std::bad_expected_access if registration fails, so a benchmark cannot go on
    // running with no state.
    Live() { state = register_app_state(host, folder / "kalvora.db").value(); }
    sqlite3* db() { return state->db.get(); }
};

// A header row plus `count` item rows that cycle through the five names by i % 5. For i = 7 this
// gives article "A-00007", name names[2] followed by №7, price 103.5 and cost 81.75.
SheetRows catalogue_rows(int count) {
    const char* const names[] = {"Монтаж розеток", "Кабель ВВГнг 3×2,5",
                                 "Штукатурка стен по маякам", "Аренда экскаватора",
                                 "Плитка керамическая напольная"};
    SheetRows rows;
    rows.push_back({std::string("Артикул"), std::string("Наименование"), std::string("Ед"),
                    std::string("Цена"), std::string("Себестоимость")});
    for (int i = 0; i < count; ++i)
        rows.push_back({fmt::format("A-{:05}", i), fmt::format("{} №{}", names[i % 5], i),
                        std::string("шт"), 100.0 + i * 0.5, 80.0 + i * 0.25});
    return rows;
}

SheetRows estimate_rows(int lines) {
    // A title row whose first cell is empty, then the header row. Line rows follow, then a
    // materials row and a grand-total row.
    SheetRows rows = {{std::monostate{}, std::string("Дом")},
                      {std::string("№"), std::string("Наименование работ"), std::string("Ед.изм."),
                       std::string("Объем работ"), std::string("Стоимость"), std::string("Сумма")}};
    for (int i = 0; i < lines; ++i) {
        // Sheet rows are 1-based and two rows come before the lines, so line i sits on row i + 3.
        // For i = 0 the formula is "=D3*$E$3" with the cached value 12.5 × 450 = 5625.
        const int r = i + 3;
        rows.push_back({double(i + 1),
                        fmt::format("Штукатурка стен гипсовой смесью, позиция {}", i),
                        std::string("м2"), 12.5 + i, 450.0,
                        SheetFormula{fmt::format("=D{}*$E${}", r, r), (12.5 + i) * 450}});
    }
    // An empty cell, used to fill the first four columns of both summary rows.
    const SheetValue none{};
    rows.push_back({none, none, none, none, std::string("Материалы"), 1000.0});
    // The total carries the formula text with a cached value of 0.
    rows.push_back(
        {none, none, none, none, std::string("Общий итог"), SheetFormula{"=SUM(F1:F2)", 0}});
    return rows;
}

EstimateData estimate_of(Live& live, int lines) {
    auto created = insert_new_estimate(live.db(), "Дом");
    // The payload starts with the new estimate's record and footer, and an empty line list that
    // the loop fills.
    SaveEstimatePayload payload{created->estimate, {}, created->footer};
    for (int k = 0; k < lines; ++k) {
        EstimateLine line;
        line.sort_order = k;
        line.line_type = k % 10 == 0 ? "section" : "full";
        line.name = fmt::format("Штукатурка стен гипсовой смесью, позиция {}", k);
        line.unit = "м2";
        line.quantity = 12.5 + k;
        line.unit_price = 450;
        line.format_json = R"({"bold":false,"size":11})";
        payload.lines.push_back(line);
    }
    return store_estimate(live.db(), payload).value();
}

// Imports a 10,000-item catalogue workbook into an emptied catalogue, each round.
void import_catalogue_rounds(benchmark::State& state, Live& live) {
    // The workbook is written once, outside the timed rounds.
    write_xlsx(live.folder / "catalogue.xlsx", catalogue_rows(10'000));
    const std::string path = (live.folder / "catalogue.xlsx").string();
    for (auto _ : state) {
        // The delete between rounds is left out of the timing, so each round imports 10,000 items
        // into an empty table and only the import is measured.
        state.PauseTiming();
        (void)exec_sql(live.db(), "DELETE FROM catalog_items");
        state.ResumeTiming();
        auto counts = import_catalog_xlsx(*live.state, path);
        // The first count must be exactly 10,000. Otherwise the run stops with "wrong count", or
        // with the import's own error if it failed.
        if (!counts || (*counts)[0] != 10'000) {
            state.SkipWithError(counts ? "wrong count" : counts.error().c_str());
            break;
        }
    }
}

void BM_ImportCatalogueWorkbook(benchmark::State& state) {
    Live live;
    import_catalogue_rounds(state, live);
}

// The same import with the index written row by row through its triggers (what it did before):
// the insert trigger is given another shape, which the import leaves to fire.
void BM_ImportCatalogueWorkbookRowByRow(benchmark::State& state) {
    Live live;
    std::string trigger(catalog_insert_trigger);
    // The extra space changes the trigger's text but not what it does. If "BEGIN" were absent,
    // find would return npos and replace would throw std::out_of_range.
    trigger.replace(trigger.find("BEGIN"), 5, "BEGIN ");
    (void)exec_sql(live.db(), "DROP TRIGGER catalog_ai; " + trigger);
    import_catalogue_rounds(state, live);
}

void BM_ImportEstimateWorkbook(benchmark::State& state) {
    Live live;
    write_xlsx(live.folder / "estimate.xlsx", estimate_rows(5'000));
    const std::string path = (live.folder / "estimate.xlsx").string();
    for (auto _ : state) {
        // Every round imports the same 5,000-line workbook into the same database. The first
        // failure stops the run.
        auto id = import_estimate_xlsx(*live.state, path);
        if (!id) {
            state.SkipWithError(id.error().c_str());
            break;
        }
    }
}

void BM_ExchangeRoundTrip(benchmark::State& state) {
    Live live;
    const std::int64_t id = estimate_of(live, 5'000).estimate.id;
    const std::string path = (live.folder / "дом.vrnx").string();
    for (auto _ : state) {
        auto written = export_estimate_vrnx(*live.state, id, path);
        // A failed export skips the read and carries its error into `read`, so one check covers
        // both steps of the round trip.
        auto read =
            written ? import_estimate_vrnx(*live.state, path) : std::unexpected(written.error());
        if (!read) {
            state.SkipWithError(read.error().c_str());
            break;
        }
    }
    // The exchange file left by the last round, in KiB.
    state.counters["file_kb"] = static_cast<double>(fs::file_size(path)) / 1024;
}

void BM_Duplicate1000Lines(benchmark::State& state) {
    Live live;
    const std::int64_t id = estimate_of(live, 1'000).estimate.id;
    for (auto _ : state) {
        // The store function is called directly rather than through a command, so the round takes
        // the connection's mutex itself, and the lock is included in the timing.
        std::lock_guard lock(live.state->db_mutex);
        auto copy = duplicate_estimate(live.db(), id);
        if (!copy) {
            state.SkipWithError(copy.error().c_str());
            break;
        }
    }
}

// A database of about 50 MB: 800 estimates of 250 lines.
Live& large_database() {
    // Shared by the backup and restore benchmarks and filled only once: the static initialiser
    // runs the lambda on the first call only.
    static Live live;
    static bool filled = [] {
        // One 250-line model estimate. The statement adds 799 estimates (k = 1…799) with
        // placeholder time stamps, then copies the model's lines into every estimate except the
        // model, giving 800 × 250 = 200,000 lines. Each copied name gains the hex text of 40
        // random bytes, that is 80 characters. {0} is the model's id, used twice. Any failure of
        // the statement is ignored.
        const EstimateData model = estimate_of(live, 250);
        (void)exec_sql(
            live.db(),
            fmt::format(
                "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 799) "
                "INSERT INTO estimates (object_name, created_at, updated_at) SELECT 'Копия ' || k, "
                "'a', 'a' FROM n; "
                "INSERT INTO estimate_lines (estimate_id, sort_order, line_type, name, unit, "
                "quantity, unit_price, "
                "format_json, formula) SELECT e.id, l.sort_order, l.line_type, l.name || ' ' || "
                "hex(randomblob(40)), "
                "l.unit, l.quantity, l.unit_price, l.format_json, 'line:1.qty * 2' FROM estimates "
                "e, estimate_lines l "
                "WHERE e.id <> {0} AND l.estimate_id = {0}",
                model.estimate.id));
        return true;
    }();
    (void)filled;
    return live;
}

void BM_Backup50MB(benchmark::State& state) {
    Live& live = large_database();
    const fs::path target = live.folder / "backup.db";
    for (auto _ : state) {
        state.PauseTiming();
        // The previous backup is removed outside the timing, so each round writes a fresh file.
        fs::remove(target);
        state.ResumeTiming();
        if (auto done = export_all_data(*live.state, target.string()); !done) {
            state.SkipWithError(done.error().c_str());
            break;
        }
    }
    // The size of the live database file in MiB, where 1 << 20 = 1,048,576 bytes.
    state.counters["db_mb"] =
        static_cast<double>(fs::file_size(live.folder / "kalvora.db")) / (1 << 20);
}

void BM_Restore50MB(benchmark::State& state) {
    Live& live = large_database();
    const fs::path backup = live.folder / "restore-from.db";
    fs::remove(backup);
    (void)export_all_data(*live.state, backup.string());
    for (auto _ : state) {
        if (auto done = import_all_data(*live.state, backup.string()); !done) {
            state.SkipWithError(done.error().c_str());
            break;
        }
    }
    // The size of the restored-from file in MiB.
    state.counters["db_mb"] = static_cast<double>(fs::file_size(backup)) / (1 << 20);
}

BENCHMARK(BM_ImportCatalogueWorkbook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportCatalogueWorkbookRowByRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportEstimateWorkbook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExchangeRoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Duplicate1000Lines)->Unit(benchmark::kMillisecond);
// These two are fixed at three iterations, since each round handles the whole large database.
BENCHMARK(BM_Backup50MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Restore50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vornex
