// The editor's autosave of 300 new lines: remembering them all in one call of
// save_lines_to_global_memory against one save_estimate of the same lines (aim: at most 1.2×),
// and the 300 calls of save_to_global_memory that the batch replaces. All through the command
// dispatcher on a database file with a 5,000-item catalogue, interleaved in one run; each round
// removes the items the previous one created, so every name is new again.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "support/command_harness.h"
#include "support/temp_folder.h"

namespace vornex {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Gives the number of lines per batch; the same 300 names serve the batch records, the single
// calls and the estimate lines.
constexpr int lines_count = 300;
constexpr int catalogue_size = 5'000;
// Sets the rounds timed inside the single benchmark iteration; the medians below are taken over
// them.
constexpr int rounds = 15;

// Any failed setup step or command aborts the whole program with a message, so no partial result
// is reported.
void must(bool ok, std::string_view what) {
    if (ok) return;
    fmt::print(stderr, "memory batch bench: {} failed\n", what);
    std::abort();
}

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sorts a copy and returns the element at size / 2, so 15 values give the 8th smallest, and an
// even count gives the upper of the middle pair.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_RememberThreeHundredNewLines(benchmark::State& run) {
    TempFolder folder;
    CommandHarness harness(folder.path() / "kalvora.db");
    must(harness.state != nullptr, "open");
    sqlite3* db = harness.state->db.get();
    // Fills the catalogue with catalogue_size items through a recursive sequence from 0 to
    // catalogue_size − 1.
    must(exec_sql(db,
                  fmt::format("INSERT INTO catalog_items (name, unit, default_price, line_type, "
                              "category) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 "
                              "FROM n WHERE i < {}) SELECT 'Материал каталога ' || i, 'шт', i, "
                              "'full', 'material' FROM n",
                              catalogue_size - 1))
             .has_value(),
         "catalogue");
    // This is the highest id after the fill; cleanup deletes every item whose id lies above it.
    const std::int64_t last_item = query_integer(db, "SELECT max(id) FROM catalog_items").value();

    // The estimate is created through the dispatcher, and its reply supplies the estimate and
    // footer that every save_estimate call reuses.
    auto created = harness.dispatch("create_estimate", json{{"objectName", "Замер"}});
    must(created && created->ok, "create_estimate");
    const json estimate = json::parse(created->json);

    json records = json::array(), lines = json::array();
    for (int i = 0; i < lines_count; ++i) {
        const std::string name = fmt::format("Новая позиция {}", i);
        // Each record names a new item with its own price, 10 + i, and does not ask for a price
        // update.
        records.push_back({{"name", name},
                           {"unit", "шт"},
                           {"price", 10 + i},
                           {"lineType", "full"},
                           {"category", "work"},
                           {"updatePrice", false}});
        // The matching estimate line has a null id and the same name, unit and price, with
        // quantity 1.
        lines.push_back({{"id", nullptr},
                         {"estimate_id", estimate["estimate"]["id"]},
                         {"sort_order", i},
                         {"line_type", "full"},
                         {"name", name},
                         {"unit", "шт"},
                         {"quantity", 1},
                         {"unit_price", 10 + i},
                         {"category", "work"}});
    }
    const json batch_args{{"lines", records}};
    const json save_args{
        {"payload",
         {{"estimate", estimate["estimate"]}, {"lines", lines}, {"footer", estimate["footer"]}}}};
    // Removes every item added after the catalogue fill, so the next round's names are new again.
    auto forget_new_items = [&] {
        must(exec_sql(db, fmt::format("DELETE FROM catalog_items WHERE id > {}", last_item))
                 .has_value(),
             "cleanup");
    };

    std::vector<double> batch, found, save, single;
    // Iterations(1) runs this loop once; the figures come from the steady clock around each
    // dispatch, not from the benchmark's own timer.
    for (auto _ : run) {
        for (int round = 0; round < rounds; ++round) {
            auto t0 = Clock::now();
            // save_estimate is timed first, as the baseline the batch is compared with.
            auto saved = harness.dispatch("save_estimate", save_args);
            auto t1 = Clock::now();
            must(saved && saved->ok, "save_estimate");
            save.push_back(millis(t1 - t0));

            t0 = Clock::now();
            auto remembered = harness.dispatch("save_lines_to_global_memory", batch_args);
            t1 = Clock::now();
            must(remembered && remembered->ok, "save_lines_to_global_memory");
            batch.push_back(millis(t1 - t0));
            // The same lines again: every name is found now, so nothing is inserted.
            t0 = Clock::now();
            auto again = harness.dispatch("save_lines_to_global_memory", batch_args);
            t1 = Clock::now();
            must(again && again->ok, "save_lines_to_global_memory again");
            found.push_back(millis(t1 - t0));
            // Cleanup after the repeated batch lets the single calls and the next round start from
            // the catalogue_size items alone.
            forget_new_items();

            // The calls one by one, as the autosave made them before: every third round.
            if (round % 3 != 0) continue;
            // Rounds 0, 3, 6, 9 and 12 time the single calls, which gives five samples against
            // fifteen for the other measures.
            t0 = Clock::now();
            for (const json& record : records) {
                auto one = harness.dispatch("save_to_global_memory", record);
                must(one && one->ok, "save_to_global_memory");
            }
            single.push_back(millis(Clock::now() - t0));
            forget_new_items();
        }
    }
    // b / s is the ratio held against the aim of at most 1.2; the counters and the printed line
    // report the same medians.
    const double b = median(batch), s = median(save), one = median(single), f = median(found);
    run.counters["batch_ms"] = b;
    run.counters["save_estimate_ms"] = s;
    run.counters["ratio"] = b / s;
    run.counters["one_by_one_ms"] = one;
    run.counters["all_found_ms"] = f;
    fmt::print(
        "remember 300 new lines in one call: {:.2f} ms; save_estimate of those lines: {:.2f} ms; "
        "ratio {:.2f} (aim <= 1.2); the same 300 lines once stored: {:.2f} ms; 300 calls one by "
        "one: {:.1f} ms (medians of {} rounds, catalogue of {} items)\n",
        b, s, b / s, f, one, rounds, catalogue_size);
}

// Runs one iteration only, since the function repeats its own rounds and reports the medians
// itself.
BENCHMARK(BM_RememberThreeHundredNewLines)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vornex
