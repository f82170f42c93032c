// Markup formulas as users write them; compute_totals evaluates one per estimate when the
// estimates list is built.
#include <benchmark/benchmark.h>

#include "model/formula.h"

namespace {

const std::map<std::string, double> sums{{"works", 125000.5}, {"materials", 48200},
                                         {"delivery", 3500},  {"equipment", 12000},
                                         {"advance", 50000},  {"extras", 1800}};

void run(benchmark::State& state, const char* formula) {
    for (auto _ : state) {
        auto result = vornex::evaluate_formula(formula, sums);
        benchmark::DoNotOptimize(result);
    }
}

BENCHMARK_CAPTURE(run, english_percent, "works*0.1");
BENCHMARK_CAPTURE(run, russian_percent, "работы*0.1");
BENCHMARK_CAPTURE(run, russian_mixed, "(Работы + материалы + техника) * 0.15 + доп");
BENCHMARK_CAPTURE(run, functions, "max(works*0.1, 5000) + round(materials*0.05)");
BENCHMARK_CAPTURE(run, parse_error, "допуск*0.1");

}  // namespace
