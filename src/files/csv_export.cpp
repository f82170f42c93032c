#include "files/csv_export.h"

#include <algorithm>

#include "files/export_text.h"
#include "model/line_kinds.h"
#include "model/totals.h"
#include "model/unicode_text.h"

namespace vornex {

bool needs_formula_guard(std::string_view text) {
    // Apostrophes already in front count as part of the text: "'=1" is written "''=1", so that
    // taking one guard off gives back exactly what was stored.
    text.remove_prefix(std::min(text.find_first_not_of(formula_guard), text.size()));
    return !text.empty() &&
           std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

std::string csv_field(std::string_view stored) {
    // A restored database may hold bytes that are not UTF-8: the file says so with U+FFFD, as
    // the workbook does, rather than carrying them into a file no reader takes as UTF-8.
    std::string text = valid_utf8(stored);
    // A name is the crew's or a supplier's text: opened in a spreadsheet it must read as the text
    // it is and never compute, fetch or launch anything.
    if (needs_formula_guard(text)) text.insert(text.begin(), formula_guard);
    if (text.find_first_of(";\"\r\n") == std::string_view::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string csv_number(std::optional<double> value) {
    std::string text = number_text(value);
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

std::string estimate_csv_text(const EstimateData& data) {
    std::string out = "\xEF\xBB\xBF№;Наименование;Ед.;Кол-во;Цена;Сумма";
    int k = 0;
    for (const auto& line : data.lines) {
        if (unicode_trim(line.name).empty()) continue;
        out += '\n';
        out += std::to_string(++k);
        out += ';';
        out += csv_field(line.name);
        if (line.line_type == line_type::section) {
            out += ";;;;";
            continue;
        }
        for (const std::string& field :
             {csv_field(line.unit.value_or("")), csv_number(line.quantity),
              csv_number(line.unit_price), csv_number(line_amount(line))}) {
            out += ';';
            out += field;
        }
    }

    const EstimateTotals totals = compute_totals(data.lines, data.footer);
    auto footer_row = [&out](std::string_view label, double value) {
        out += "\n;";
        out += label;
        out += ";;;;";
        out += csv_number(value);
    };
    footer_row("Работы", totals.works);
    footer_row("Материалы", totals.materials);
    footer_row("Техника", totals.equipment);
    footer_row("Общий итог", totals.total);
    if (data.footer.show_delivery) footer_row("Доставка", totals.delivery);
    for (const auto& extra : extras_rows(data.footer.extras_json))
        footer_row(csv_field(extra.label), extra.amount);
    if (shows_markup(data.footer)) footer_row("Наценка", totals.markup);
    return out;
}

}  // namespace vornex
