/*
 * Reads and writes whole estimates (a header row, ordered line rows and one footer row) through
 * prepared SQL held as constants, using the Statement helpers. A whole save rewrites the header,
 * deletes every line and inserts the payload's lines again. A partial save first checks that the
 * stored header is unchanged, then deletes only the lines that are not kept and inserts the
 * changed ones. Both paths share insert_lines, which lets a line take back its id where possible
 * and maps every id it could not keep to the new one; carry_references then rewrites stored
 * formulas that name those ids. The public writers run these steps inside in_transaction and then
 * reload the result.
 */
#include "store/estimate_store.h"

#include <fmt/core.h>

#include <algorithm>
#include <map>
#include <set>

#include "model/line_kinds.h"
#include "model/line_references.h"
#include "model/time_stamp.h"
#include "model/totals.h"
#include "store/record_rows.h"

namespace vornex {

namespace {

using Status = std::expected<void, std::string>;

// Has no WHERE or ORDER clause; with appends one so the same column list serves a single estimate
// and the sorted listing.
constexpr std::string_view header_query =
    "SELECT id, object_name, created_at, updated_at, mode, mode_mask_json, calc_params_json, "
    "kp_json FROM estimates";
// The line columns without a filter, so store_estimate_changes can fetch single lines by id with
// the same row reader.
constexpr std::string_view line_query_head =
    "SELECT id, estimate_id, sort_order, line_type, name, unit, quantity, unit_price, fixed_total, "
    "catalog_item_id, name_bold, category, format_json, sku, cost_price, formula\n"
    "FROM estimate_lines";
constexpr std::string_view line_query =
    "SELECT id, estimate_id, sort_order, line_type, name, unit, quantity, unit_price, fixed_total, "
    "catalog_item_id, name_bold, category, format_json, sku, cost_price, formula\n"
    "FROM estimate_lines WHERE estimate_id = ?1 ORDER BY sort_order";
constexpr std::string_view footer_query =
    "SELECT estimate_id, materials, delivery, advance, show_materials, show_delivery, "
    "show_advance, "
    "markup_formula, extras_json\n"
    "FROM estimate_footers WHERE estimate_id = ?1";
// ?2 is used twice, so a new estimate's created_at and updated_at are equal.
constexpr std::string_view new_header =
    "INSERT INTO estimates (object_name, created_at, updated_at, mode) VALUES (?1, ?2, ?2, "
    "'simple')";
// Every other footer column takes its default.
constexpr std::string_view new_footer = "INSERT INTO estimate_footers (estimate_id) VALUES (?1)";
// With no row for ?7, the update changes nothing and still succeeds.
constexpr std::string_view header_update =
    "UPDATE estimates SET object_name = ?1, updated_at = ?2, mode = ?3, mode_mask_json = ?4,\n"
    "calc_params_json = ?5, kp_json = ?6 WHERE id = ?7";
constexpr std::string_view line_removal = "DELETE FROM estimate_lines WHERE estimate_id = ?1";
constexpr std::string_view line_insert =
    "INSERT INTO estimate_lines (estimate_id, sort_order, line_type, name, unit, quantity, "
    "unit_price, "
    "fixed_total, catalog_item_id, name_bold, category, format_json, sku, cost_price, formula)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";
// The same row stored under the id it arrived with (?16); nothing is written when a line of
// another estimate holds that id.
constexpr std::string_view line_insert_with_id =
    "INSERT INTO estimate_lines (id, estimate_id, sort_order, line_type, name, unit, quantity, "
    "unit_price, "
    "fixed_total, catalog_item_id, name_bold, category, format_json, sku, cost_price, formula)\n"
    "VALUES (?16, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)\n"
    "ON CONFLICT(id) DO NOTHING";
constexpr std::string_view formula_update = "UPDATE estimate_lines SET formula = ?1 WHERE id = ?2";
// The table's row appears only once a line has been inserted; with no row query_integer gives 0,
// and then no line id is taken back.
constexpr std::string_view last_line_id =
    "SELECT seq FROM sqlite_sequence WHERE name = 'estimate_lines'";
// An existing footer has every stored column overwritten, so a save never mixes old and new footer
// values.
constexpr std::string_view footer_upsert =
    "INSERT INTO estimate_footers (estimate_id, materials, delivery, advance, show_materials, "
    "show_delivery, "
    "show_advance, markup_formula, extras_json)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)\n"
    "ON CONFLICT(estimate_id) DO UPDATE SET\n"
    "materials = excluded.materials,\n"
    "delivery = excluded.delivery,\n"
    "advance = excluded.advance,\n"
    "show_materials = excluded.show_materials,\n"
    "show_delivery = excluded.show_delivery,\n"
    "show_advance = excluded.show_advance,\n"
    "markup_formula = excluded.markup_formula,\n"
    "extras_json = excluded.extras_json";
constexpr std::string_view copy_header =
    "INSERT INTO estimates (object_name, created_at, updated_at, mode, mode_mask_json, "
    "calc_params_json, kp_json)\n"
    "VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?6)";
// markup_formula and extras_json are not listed, so the copy gets their column defaults.
constexpr std::string_view copy_footer =
    "INSERT INTO estimate_footers (estimate_id, materials, delivery, advance, show_materials, "
    "show_delivery, "
    "show_advance)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
// Deletes only the header row; no line or footer statement runs here.
constexpr std::string_view removal = "DELETE FROM estimates WHERE id = ?1";

std::string with(std::string_view query, std::string_view clause) {
    return fmt::format("{}{}", query, clause);
}

// Reads the lines of one estimate through an already prepared line query.
std::expected<std::vector<EstimateLine>, std::string> read_lines(Statement& query,
                                                                 std::int64_t estimate_id) {
    // The reset comes before binding because one statement is reused for every estimate in
    // list_estimates.
    query.reset();
    query.bind(1, estimate_id);
    return collect_rows(query, line_from_row);
}

std::expected<EstimateFooter, std::string> read_footer(Statement& query, std::int64_t estimate_id) {
    query.reset();
    query.bind(1, estimate_id);
    auto row = query.step();
    if (!row) return std::unexpected(row.error());
    // An estimate with no footer row fails here; the callers decide whether to substitute
    // default_footer.
    if (!*row) return std::unexpected(std::string(no_rows_error));
    return footer_from_row(query);
}

std::expected<Estimate, std::string> read_header(sqlite3* db, std::int64_t id) {
    auto query = Statement::prepare(db, with(header_query, " WHERE id = ?1"));
    if (!query) return std::unexpected(query.error());
    query->bind(1, id);
    auto header = next_estimate_row(*query);
    if (!header) return std::unexpected(header.error());
    // No header row for the id is reported as no_rows_error, not as an empty estimate.
    if (!*header) return std::unexpected(std::string(no_rows_error));
    return std::move(**header);
}

// ?1 to ?15: the line's fields after its id, the estimate's id and the quantity as given.
void bind_line_fields(Statement& insert, std::int64_t estimate_id, const EstimateLine& line,
                      const std::optional<double>& quantity) {
    // Rebinding an index replaces its earlier value, so after the field range ?1 holds the
    // estimate's id and ?6 the given quantity, whatever the line itself carries there.
    bind_field_range<EstimateLine, 1, field_count<EstimateLine>>(insert, line, 1)
        .bind(1, estimate_id)
        .bind(6, quantity);
}

// Gives the references in the stored formulas of `lines` (each paired with its stored id) the
// ids in `new_ids`.
Status carry_references(sqlite3* db,
                        const std::vector<std::pair<const EstimateLine*, std::int64_t>>& stored,
                        const LineIdMap& new_ids, std::set<std::int64_t>* rewritten = nullptr) {
    if (new_ids.empty()) return {};
    std::optional<Statement> update;
    for (const auto& [line, id] : stored) {
        if (!line->formula) continue;
        std::string formula = rewrite_line_references(*line->formula, new_ids);
        // Formulas with no reference to a mapped id cause no write and are not reported in
        // rewritten.
        if (formula == *line->formula) continue;
        if (!update) {
            auto prepared = Statement::prepare(db, formula_update);
            if (!prepared) return std::unexpected(prepared.error());
            update.emplace(std::move(*prepared));
        }
        update->reset();
        if (auto done = update->bind(1, formula).bind(2, id).run(); !done) return done;
        if (rewritten) rewritten->insert(id);
    }
    return {};
}

Status update_header(sqlite3* db, const Estimate& header, const std::string& stamp) {
    auto update = Statement::prepare(db, header_update);
    if (!update) return std::unexpected(update.error());
    // The stamp goes to updated_at, which store_estimate_changes later compares against the
    // caller's copy.
    update->bind(1, header.object_name)
        .bind(2, stamp)
        .bind(3, header.mode)
        .bind(4, header.mode_mask_json)
        .bind(5, header.calc_params_json)
        .bind(6, header.kp_json)
        .bind(7, header.id);
    return update->run();
}

Status upsert_footer(sqlite3* db, std::int64_t id, const EstimateFooter& footer) {
    auto upsert = Statement::prepare(db, footer_upsert);
    if (!upsert) return std::unexpected(upsert.error());
    // The footer's own estimate_id is replaced by id, so the footer always lands on the estimate
    // being written.
    bind_field_range<EstimateFooter, 0, field_count<EstimateFooter>>(*upsert, footer, 1)
        .bind(1, id);
    return upsert->run();
}

// Inserts `lines` in their order under the estimate `id`, after the estimate's old rows for them
// are gone: a line keeps the id it arrives with when that id is free and was handed out by this
// database, any other gets a new one. `stored` gets each line with its stored id; `kept` the
// ids taken back, `moved` the ids that had to be replaced.
Status insert_lines(sqlite3* db, std::int64_t id, const std::vector<EstimateLine>& lines,
                    std::vector<std::pair<const EstimateLine*, std::int64_t>>& stored,
                    std::set<std::int64_t>& kept, LineIdMap& moved) {
    // Only ids this database has handed out are taken back, so an id from elsewhere cannot push
    // the id sequence to its end.
    auto highest = query_integer(db, last_line_id);
    // Worked case with highest 40: a line arriving as 37, which is free, is stored as 37 and kept.
    // If another estimate holds 37, the insert with id changes nothing and a plain insert gives,
    // say, 41, recorded as 37 → 41. A line arriving as 90 is above 40 and always gets a new id. A
    // line with no id gets a new one and no mapping.
    if (!highest) return std::unexpected(highest.error());
    auto insert = Statement::prepare(db, line_insert);
    if (!insert) return std::unexpected(insert.error());
    auto insert_with_id = Statement::prepare(db, line_insert_with_id);
    if (!insert_with_id) return std::unexpected(insert_with_id.error());

    for (const EstimateLine& line : lines) {
        bool placed = false;
        if (line.id && *line.id > 0 && *line.id <= *highest) {
            insert_with_id->reset();
            bind_line_fields(*insert_with_id, id, line, line.quantity);
            insert_with_id->bind(16, *line.id);
            if (auto done = insert_with_id->run(); !done) return done;
            // ON CONFLICT DO NOTHING still succeeds, so only the change count tells whether the
            // row was written under its own id.
            placed = sqlite3_changes(db) > 0;
        }
        if (!placed) {
            insert->reset();
            bind_line_fields(*insert, id, line, line.quantity);
            if (auto done = insert->run(); !done) return done;
        }
        // This is either the reused id or the one the plain insert just assigned.
        std::int64_t stored_id = sqlite3_last_insert_rowid(db);
        // The pointers refer into lines, so the caller's vector must outlive stored.
        stored.emplace_back(&line, stored_id);
        if (placed)
            kept.insert(stored_id);
        else if (line.id)
            moved.try_emplace(*line.id, stored_id);
    }
    // An id that some line of this save still holds keeps naming that line.
    std::erase_if(moved, [&](const auto& entry) { return kept.contains(entry.first); });
    return {};
}

Status write_estimate(sqlite3* db, const SaveEstimatePayload& payload, const std::string& stamp) {
    const std::int64_t id = payload.estimate.id;
    // The header is written first; the caller's transaction undoes it if any later step fails.
    if (auto done = update_header(db, payload.estimate, stamp); !done) return done;

    auto remove = Statement::prepare(db, line_removal);
    if (!remove) return std::unexpected(remove.error());
    // Every old line is removed before inserting, which frees their ids so insert_lines can take
    // them back.
    if (auto done = remove->bind(1, id).run(); !done) return done;

    std::vector<std::pair<const EstimateLine*, std::int64_t>> stored;
    stored.reserve(payload.lines.size());
    std::set<std::int64_t> kept;
    LineIdMap moved;
    if (auto done = insert_lines(db, id, payload.lines, stored, kept, moved); !done) return done;
    // Formulas are rewritten only after all lines are in, because a mapping is known only once its
    // line is stored.
    if (auto done = carry_references(db, stored, moved); !done) return done;
    return upsert_footer(db, id, payload.footer);
}

constexpr std::string_view stored_line_places =
    "SELECT id, sort_order, formula FROM estimate_lines WHERE estimate_id = ?1";
constexpr std::string_view line_removal_by_id = "DELETE FROM estimate_lines WHERE id = ?1";
constexpr std::string_view line_place_update =
    "UPDATE estimate_lines SET sort_order = ?1 WHERE id = ?2";
constexpr std::string_view line_link_update =
    "UPDATE estimate_lines SET catalog_item_id = ?1 WHERE id = ?2";

// The rows a whole save would leave, for the lines that stay as stored: they keep their rows
// (moved to their new places), the others go, the changed and new lines are inserted as a whole
// save inserts them, and references to ids that had to be replaced follow in every line.
Status write_estimate_changes(sqlite3* db, const SaveEstimatePayload& changes,
                              const std::vector<KeptLine>& kept_lines, const std::string& stamp,
                              std::set<std::int64_t>& changed_ids) {
    const std::int64_t id = changes.estimate.id;
    // The kept lines are as the estimate was last written (its `updated_at`); a write since,
    // a restored backup for one, may have changed them.
    auto header = read_header(db, id);
    if (!header) return std::unexpected(header.error());
    // The comparison must come before update_header, which overwrites updated_at with the new
    // stamp.
    if (header->updated_at != changes.estimate.updated_at)
        return std::unexpected(std::string(changes_mismatch));
    if (auto done = update_header(db, changes.estimate, stamp); !done) return done;

    struct Place {
        std::int64_t sort_order;
        std::optional<std::string> formula;
        bool kept = false;
    };
    std::map<std::int64_t, Place> places;
    auto query = Statement::prepare(db, stored_line_places);
    if (!query) return std::unexpected(query.error());
    query->bind(1, id);
    for (;;) {
        auto row = query->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        // Each stored row's place and formula are captured before anything is deleted or moved;
        // these old values decide both the moves and which formulas to rewrite.
        places.emplace(query->int64(0), Place{query->int64(1), query->opt_text(2)});
    }
    // A kept line must be a row of this estimate, named once, and no changed line may claim its
    // id: otherwise the rows would differ from a whole save's, which the caller then makes.
    for (const KeptLine& line : kept_lines) {
        auto at = places.find(line.id);
        // A second KeptLine with the same id finds kept already set and is refused.
        if (at == places.end() || at->second.kept)
            return std::unexpected(std::string(changes_mismatch));
        at->second.kept = true;
    }
    for (const EstimateLine& line : changes.lines)
        if (line.id && places.contains(*line.id) && places.at(*line.id).kept)
            return std::unexpected(std::string(changes_mismatch));

    auto remove = Statement::prepare(db, line_removal_by_id);
    if (!remove) return std::unexpected(remove.error());
    // Lines that are not kept are deleted before insertion so their ids are free for the changed
    // lines to take back, as in a whole save.
    for (const auto& [line_id, place] : places) {
        if (place.kept) continue;
        remove->reset();
        if (auto done = remove->bind(1, line_id).run(); !done) return done;
    }
    auto move = Statement::prepare(db, line_place_update);
    if (!move) return std::unexpected(move.error());
    for (const KeptLine& line : kept_lines) {
        // Only lines whose place really changed are updated.
        if (places.at(line.id).sort_order == line.sort_order) continue;
        move->reset();
        if (auto done = move->bind(1, line.sort_order).bind(2, line.id).run(); !done) return done;
    }
    // Prepared only when some kept line is relinked.
    std::optional<Statement> relink;
    for (const KeptLine& line : kept_lines) {
        if (!line.relinked) continue;
        if (!relink) {
            auto prepared = Statement::prepare(db, line_link_update);
            if (!prepared) return std::unexpected(prepared.error());
            relink.emplace(std::move(*prepared));
        }
        relink->reset();
        if (auto done = relink->bind(1, line.catalog_item_id).bind(2, line.id).run(); !done)
            return done;
    }

    std::vector<std::pair<const EstimateLine*, std::int64_t>> stored;
    std::set<std::int64_t> kept;
    // Kept starts with the kept lines' ids, so insert_lines adds to it the ids it takes back.
    for (const KeptLine& line : kept_lines) kept.insert(line.id);
    LineIdMap moved;
    if (auto done = insert_lines(db, id, changes.lines, stored, kept, moved); !done) return done;
    // Every inserted line is reported, whether or not it kept its id.
    for (const auto& [line, stored_id] : stored) changed_ids.insert(stored_id);
    // The kept lines' formulas, as stored, follow the replaced ids as well.
    std::vector<EstimateLine> kept_formulas;
    // The reserve is needed: stored keeps pointers to these copies, and a reallocation during
    // emplace_back would leave them dangling.
    kept_formulas.reserve(kept_lines.size());
    if (!moved.empty()) {
        for (const KeptLine& line : kept_lines) {
            const Place& place = places.at(line.id);
            if (!place.formula) continue;
            // The copy carries only the stored formula, which is all carry_references reads; its
            // stored id is the kept line's id.
            EstimateLine& copy = kept_formulas.emplace_back();
            copy.formula = place.formula;
            stored.emplace_back(&copy, line.id);
        }
    }
    // Passing changed_ids adds any kept line whose formula was rewritten, so the reply includes
    // it.
    if (auto done = carry_references(db, stored, moved, &changed_ids); !done) return done;
    return upsert_footer(db, id, changes.footer);
}

std::expected<EstimateData, std::string> read_for_copy(sqlite3* db, std::int64_t id) {
    // Unlike load_estimate, a missing footer row fails here.
    auto header = read_header(db, id);
    if (!header) return std::unexpected(header.error());
    auto lines = load_estimate_lines(db, id);
    if (!lines) return std::unexpected(lines.error());
    auto footer = load_estimate_footer(db, id);
    if (!footer) return std::unexpected(footer.error());
    return EstimateData{std::move(*header), std::move(*lines), std::move(*footer)};
}

std::expected<std::int64_t, std::string> write_copy(sqlite3* db, const EstimateData& old,
                                                    const std::string& stamp) {
    auto header = Statement::prepare(db, copy_header);
    if (!header) return std::unexpected(header.error());
    // The copy's name is the old name with a fixed suffix appended.
    header->bind(1, fmt::format("{} - новый объект", old.estimate.object_name))
        .bind(2, stamp)
        .bind(3, old.estimate.mode)
        .bind(4, old.estimate.mode_mask_json)
        .bind(5, old.estimate.calc_params_json)
        .bind(6, old.estimate.kp_json);
    if (auto done = header->run(); !done) return std::unexpected(done.error());
    // Read right after the header insert, before any line insert moves the connection's last
    // rowid.
    const std::int64_t new_id = sqlite3_last_insert_rowid(db);

    auto insert = Statement::prepare(db, line_insert);
    if (!insert) return std::unexpected(insert.error());
    std::vector<std::pair<const EstimateLine*, std::int64_t>> stored;
    LineIdMap new_ids;
    for (const EstimateLine& line : old.lines) {
        // A copy is the same work for a new object: the amounts are to be measured again.
        bool measured =
            line.line_type == line_type::full || line.line_type == line_type::quantity_only;
        insert->reset();
        bind_line_fields(*insert, new_id, line,
                         measured ? std::optional<double>(0.0) : line.quantity);
        if (auto done = insert->run(); !done) return std::unexpected(done.error());
        std::int64_t stored_id = sqlite3_last_insert_rowid(db);
        stored.emplace_back(&line, stored_id);
        // Every old id is mapped, so every reference in the copied formulas is moved to the copy's
        // lines, not only those of collided ids.
        if (line.id) new_ids.emplace(*line.id, stored_id);
    }
    if (auto done = carry_references(db, stored, new_ids); !done)
        return std::unexpected(done.error());

    auto footer = Statement::prepare(db, copy_footer);
    if (!footer) return std::unexpected(footer.error());
    // The copy's footer keeps the amounts and switches; the formula and extras start empty.
    bind_field_range<EstimateFooter, 0, 7>(*footer, old.footer, 1).bind(1, new_id);
    if (auto done = footer->run(); !done) return std::unexpected(done.error());
    return new_id;
}

}  // namespace

// The remaining fields keep EstimateFooter's default member values.
EstimateFooter default_footer(std::int64_t estimate_id) {
    EstimateFooter footer;
    footer.estimate_id = estimate_id;
    return footer;
}

std::expected<std::vector<EstimateLine>, std::string> load_estimate_lines(
    sqlite3* db, std::int64_t estimate_id) {
    auto query = Statement::prepare(db, line_query);
    if (!query) return std::unexpected(query.error());
    return read_lines(*query, estimate_id);
}

std::expected<EstimateFooter, std::string> load_estimate_footer(sqlite3* db,
                                                                std::int64_t estimate_id) {
    auto query = Statement::prepare(db, footer_query);
    if (!query) return std::unexpected(query.error());
    return read_footer(*query, estimate_id);
}

std::expected<EstimateData, std::string> load_estimate(sqlite3* db, std::int64_t id) {
    auto header = read_header(db, id);
    if (!header) return std::unexpected(header.error());
    auto lines = load_estimate_lines(db, id);
    if (!lines) return std::unexpected(lines.error());
    auto footer = load_estimate_footer(db, id);
    // Any footer failure, a database error included, is replaced by default_footer; failures of
    // the header or lines are returned.
    return EstimateData{std::move(*header), std::move(*lines),
                        footer ? std::move(*footer) : default_footer(id)};
}

std::expected<std::vector<EstimateSummary>, std::string> list_estimates(sqlite3* db) {
    // Line and footer statements are prepared once and reused for every estimate through
    // read_lines and read_footer.
    auto headers = Statement::prepare(db, with(header_query, " ORDER BY updated_at DESC"));
    if (!headers) return std::unexpected(headers.error());
    auto lines_query = Statement::prepare(db, line_query);
    if (!lines_query) return std::unexpected(lines_query.error());
    auto footer_query_ = Statement::prepare(db, footer_query);
    if (!footer_query_) return std::unexpected(footer_query_.error());

    auto estimates = collect_rows(*headers, estimate_from_row);
    if (!estimates) return std::unexpected(estimates.error());

    std::vector<EstimateSummary> summaries;
    summaries.reserve(estimates->size());
    for (Estimate& estimate : *estimates) {
        auto lines = read_lines(*lines_query, estimate.id);
        if (!lines) return std::unexpected(lines.error());
        auto footer = read_footer(*footer_query_, estimate.id);
        // A footer that cannot be read still gives a total, computed against default_footer.
        EstimateTotals totals =
            compute_totals(*lines, footer ? *footer : default_footer(estimate.id));
        summaries.push_back(EstimateSummary{
            estimate.id, std::move(estimate.object_name), std::move(estimate.created_at),
            std::move(estimate.updated_at), totals.total, std::move(estimate.mode)});
    }
    return summaries;
}

std::expected<EstimateData, std::string> get_estimate(sqlite3* db, std::int64_t id) {
    return load_estimate(db, id);
}

std::expected<EstimateData, std::string> insert_new_estimate(sqlite3* db,
                                                             const std::string& object_name) {
    const std::string stamp = utc_now_stamp();
    auto header = Statement::prepare(db, new_header);
    if (!header) return std::unexpected(header.error());
    // The header insert and the footer insert do not run in a shared transaction here.
    if (auto done = header->bind(1, object_name).bind(2, stamp).run(); !done)
        return std::unexpected(done.error());
    // The new header's id, taken before the footer insert changes the last rowid.
    const std::int64_t id = sqlite3_last_insert_rowid(db);
    auto footer = Statement::prepare(db, new_footer);
    if (!footer) return std::unexpected(footer.error());
    if (auto done = footer->bind(1, id).run(); !done) return std::unexpected(done.error());
    return load_estimate(db, id);
}

std::expected<EstimateData, std::string> store_estimate(sqlite3* db,
                                                        const SaveEstimatePayload& payload) {
    // One stamp serves the whole save and is taken before the transaction begins.
    const std::string stamp = utc_now_stamp();
    if (auto written = in_transaction(db, [&] { return write_estimate(db, payload, stamp); });
        !written)
        return std::unexpected(written.error());
    // Reloaded after the commit, so the reply shows the ids as actually stored.
    return load_estimate(db, payload.estimate.id);
}

std::expected<EstimateData, std::string> store_estimate_changes(sqlite3* db,
                                                                const SaveEstimatePayload& changes,
                                                                const std::vector<KeptLine>& kept) {
    const std::string stamp = utc_now_stamp();
    std::set<std::int64_t> changed_ids;
    if (auto written = in_transaction(
            db, [&] { return write_estimate_changes(db, changes, kept, stamp, changed_ids); });
        !written)
        return std::unexpected(written.error());
    const std::int64_t id = changes.estimate.id;
    auto header = read_header(db, id);
    if (!header) return std::unexpected(header.error());
    auto query = Statement::prepare(db, with(line_query_head, " WHERE id = ?1"));
    if (!query) return std::unexpected(query.error());
    std::vector<EstimateLine> lines;
    lines.reserve(changed_ids.size());
    // changed_ids is a set, so each line is read once, in ascending id order.
    for (std::int64_t line_id : changed_ids) {
        query->reset();
        query->bind(1, line_id);
        auto row = collect_rows(*query, line_from_row);
        if (!row) return std::unexpected(row.error());
        // Each id must name exactly one row; anything else is reported as no_rows_error.
        if (row->size() != 1) return std::unexpected(std::string(no_rows_error));
        lines.push_back(std::move(row->front()));
    }
    // The stable sort keeps ascending id order among lines that share a sort_order.
    std::stable_sort(lines.begin(), lines.end(), [](const EstimateLine& a, const EstimateLine& b) {
        return a.sort_order < b.sort_order;
    });
    auto footer = load_estimate_footer(db, id);
    return EstimateData{std::move(*header), std::move(lines),
                        footer ? std::move(*footer) : default_footer(id)};
}

std::expected<void, std::string> delete_estimate(sqlite3* db, std::int64_t id) {
    auto remove = Statement::prepare(db, removal);
    if (!remove) return std::unexpected(remove.error());
    // An id that names no estimate deletes nothing and still succeeds.
    return remove->bind(1, id).run();
}

std::expected<EstimateData, std::string> duplicate_estimate(sqlite3* db, std::int64_t id) {
    // The source is read before the transaction opens; only the writes of the copy run inside it.
    auto old = read_for_copy(db, id);
    if (!old) return std::unexpected(old.error());
    // One transaction: a copy is whole or absent, and its lines share one commit.
    auto new_id = in_transaction(db, [&] { return write_copy(db, *old, utc_now_stamp()); });
    if (!new_id) return std::unexpected(new_id.error());
    return load_estimate(db, *new_id);
}

}  // namespace vornex
