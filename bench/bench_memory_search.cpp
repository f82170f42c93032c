// Memory search over a large catalogue: the name input asks for suggestions on every key press,
// so each query should answer well under the time between two key presses (aim: 2 ms at p99).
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

namespace vornex {
namespace {

constexpr int catalogue_size = 50'000;

constexpr std::array<std::string_view, 16> actions = {
    "Монтаж",     "Установка", "Прокладка", "Демонтаж",   "Укладка", "Покраска",
    "Штукатурка", "Шпаклёвка", "Сборка",    "Устройство", "Замена",  "Подключение",
    "Кладка",     "Грунтовка", "Доставка",  "Аренда"};
constexpr std::array<std::string_view, 24> objects = {
    "кабеля",    "розеток",   "выключателей", "трубы",       "плитки",      "ламината",
    "радиатора", "смесителя", "унитаза",      "стяжки",      "перегородок", "окна",
    "двери",     "щита",      "светильников", "воздуховода", "кирпича",     "блоков",
    "кровли",    "обоев",     "потолка",      "стен",        "откосов",     "плинтуса"};
constexpr std::array<std::string_view, 12> details = {
    "ВВГнг 3×2,5", "ПВХ",           "d20",          "керамической", "бетонной", "в гофре",
    "на клей",     "металлической", "оцинкованной", "в ванной",     "на кухне", "под ключ"};

Database build_catalogue() {
    auto db = open_database(":memory:");
    if (!db) {
        fmt::print(stderr, "cannot open database: {}\n", db.error());
        std::abort();
    }
    std::mt19937 random(42);
    exec_sql(db->get(), "BEGIN");
    auto insert = Statement::prepare(
        db->get(),
        "INSERT INTO catalog_items (name, unit, default_price, line_type, category, usage_count) "
        "VALUES (?1, 'шт', ?2, 'full', 'work', ?3)");
    for (int i = 0; i < catalogue_size; ++i) {
        const std::string name =
            fmt::format("{} {} {} №{}", actions[random() % actions.size()],
                        objects[random() % objects.size()], details[random() % details.size()], i);
        insert->reset();
        insert->bind(1, name)
            .bind(2, static_cast<double>(random() % 10000))
            .bind(3, static_cast<int>(random() % 50));
        if (auto done = insert->run(); !done) {
            fmt::print(stderr, "cannot insert: {}\n", done.error());
            std::abort();
        }
    }
    exec_sql(db->get(), "COMMIT");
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

// What a user types into a name cell, key press by key press: short and long prefixes, two
// words, a rare word, a miss.
constexpr std::array<std::string_view, 12> queries = {"м",          "мо",      "монтаж", "кабел",
                                                      "монтаж каб", "уст роз", "ш",      "шту ст",
                                                      "ламин",      "d20",     "№4999",  "цемент"};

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
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}
BENCHMARK(BM_SearchMemoryMixed)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
}  // namespace vornex
