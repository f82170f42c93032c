// Memory search over a large catalogue: the name input asks for suggestions on every key press,
// so each query should answer well under the time between two key presses. Aims at p99: 5 ms for
// queries of three letters or more ("монтаж"), 10 ms for one letter ("м"). The single statement
// that scores and joins every match is timed beside it for comparison.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

#include "store/catalog_store.h"
#include "support/memory_catalogue.h"

namespace vornex {
namespace {

constexpr int catalogue_size = 50'000;

Database build_catalogue() {
    auto db = open_database(":memory:");
    if (!db || !fill_memory_catalogue(db->get(), catalogue_size)) {
        fmt::print(stderr, "cannot build the catalogue\n");
        std::abort();
    }
    return std::move(*db);
}

sqlite3* catalogue() {
    static Database db = build_catalogue();
    return db.get();
}

// How many items the full-text index matches, to read the timings against.
std::int64_t match_count(sqlite3* db, std::string_view query) {
    auto count =
        Statement::prepare(db, "SELECT COUNT(*) FROM catalog_fts WHERE catalog_fts MATCH ?1");
    count->bind(1, fts_prefix_terms(query));
    return count->step().value_or(false) ? count->int64(0) : -1;
}

constexpr const auto& queries = memory_queries;

// The median and 99th percentile of the rounds' times, as the benchmark's counters.
void report_percentiles(benchmark::State& state, std::vector<double>& micros) {
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void BM_SearchMemory(benchmark::State& state) {
    sqlite3* db = catalogue();
    const std::string_view query = queries[static_cast<size_t>(state.range(0))];
    state.SetLabel(fmt::format("{} ({} matches)", query, match_count(db, query)));
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto found = search_memory_items(db, query);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(found);
        if (!found) state.SkipWithError(found.error().c_str());
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(micros.begin(), micros.end());
    auto percentile = [&](double p) {
        return micros.empty()
                   ? 0.0
                   : micros[std::min(micros.size() - 1, static_cast<size_t>(p * micros.size()))];
    };
    state.counters["p50_us"] = percentile(0.50);
    state.counters["p99_us"] = percentile(0.99);
    state.counters["max_us"] = micros.empty() ? 0.0 : micros.back();
}
BENCHMARK(BM_SearchMemory)
    ->DenseRange(0, queries.size() - 1)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5);

// The one statement that joins and orders every match (what the search did before).
void BM_SearchMemoryOneStatement(benchmark::State& state) {
    sqlite3* db = catalogue();
    const std::string_view query = queries[static_cast<size_t>(state.range(0))];
    state.SetLabel(std::string(query));
    auto statement = Statement::prepare(
        db,
        "SELECT c.id, c.name, c.unit, c.default_price, c.line_type, c.category, c.usage_count, "
        "c.last_used, c.sku, c.cost_price FROM catalog_fts f JOIN catalog_items c ON c.id = "
        "f.rowid WHERE catalog_fts MATCH ?1 ORDER BY bm25(catalog_fts) ASC, c.usage_count DESC "
        "LIMIT 5");
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        statement->reset();
        statement->bind(1, fts_prefix_terms(query));
        auto found = collect_rows(*statement, catalog_item_from_row);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(found);
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    report_percentiles(state, micros);
}
BENCHMARK(BM_SearchMemoryOneStatement)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

// Every query in turn, as a mixed stream of key presses.
void BM_SearchMemoryMixed(benchmark::State& state) {
    sqlite3* db = catalogue();
    std::vector<double> micros;
    size_t next = 0;
    for (auto _ : state) {
        const std::string_view query = queries[next++ % queries.size()];
        const auto start = std::chrono::steady_clock::now();
        auto found = search_memory_items(db, query);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(found);
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    report_percentiles(state, micros);
}
BENCHMARK(BM_SearchMemoryMixed)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
}  // namespace vornex
