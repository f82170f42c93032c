// The estimate store against the bare SQLite work for the same rows: saving an estimate of
// 1,000 lines (the transaction and the reload of the reply) and listing 1,000 estimates of 30
// lines with their totals. The bare variants run the same statements, prepared once, in plain
// loops, so the ratio of the two shows the store's own cost.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <memory>
#include <string>
#include <vector>

#include "model/totals.h"
#include "store/estimate_store.h"
#include "support/temp_folder.h"

namespace vornex {
namespace {

// The column order here fixes the placeholder numbers that bind_line fills, from ?1 for the
// estimate id through ?15 for the formula.
constexpr std::string_view insert_sql =
    "INSERT INTO estimate_lines (estimate_id, sort_order, line_type, name, unit, quantity, "
    "unit_price, "
    "fixed_total, catalog_item_id, name_bold, category, format_json, sku, cost_price, formula)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";
// Lines come back ordered by sort_order, which is the order the payload saved them in.
constexpr std::string_view lines_sql =
    "SELECT id, estimate_id, sort_order, line_type, name, unit, quantity, unit_price, fixed_total, "
    "catalog_item_id, name_bold, category, format_json, sku, cost_price, formula\n"
    "FROM estimate_lines WHERE estimate_id = ?1 ORDER BY sort_order";
constexpr std::string_view footer_sql =
    "SELECT estimate_id, materials, delivery, advance, show_materials, show_delivery, "
    "show_advance, "
    "markup_formula, extras_json\nFROM estimate_footers WHERE estimate_id = ?1";

// Every tenth line is a section and every third line a material; for k = 3 the line is full,
// material, quantity 15.5 at 450.
EstimateLine sample_line(int k) {
    EstimateLine line;
    line.sort_order = k;
    line.line_type = k % 10 == 0 ? "section" : "full";
    line.name = "Штукатурка стен гипсовой смесью, позиция " + std::to_string(k);
    line.unit = "м2";
    line.quantity = 12.5 + k;
    line.unit_price = 450;
    line.category = k % 3 == 0 ? "material" : "work";
    line.format_json = R"({"bold":false})";
    return line;
}

// Opens a database either in memory or on a file in its own temporary folder. The folder is
// declared before the connection, so it exists when the file opens and is removed only after the
// connection closes.
struct Fixture {
    explicit Fixture(const char* where) {
        std::filesystem::path path =
            where == std::string_view(":memory:") ? where : folder / "kalvora.db";
        connection = open_database(path).value();
    }
    sqlite3* db() { return connection.get(); }

    TempFolder folder;
    Database connection;
};

// Creates an estimate and stores 1,000 sample lines once, so the returned lines carry database
// ids; each timed save then rewrites an estimate that already exists.
SaveEstimatePayload thousand_line_payload(sqlite3* db) {
    EstimateData created = insert_new_estimate(db, "Офис").value();
    SaveEstimatePayload payload{created.estimate, {}, created.footer};
    for (int k = 0; k < 1000; ++k) payload.lines.push_back(sample_line(k));
    // Saved once, as the editor saves an open estimate again: the lines carry their ids.
    payload.lines = store_estimate(db, payload).value().lines;
    return payload;
}

void save_estimate_store(benchmark::State& run, const char* where) {
    Fixture fixture(where);
    SaveEstimatePayload payload = thousand_line_payload(fixture.db());
    for (auto _ : run) {
        // Each iteration runs the store's full save of the same payload, including whatever reply
        // it builds.
        auto saved = store_estimate(fixture.db(), payload);
        if (!saved) run.SkipWithError(saved.error().c_str());
        benchmark::DoNotOptimize(saved);
    }
}

// Binds the 15 placeholders of insert_sql in column order; the same call serves both the bare save
// and the fixture fill.
void bind_line(Statement& insert, std::int64_t estimate_id, const EstimateLine& l) {
    insert.bind(1, estimate_id)
        .bind(2, static_cast<std::int64_t>(l.sort_order))
        .bind(3, l.line_type)
        .bind(4, l.name)
        .bind(5, l.unit)
        .bind(6, l.quantity)
        .bind(7, l.unit_price)
        .bind(8, l.fixed_total)
        .bind(9, l.catalog_item_id)
        .bind(10, l.name_bold)
        .bind(11, l.category)
        .bind(12, l.format_json)
        .bind(13, l.sku)
        .bind(14, l.cost_price)
        .bind(15, l.formula);
}

// The rows of the line query read column by column, without the checks of the row mapper.
std::vector<EstimateLine> bare_lines(Statement& query, std::int64_t id) {
    // The statement is reused across calls, so it is reset before the next id is bound.
    query.reset();
    query.bind(1, id);
    std::vector<EstimateLine> lines;
    // value_or(false) ends the loop both after the last row and on a step error, returning the
    // lines read so far.
    while (query.step().value_or(false)) {
        EstimateLine l;
        l.id = query.int64(0);
        l.estimate_id = query.int64(1);
        l.sort_order = static_cast<std::int32_t>(query.int64(2));
        l.line_type = query.text(3);
        l.name = query.text(4);
        l.unit = query.opt_text(5);
        l.quantity = query.opt_real(6);
        l.unit_price = query.opt_real(7);
        l.fixed_total = query.opt_real(8);
        l.catalog_item_id = query.opt_int64(9);
        // name_bold is stored as an integer, and any non-zero value reads as true.
        l.name_bold = query.int64(10) != 0;
        l.category = query.text(11);
        l.format_json = query.opt_text(12);
        l.sku = query.opt_text(13);
        l.cost_price = query.opt_real(14);
        l.formula = query.opt_text(15);
        lines.push_back(std::move(l));
    }
    return lines;
}

// Reads the estimate's single footer row; with no row, the footer stays default-constructed.
EstimateFooter bare_footer(Statement& query, std::int64_t id) {
    query.reset();
    query.bind(1, id);
    EstimateFooter f;
    if (query.step().value_or(false)) {
        f = {query.int64(0),      query.real(1),       query.real(2),
             query.real(3),       query.int64(4) != 0, query.int64(5) != 0,
             query.int64(6) != 0, query.opt_text(7),   query.opt_text(8)};
    }
    return f;
}

// Performs the store's save by hand: the same statements, prepared once outside the loop, run in
// one transaction, followed by the reload of header, lines and footer. Comparing this with
// save_estimate_store shows the store's own cost.
void save_estimate_bare(benchmark::State& run, const char* where) {
    Fixture fixture(where);
    SaveEstimatePayload payload = thousand_line_payload(fixture.db());
    sqlite3* db = fixture.db();
    auto update = Statement::prepare(
                      db, "UPDATE estimates SET object_name = ?1, updated_at = ?2 WHERE id = ?3")
                      .value();
    auto remove =
        Statement::prepare(db, "DELETE FROM estimate_lines WHERE estimate_id = ?1").value();
    auto insert = Statement::prepare(db, insert_sql).value();
    auto footer =
        Statement::prepare(db, "UPDATE estimate_footers SET materials = ?1 WHERE estimate_id = ?2")
            .value();
    auto header =
        Statement::prepare(
            db, "SELECT id, object_name, created_at, updated_at, mode FROM estimates WHERE id = ?1")
            .value();
    auto lines = Statement::prepare(db, lines_sql).value();
    auto footer_read = Statement::prepare(db, footer_sql).value();
    const std::int64_t id = payload.estimate.id;
    for (auto _ : run) {
        // All writes of one save commit together; value() on any failed step throws and ends the
        // run.
        exec_sql(db, "BEGIN DEFERRED").value();
        update.reset();
        update.bind(1, payload.estimate.object_name)
            .bind(2, "2026-01-01T00:00:00Z")
            .bind(3, id)
            .run()
            .value();
        // Every line of the estimate is deleted and the whole payload reinserted, so the table
        // holds 1,000 lines for this estimate after each iteration.
        remove.reset();
        remove.bind(1, id).run().value();
        for (const EstimateLine& l : payload.lines) {
            insert.reset();
            bind_line(insert, id, l);
            insert.run().value();
        }
        footer.reset();
        // Only the footer's materials column is written, set to zero.
        footer.bind(1, 0.0).bind(2, id).run().value();
        exec_sql(db, "COMMIT").value();

        // After the commit, the estimate is read back as a reply needs it: the header's name, all
        // lines, then the footer.
        header.reset();
        header.bind(1, id);
        header.step().value();
        std::string name = header.text(1);
        auto read = bare_lines(lines, id);
        auto f = bare_footer(footer_read, id);
        benchmark::DoNotOptimize(name);
        benchmark::DoNotOptimize(read);
        benchmark::DoNotOptimize(f);
    }
}

// 1,000 estimates of 30 lines each, written straight into the tables.
void fill_estimates(sqlite3* db) {
    // All 1,000 estimates, their footers and 30,000 lines go in one transaction.
    exec_sql(db, "BEGIN").value();
    auto header =
        Statement::prepare(
            db, "INSERT INTO estimates (object_name, created_at, updated_at) VALUES (?1, ?2, ?2)")
            .value();
    auto footer = Statement::prepare(db,
                                     "INSERT INTO estimate_footers (estimate_id, materials, "
                                     "markup_formula) VALUES (?1, 1500, ?2)")
                      .value();
    auto insert = Statement::prepare(db, insert_sql).value();
    for (int e = 0; e < 1000; ++e) {
        header.reset();
        // The stamp holds e as minutes and seconds, so e = 125 gives minute 02, second 05; every e
        // below 3,600 gets its own stamp, and the newest-first listing has a single order.
        header.bind(1, "Объект " + std::to_string(e))
            .bind(2, fmt::format("2026-01-01T00:{:02}:{:02}Z", e / 60 % 60, e % 60))
            .run()
            .value();
        // The id of the estimate just inserted keys its footer and its 30 lines.
        std::int64_t id = sqlite3_last_insert_rowid(db);
        footer.reset();
        // Odd estimates get a markup formula and even ones an empty string.
        footer.bind(1, id).bind(2, e % 2 ? "works*0.1" : "").run().value();
        for (int k = 0; k < 30; ++k) {
            insert.reset();
            bind_line(insert, id, sample_line(k));
            insert.run().value();
        }
    }
    exec_sql(db, "COMMIT").value();
}

void list_estimates_store(benchmark::State& run, const char* where) {
    Fixture fixture(where);
    fill_estimates(fixture.db());
    for (auto _ : run) {
        auto list = list_estimates(fixture.db());
        // A failure, or any list other than 1,000 estimates, skips the benchmark.
        if (!list || list->size() != 1000) run.SkipWithError("list failed");
        benchmark::DoNotOptimize(list);
    }
}

// Performs the listing by hand: headers newest first, then each estimate's lines and footer
// through statements prepared once.
void list_estimates_bare(benchmark::State& run, const char* where) {
    Fixture fixture(where);
    fill_estimates(fixture.db());
    sqlite3* db = fixture.db();
    auto headers =
        Statement::prepare(db,
                           "SELECT id, object_name, created_at, updated_at, mode, mode_mask_json, "
                           "calc_params_json, kp_json FROM estimates ORDER BY updated_at DESC")
            .value();
    auto lines = Statement::prepare(db, lines_sql).value();
    auto footer = Statement::prepare(db, footer_sql).value();
    for (auto _ : run) {
        headers.reset();
        std::vector<EstimateSummary> list;
        while (headers.step().value_or(false)) {
            std::int64_t id = headers.int64(0);
            auto rows = bare_lines(lines, id);
            auto f = bare_footer(footer, id);
            // The total is the footer's materials plus quantity × price for each line, with a
            // missing quantity or price counting as zero; the markup formula is not evaluated
            // here.
            double total = f.materials;
            for (const auto& l : rows) total += l.quantity.value_or(0) * l.unit_price.value_or(0);
            list.push_back(
                {id, headers.text(1), headers.text(2), headers.text(3), total, headers.text(4)});
        }
        benchmark::DoNotOptimize(list);
    }
}

// File and in-memory variants of the save separate the disk's share of the cost; the listing runs
// on a file only.
BENCHMARK_CAPTURE(save_estimate_store, file_1000_lines, "file")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(save_estimate_bare, file_1000_lines, "file")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(save_estimate_store, memory_1000_lines, ":memory:")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(save_estimate_bare, memory_1000_lines, ":memory:")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(list_estimates_store, file_1000x30, "file")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(list_estimates_bare, file_1000x30, "file")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vornex
