// The editor's autosave of a 20,000-line estimate, as the native side serves it: the argument
// text read, the command run, the reply written. The whole save sends and stores every line;
// the save of changes sends the one edited line and the [id, sort_order] pairs of the others.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/records.h"
#include "store/estimate_store.h"
#include "support/command_harness.h"
#include "support/temp_folder.h"

namespace vornex {
namespace {

constexpr int line_count = 20000;

struct SavedEstimate {
    TempFolder folder;
    CommandHarness harness{folder / "kalvora.db"};
    EstimateData stored;

    SavedEstimate() {
        std::lock_guard lock(harness.state->db_mutex);
        sqlite3* db = harness.state->db.get();
        EstimateData created = insert_new_estimate(db, "Объект").value();
        SaveEstimatePayload payload{created.estimate, {}, created.footer};
        for (int k = 0; k < line_count; ++k) {
            EstimateLine line;
            line.sort_order = k;
            line.name = "позиция " + std::to_string(k);
            line.unit = "шт";
            line.quantity = 1;
            line.unit_price = 10 + k;
            payload.lines.push_back(line);
        }
        stored = store_estimate(db, payload).value();
    }

    // The argument text the page sends: the edited line alone, or every line.
    std::string arguments(bool changes, int edit) {
        EstimateData edited = stored;
        edited.lines[10].quantity = 2 + edit;
        nlohmann::json payload = nlohmann::json::parse(
            reply_estimate_data(
                changes ? EstimateData{edited.estimate, {edited.lines[10]}, edited.footer} : edited)
                .value());
        nlohmann::json args{{"payload", payload}};
        if (changes) {
            nlohmann::json kept = nlohmann::json::array();
            for (const EstimateLine& line : edited.lines)
                if (line.sort_order != 10) kept.push_back({*line.id, line.sort_order});
            args["kept"] = kept;
        }
        return args.dump();
    }
};

void editor_save(benchmark::State& run, bool changes) {
    SavedEstimate estimate;
    std::size_t sent = 0, replied = 0;
    int edit = 0;
    for (auto _ : run) {
        run.PauseTiming();
        std::string text = estimate.arguments(changes, edit++);
        run.ResumeTiming();
        auto reply = estimate.harness.dispatch(changes ? "save_estimate_changes" : "save_estimate",
                                               nlohmann::json::parse(text));
        if (!reply || !reply->ok) run.SkipWithError(reply ? reply->json.c_str() : "no command");
        // The next save's stamp: the estimate as this one left it.
        if (reply)
            estimate.stored.estimate.updated_at =
                nlohmann::json::parse(reply->json)["estimate"]["updated_at"];
        sent = text.size();
        replied = reply ? reply->json.size() : 0;
    }
    run.counters["sent_kb"] = static_cast<double>(sent) / 1024;
    run.counters["reply_kb"] = static_cast<double>(replied) / 1024;
}

BENCHMARK_CAPTURE(editor_save, whole_20000_lines, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(editor_save, changes_20000_lines, true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vornex
