// An estimate with what a crew meets (three-decimal numbers, sums in the billions, negative
// amounts, every line kind, a discount, extras with awkward labels, a markup formula with a
// decimal comma, texts that look like formulas, Cyrillic and emoji) sent out through each file
// and read back: the money comes back to the kopek, and each file keeps what it carries.
#include <gtest/gtest.h>

#include "files/command_fixture.h"
#include "model/totals.h"
#include "store/estimate_store.h"
#include "support/estimate_fixtures.h"

namespace vornex {
namespace {

using nlohmann::json;

class RoundTrip : public CommandFixture {
  protected:
    EstimateData awkward_estimate() {
        auto created = insert_new_estimate(db(), "=HYPERLINK(\"x\") Дом 🏠");
        EXPECT_TRUE(created);
        json item = call("save_catalog_item", {{"item",
                                                {{"name", "Кирпич"},
                                                 {"unit", "шт"},
                                                 {"default_price", 18.5},
                                                 {"category", "material"}}}});
        const auto no = std::nullopt;
        std::vector<EstimateLine> lines = {
            make_line("section", "Раздел 1. Стены"),
            make_line("full", "Кладка стен", "м3", 12.345, 1234.5678),
            make_line("full", "Кирпич", "шт", 1000, 18.505, no, "material"),
            make_line("full", "Скидка", "шт", 1, -1500.25),
            make_line("full", "Бетон", "м3", 3, 1234567890.123, no, "material"),
            make_line("full", "Мелочь", "г", 0.005, 0.005, no, "material"),
            make_line("fixed", "Составление сметы", no, no, no, 5000.555),
            make_line("fixed", "Возврат", no, no, no, -300.5),
            make_line("quantity_only", "Гвозди", "кг", 2.5, no, no, "material"),
            make_line("section", "Кровля", "м2", 5, 100),
            make_line("full", "=1+2", "@шт", 2, 3),
            make_line("full", "-Демонтаж", "м2", 1, 1),
            make_line("full", "Аренда; \"крана\"\nсмена 😀", "смена", 2, 18000, no, "equipment"),
            make_line("full", "  Общий итог  ", "шт", 1, 10),
        };
        lines[1].name_bold = true;
        lines[1].format_json = R"({"bold":true,"color":"#ff0000"})";
        lines[2].sku = "K-001";
        lines[2].cost_price = 12.3456;
        lines[2].catalog_item_id = item.value("id", std::int64_t{0});
        lines[3].formula = "2*3";
        SaveEstimatePayload payload = payload_with_lines(*created, lines);
        payload.footer.materials = -1000.5;
        payload.footer.show_materials = true;
        payload.footer.delivery = 3500.125;
        payload.footer.show_delivery = true;
        payload.footer.advance = 50000.01;
        payload.footer.show_advance = true;
        payload.footer.markup_formula = "(работы + materials) * 0,07 + 1";
        payload.footer.extras_json =
            R"json([{"id":"a","label":"Вывоз; \"мусора\"\nи прочее","amount":2500.005},)json"
            R"json({"id":"b","label":"Не в смете","amount":999,"enabled":false},)json"
            R"json({"id":"c","label":"=Скидка","amount":-700.25,"enabled":true},)json"
            R"json({"id":"d","label":"Общий итог","amount":100,"enabled":true}])json";
        auto saved = store_estimate(db(), payload);
        EXPECT_TRUE(saved) << saved.error();
        return saved.value_or(EstimateData{});
    }

    EstimateData loaded(std::int64_t id) {
        auto data = load_estimate(db(), id);
        EXPECT_TRUE(data) << data.error();
        return data.value_or(EstimateData{});
    }

    static void expect_same_money(const EstimateData& back, const EstimateData& original,
                                  double within) {
        const EstimateTotals a = compute_totals(original.lines, original.footer);
        const EstimateTotals b = compute_totals(back.lines, back.footer);
        EXPECT_NEAR(b.total, a.total, within);
        EXPECT_NEAR(b.remaining, a.remaining, within);
        EXPECT_NEAR(b.delivery, a.delivery, within);
        EXPECT_NEAR(b.extras, a.extras, within);
        EXPECT_NEAR(b.markup, a.markup, within);
        EXPECT_EQ(b.advance, a.advance);
    }
};

// The exchange file and a backup carry everything: every line field and the footer come back
// exactly (the exchange file under new ids), and so do the totals.
TEST_F(RoundTrip, ExchangeFileAndBackupKeepEverything) {
    const EstimateData original = awkward_estimate();
    const std::string vrnx = (dir / "дом.vrnx").string();
    ASSERT_EQ(call("export_estimate_vrnx", {{"id", original.estimate.id}, {"path", vrnx}}),
              nullptr);
    json reply = call("import_estimate_vrnx", {{"path", vrnx}});
    ASSERT_TRUE(reply.contains("estimate")) << reply;
    const EstimateData exchanged = loaded(reply["estimate"]["id"].get<std::int64_t>());
    ASSERT_EQ(exchanged.lines.size(), original.lines.size());
    for (std::size_t k = 0; k < original.lines.size(); ++k) {
        EstimateLine expected = original.lines[k];
        expected.id = exchanged.lines[k].id;
        expected.estimate_id = exchanged.estimate.id;
        EXPECT_EQ(exchanged.lines[k], expected) << k;
    }
    EstimateFooter footer = original.footer;
    footer.estimate_id = exchanged.estimate.id;
    EXPECT_EQ(exchanged.footer, footer);
    expect_same_money(exchanged, original, 0);

    const std::string backup = (dir / "копия.db").string();
    ASSERT_EQ(call("export_all_data", {{"path", backup}}), nullptr);
    ASSERT_EQ(call("delete_estimate", {{"id", original.estimate.id}}), nullptr);
    ASSERT_EQ(call("import_all_data", {{"path", backup}}), nullptr);
    const EstimateData restored = loaded(original.estimate.id);
    EXPECT_EQ(restored.lines, original.lines);
    EXPECT_EQ(restored.footer, original.footer);
}

// Our workbook carries names, units, quantities, prices and fixed sums, and the footer as sums:
// the estimate read back has every named line with what the sheet shows of it, and the same money
// to a hundredth of a kopek (the markup comes back as its amount, 15 digits of it).
TEST_F(RoundTrip, WorkbookKeepsTheMoney) {
    const EstimateData original = awkward_estimate();
    const std::string path = (dir / "дом.xlsx").string();
    ASSERT_EQ(call("export_estimate_xlsx", {{"id", original.estimate.id}, {"path", path}}),
              nullptr);
    json id = call("import_estimate_xlsx", {{"path", path}});
    ASSERT_TRUE(id.is_number_integer()) << id;
    const EstimateData back = loaded(id.get<std::int64_t>());

    EXPECT_EQ(back.estimate.object_name, original.estimate.object_name);
    ASSERT_EQ(back.lines.size(), original.lines.size());
    for (std::size_t k = 0; k < original.lines.size(); ++k) {
        const EstimateLine& was = original.lines[k];
        const EstimateLine& is = back.lines[k];
        SCOPED_TRACE(was.name);
        EXPECT_EQ(is.name, was.name);
        EXPECT_EQ(is.line_type, was.line_type);
        EXPECT_EQ(line_amount(is), line_amount(was));
        if (was.line_type == "section") continue;
        EXPECT_EQ(is.unit, was.unit);
        EXPECT_EQ(is.quantity, was.quantity);
        if (was.line_type == "full") EXPECT_EQ(is.unit_price, was.unit_price);
        if (was.line_type == "fixed") EXPECT_EQ(is.fixed_total, was.fixed_total);
    }
    EXPECT_NEAR(back.footer.materials, -1000.5, 1e-4);
    EXPECT_TRUE(back.footer.show_materials);
    EXPECT_EQ(json::parse(back.footer.extras_json.value_or("[]")).size(), 3u);
    expect_same_money(back, original, 1e-4);
}

}  // namespace
}  // namespace vornex
