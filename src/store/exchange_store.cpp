#include "store/exchange_store.h"

#include <optional>

#include "model/line_kinds.h"
#include "model/line_references.h"
#include "model/unicode_text.h"
#include "store/database.h"
#include "store/estimate_store.h"

namespace vornex {

namespace {

constexpr std::string_view same_item =
    "SELECT 1 FROM catalog_items WHERE id = ?1 AND lower(name) = lower(?2)";
constexpr std::string_view formula_update = "UPDATE estimate_lines SET formula = ?1 WHERE id = ?2";

std::expected<void, std::string> keep_only_our_catalogue_links(sqlite3* db,
                                                               std::vector<EstimateLine>& rows) {
    std::optional<Statement> lookup;
    for (EstimateLine& row : rows) {
        if (!row.catalog_item_id) continue;
        if (!lookup) {
            auto prepared = Statement::prepare(db, same_item);
            if (!prepared) return std::unexpected(prepared.error());
            lookup.emplace(std::move(*prepared));
        }
        lookup->reset();
        lookup->bind(1, *row.catalog_item_id).bind(2, unicode_trim(row.name));
        auto found = lookup->step();
        if (!found) return std::unexpected(found.error());
        if (!*found) row.catalog_item_id.reset();
    }
    return {};
}

// The file's line ids, in row order, renamed to the ids the rows were stored under. A reference
// to an id the file does not hold read 0 there and must not come to name whichever line got
// that id here: it is renamed to an id no line has.
std::expected<void, std::string> follow_references(sqlite3* db,
                                                   const std::vector<EstimateLine>& file_rows,
                                                   const std::vector<EstimateLine>& stored) {
    LineIdMap new_ids;
    for (std::size_t k = 0; k < file_rows.size() && k < stored.size(); ++k) {
        if (file_rows[k].id && stored[k].id) new_ids.try_emplace(*file_rows[k].id, *stored[k].id);
    }
    std::optional<Statement> update;
    for (const EstimateLine& line : stored) {
        if (!line.formula) continue;
        std::string formula = rewrite_line_references(*line.formula, new_ids, no_line_id);
        if (formula == *line.formula) continue;
        if (!update) {
            auto prepared = Statement::prepare(db, formula_update);
            if (!prepared) return std::unexpected(prepared.error());
            update.emplace(std::move(*prepared));
        }
        update->reset();
        if (auto done = update->bind(1, formula).bind(2, *line.id).run(); !done) return done;
    }
    return {};
}

}  // namespace

std::expected<EstimateData, std::string> import_exchange_estimate(sqlite3* db,
                                                                  const VrnxFile& file) {
    return in_transaction(db, [&]() -> std::expected<EstimateData, std::string> {
        auto created = insert_new_estimate(db, file.metadata.object_name);
        if (!created) return std::unexpected(created.error());

        SaveEstimatePayload payload;
        payload.estimate = created->estimate;
        payload.estimate.mode = std::string(estimate_mode::simple);
        payload.estimate.mode_mask_json.reset();
        payload.estimate.calc_params_json.reset();
        payload.estimate.kp_json.reset();
        payload.lines = renumber_imported_rows(file.rows, created->estimate.id);
        // The file carries no calculator values: a formula naming one would compute 0 at the next
        // edit. Its quantity stays as the number it was.
        for (EstimateLine& line : payload.lines)
            if (line.formula && names_calculator_value(*line.formula)) line.formula.reset();
        if (auto kept = keep_only_our_catalogue_links(db, payload.lines); !kept)
            return std::unexpected(kept.error());
        payload.footer = file.footer;
        payload.footer.estimate_id = created->estimate.id;

        auto stored = store_estimate(db, payload);
        if (!stored) return std::unexpected(stored.error());
        if (auto followed = follow_references(db, file.rows, stored->lines); !followed)
            return std::unexpected(followed.error());
        return load_estimate(db, created->estimate.id);
    });
}

}  // namespace vornex
