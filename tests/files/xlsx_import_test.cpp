#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "files/command_fixture.h"
#include "model/catalog_category.h"
#include "store/estimate_store.h"
#include "store/import_store.h"
#include "support/estimate_fixtures.h"
#include "support/xlsx_fixtures.h"

namespace vornex {
namespace {

using nlohmann::json;

const SheetValue none{};
SheetValue n(double value) { return value; }
SheetValue t(const char* text) { return std::string(text); }
SheetValue f(std::string formula, double result) {
    return SheetFormula{std::move(formula), result};
}

class XlsxImport : public CommandFixture {
  protected:
    EstimateData imported(const SheetRows& rows) {
        write_xlsx(dir / "in.xlsx", rows);
        json id = call("import_estimate_xlsx", {{"path", (dir / "in.xlsx").string()}});
        EXPECT_TRUE(id.is_number_integer()) << id;
        auto data = load_estimate(db(), id.is_number_integer() ? id.get<std::int64_t>() : 0);
        EXPECT_TRUE(data) << data.error();
        return data.value_or(EstimateData{});
    }

    // The estimate written by the workbook export and read back by the import.
    std::optional<EstimateData> exported_and_imported(std::int64_t estimate_id) {
        const auto path = dir / "дом.xlsx";
        EXPECT_EQ(call("export_estimate_xlsx", {{"id", estimate_id}, {"path", path.string()}}),
                  nullptr);
        json id = call("import_estimate_xlsx", {{"path", path.string()}});
        EXPECT_TRUE(id.is_number_integer()) << id;
        if (!id.is_number_integer()) return std::nullopt;
        auto data = load_estimate(db(), id.get<std::int64_t>());
        EXPECT_TRUE(data) << data.error();
        if (!data) return std::nullopt;
        return *data;
    }

    json import_catalog(const std::string& name, const std::string& csv) {
        std::ofstream(dir / name, std::ios::binary) << csv;
        return call("import_catalog_xlsx", {{"path", (dir / name).string()}});
    }

    // name, unit, price, type, category, sku, cost price of every item, by name.
    std::vector<std::string> catalogue() {
        auto rows =
            Statement::prepare(db(),
                               "SELECT name || '|' || ifnull(unit, '-') || '|' || "
                               "ifnull(default_price, '-') || '|' || "
                               "line_type || '|' || category || '|' || ifnull(sku, '-') || '|' || "
                               "ifnull(cost_price, '-') FROM catalog_items ORDER BY name");
        std::vector<std::string> out;
        while (rows && rows->step().value_or(false)) out.push_back(rows->text(0));
        return out;
    }
};

// A sheet laid out as the estimate export writes it, starting off the corner so that rows and
// columns count from the used range.
SheetRows exported_sheet(double materials_total, bool with_grand_total) {
    SheetRows rows = {
        {none, t("Дом на Озёрной")},
        {t("№"), t("Наименование работ"), t("Ед.изм."), t("Объем работ"), t("Стоимость"),
         t("Сумма")},
        {n(1), t("Кладка стен"), t("м3"), n(12), n(1500), f("=D3*$E$3", 18000)},
        {n(2), t("Кирпич"), t("шт"), n(1000), n(18.5), f("=D4*$E$4", 18500)},
        {n(3), t("Гвозди"), t("кг"), n(2), none, n(0)},
        {n(4), t("Вывоз мусора"), none, none, none, n(7000)},
        {n(5), t("Пустая строка"), none, none, none, none},
        {n(6), t("  "), none, none, t("Аванс"), n(1)},
        {none, none, none, none, t("Работы"), n(18000)},
        {none, none, none, none, t("Материалы"), n(materials_total)},
        {none, none, none, none, t("Техника"), n(0)},
        {none, none, none, none, t("Доставка"), n(900)},
    };
    if (with_grand_total)
        rows.push_back({none, none, none, none, t("Общий итог"), f("=SUM(F9:F12)", 0)});
    rows.push_back({none, none, none, none, t("Аванс"), n(10000)});
    rows.push_back({none, none, none, none, t("Доставка материала"), t("1 500")});
    return rows;
}

TEST_F(XlsxImport, EstimateLinesAndLabelRowsOfTheExportLayout) {
    write_xlsx(dir / "in.xlsx", exported_sheet(26500, true), 2, 3);
    json id = call("import_estimate_xlsx", {{"path", (dir / "in.xlsx").string()}});
    ASSERT_TRUE(id.is_number_integer()) << id;
    auto data = load_estimate(db(), id.get<std::int64_t>());
    ASSERT_TRUE(data);
    EXPECT_EQ(data->estimate.object_name, "Дом на Озёрной");
    EXPECT_EQ(data->estimate.mode, "simple");

    struct Expected {
        std::string name, type, category;
        std::optional<std::string> unit;
        std::optional<double> quantity, price, fixed;
    };
    const std::vector<Expected> expected = {
        {"Кладка стен", "full", "work", "м3", 12, 1500, std::nullopt},
        {"Кирпич", "full", "material", "шт", 1000, 18.5, std::nullopt},
        {"Гвозди", "quantity_only", "material", "кг", 2, std::nullopt, std::nullopt},
        {"Вывоз мусора", "fixed", "material", std::nullopt, std::nullopt, std::nullopt, 7000},
    };
    ASSERT_EQ(data->lines.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const EstimateLine& line = data->lines[k];
        SCOPED_TRACE(expected[k].name);
        EXPECT_EQ(line.name, expected[k].name);
        EXPECT_EQ(line.sort_order, static_cast<int>(k));  // the skipped row takes no number
        EXPECT_EQ(line.line_type, expected[k].type);
        EXPECT_EQ(line.category, expected[k].category);
        EXPECT_EQ(line.unit, expected[k].unit);
        EXPECT_EQ(line.quantity, expected[k].quantity);
        EXPECT_EQ(line.unit_price, expected[k].price);
        EXPECT_EQ(line.fixed_total, expected[k].fixed);
    }
    // "Материалы" held the material lines (18,500 + 7,000) plus an addition of 1,000 above them;
    // "Доставка" is not the import's label, the later "Аванс" wins, and a text that is no
    // number gives 0.
    EXPECT_EQ(data->footer, (EstimateFooter{data->estimate.id, 1000, 0, 10000, true, true, true,
                                            std::nullopt, std::nullopt}));
}

// The materials figure of a sheet with "Общий итог" already holds the material lines: re-importing
// never counts them twice, and only a positive remainder is shown.
TEST_F(XlsxImport, MaterialsAdditionOfOurOwnWorkbooks) {
    struct Case {
        double materials_total;
        bool grand_total;
        double addition;
        bool shown;
    };
    const Case cases[] = {
        {25500, true, 0, false},      // exactly the lines: no addition
        {26500, true, 1000, true},    // the lines and 1,000 more
        {20000, true, 0, false},      // less than the lines: never below 0
        {20000, false, 20000, true},  // a user's sheet: the figure is the addition
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.materials_total);
        EstimateData data = imported(exported_sheet(c.materials_total, c.grand_total));
        EXPECT_DOUBLE_EQ(data.footer.materials, c.addition);
        EXPECT_EQ(data.footer.show_materials, c.shown);
    }
}

// An estimate written by the workbook export comes back with its lines and its footer; the
// materials addition is not counted twice.
TEST_F(XlsxImport, OurOwnWorkbookComesBackAsItWasWritten) {
    auto created = insert_new_estimate(db(), "Дом на Озёрной");
    ASSERT_TRUE(created);
    const auto no = std::nullopt;
    SaveEstimatePayload payload = payload_with_lines(
        *created, {make_line("full", "Кладка стен", "м3", 12, 1500),
                   make_line("full", "Кирпич", "шт", 1000, 18.5, no, "material"),
                   make_line("quantity_only", "Гвозди", "кг", 2, no, no, "material"),
                   make_line("fixed", "Вывоз мусора", no, no, no, 7000, "material")});
    payload.footer.materials = 1000;
    payload.footer.show_materials = true;
    payload.footer.advance = 5000;
    payload.footer.show_advance = true;
    auto saved = store_estimate(db(), payload);
    ASSERT_TRUE(saved) << saved.error();

    auto imported = exported_and_imported(created->estimate.id);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->estimate.object_name, "Дом на Озёрной");
    ASSERT_EQ(imported->lines.size(), saved->lines.size());
    for (std::size_t k = 0; k < saved->lines.size(); ++k) {
        EstimateLine expected = saved->lines[k];
        expected.id = imported->lines[k].id;
        expected.estimate_id = imported->estimate.id;
        EXPECT_EQ(imported->lines[k], expected) << k;
    }
    EXPECT_EQ(imported->footer, (EstimateFooter{imported->estimate.id, 1000, 0, 5000, true, false,
                                                true, std::nullopt, std::nullopt}));
}

// The addition comes back whatever categories the names suggest: here the fixed line was stored
// as work, while its name alone reads as material.
TEST_F(XlsxImport, MaterialsAdditionSurvivesACategoryGuessedOtherwise) {
    ASSERT_NE(classify_catalog_category("Фикс"), "work");
    auto created = insert_new_estimate(db(), "Дом");
    ASSERT_TRUE(created);
    SaveEstimatePayload payload = payload_with_lines(
        *created, {make_line("fixed", "Фикс", std::nullopt, std::nullopt, std::nullopt, 900)});
    payload.footer.materials = 55;
    payload.footer.show_materials = true;
    ASSERT_TRUE(store_estimate(db(), payload));

    auto imported = exported_and_imported(created->estimate.id);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->footer.materials, 55);
    EXPECT_TRUE(imported->footer.show_materials);
    ASSERT_EQ(imported->lines.size(), 1u);
    EXPECT_EQ(imported->lines[0].fixed_total, 900);
}

TEST_F(XlsxImport, EmptySheetAndUnreadableFiles) {
    EstimateData empty = imported({});
    EXPECT_EQ(empty.estimate.object_name, "Импортированная смета");
    EXPECT_TRUE(empty.lines.empty());
    EXPECT_EQ(empty.footer, EstimateFooter{empty.estimate.id});

    std::ofstream(dir / "text.xlsx") << "not a workbook";
    for (auto path : {dir / "missing.xlsx", dir / "text.xlsx"}) {
        json reply = call("import_estimate_xlsx", {{"path", path.string()}});
        EXPECT_TRUE(reply.contains("error")) << reply;
    }
    EXPECT_EQ(call("import_estimate_xlsx", {{"path", (dir / "missing.xlsx").string()}})["error"],
              "No such file or directory (os error 2)");
    // The system would read the file named by the text before the NUL.
    write_xlsx(dir / "in.xlsx", {{none, t("Другой файл")}});
    for (auto command : {"import_estimate_xlsx", "import_catalog_xlsx", "import_estimate_vrnx"})
        EXPECT_EQ(call(command, {{"path", (dir / "in.xlsx").string() + std::string(1, '\0') +
                                              ".csv"}})["error"],
                  "в пути к файлу есть нулевой символ")
            << command;
    EXPECT_EQ(count("estimates"), 1);
}

// The estimate, its lines and its footer are one transaction: a failure at the footer leaves
// no half estimate in the list.
TEST_F(XlsxImport, FailedEstimateImportLeavesNothing) {
    sql("CREATE TRIGGER no_footer BEFORE INSERT ON estimate_footers BEGIN SELECT RAISE(ABORT, "
        "'disk is full'); END");
    write_xlsx(dir / "in.xlsx", exported_sheet(0, true));
    json reply = call("import_estimate_xlsx", {{"path", (dir / "in.xlsx").string()}});
    EXPECT_EQ(reply["error"], "disk is full");
    EXPECT_EQ(count("estimates"), 0);
    EXPECT_EQ(count("estimate_lines"), 0);
}

TEST_F(XlsxImport, CatalogueHeaderLayoutDedupesAndUpdatesOnlyTitledColumns) {
    sql("INSERT INTO catalog_items (name, unit, default_price, line_type, category, sku, "
        "cost_price) VALUES "
        "('Кирпич', 'шт', 18, 'fixed', 'equipment', 'K-1', 12),"
        "('Цемент М500', 'мешок', 450, 'full', 'material', NULL, 300)");
    // Rows 1 and 2 share a sku (the later wins), rows 3 and 4 a name in two cases, row 5 has no
    // name; there is no unit, sku or cost column, so the stored values stay.
    json counts = import_catalog("a.csv",
                                 "Наименование;Цена;Артикул\n"
                                 "Кирпич красный;19;K-1\n"
                                 "Кирпич облицовочный;21,5; K-1 \n"
                                 "цемент м500;470;\n"
                                 "ЦЕМЕНТ М500;480;\n"
                                 ";5;\n"
                                 "Песок;900;\n");
    EXPECT_EQ(counts, json::array({3, 1}));
    EXPECT_EQ(catalogue(), (std::vector<std::string>{
                               "Кирпич облицовочный|шт|21.5|fixed|equipment|K-1|12.0",
                               "Песок|-|900.0|full|material|-|-",
                               "ЦЕМЕНТ М500|мешок|480.0|full|material|-|300.0",
                           }));

    // With a unit and a cost column, those are written, empty cells included.
    counts = import_catalog("b.CSV", "name,unit,cost\nПесок,м3,\n");
    EXPECT_EQ(counts, json::array({1, 0}));
    EXPECT_EQ(catalogue()[1], "Песок|м3|900.0|full|material|-|-");
}

// The catalogue export's workbook reads back whole: items exported, deleted and imported again
// have their units, prices, types and categories (stored categories the names would not give).
TEST_F(XlsxImport, ExportedCatalogueReadsBackWhole) {
    sql("INSERT INTO catalog_items (name, unit, default_price, line_type, category) VALUES "
        "('Кирпич', 'шт', 18.5, 'full', 'work'),"
        "('Вывоз мусора', NULL, 7000, 'fixed', 'equipment'),"
        "('Экскаватор', 'смена', NULL, 'quantity_only', 'equipment'),"
        "('Монтаж розеток', 'шт', 350, 'full', 'material')");
    const std::vector<std::string> before = catalogue();
    const std::string path = (dir / "catalogue.xlsx").string();
    EXPECT_EQ(call("export_catalog_xlsx", {{"path", path}}), nullptr);
    sql("DELETE FROM catalog_items");
    EXPECT_EQ(call("import_catalog_xlsx", {{"path", path}}), json::array({4, 0}));
    EXPECT_EQ(catalogue(), before);
}

// A workbook writes "_xHHHH_" for characters XML cannot carry; texts that hold such a sequence as
// it stands come back as they were written, not as the character it names.
TEST_F(XlsxImport, TextsThatLookLikeEscapesComeBackAsWritten) {
    const std::vector<std::string> texts = {"Анкер _x0041_", "a_X004a__x00e9_b", "_x005F_",
                                            "_x41_ и _x00zz_"};
    auto created = insert_new_estimate(db(), "Дом _x0042_");
    ASSERT_TRUE(created);
    std::vector<EstimateLine> lines;
    for (const std::string& text : texts) lines.push_back(make_line("full", text, text, 1, 2));
    ASSERT_TRUE(store_estimate(db(), payload_with_lines(*created, lines)));
    auto imported = exported_and_imported(created->estimate.id);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->estimate.object_name, "Дом _x0042_");
    ASSERT_EQ(imported->lines.size(), texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k) {
        EXPECT_EQ(imported->lines[k].name, texts[k]);
        EXPECT_EQ(imported->lines[k].unit, texts[k]);
    }

    sql("INSERT INTO catalog_items (name, unit, line_type, category) VALUES "
        "('Плитка _x0410_', '_x0020_', 'full', 'material')");
    const std::vector<std::string> before = catalogue();
    const std::string path = (dir / "catalogue.xlsx").string();
    EXPECT_EQ(call("export_catalog_xlsx", {{"path", path}}), nullptr);
    sql("DELETE FROM catalog_items");
    EXPECT_EQ(call("import_catalog_xlsx", {{"path", path}}), json::array({1, 0}));
    EXPECT_EQ(catalogue(), before);
}

TEST_F(XlsxImport, CatalogueOtherLayoutsAddOnlyNewNames) {
    sql("INSERT INTO catalog_items (name, category) VALUES ('Кирпич', 'material')");
    write_xlsx(
        dir / "list.xlsx",
        {{t("КИРПИЧ")}, {t("Монтаж розеток")}, {t("монтаж РОЗЕТОК")}, {none}, {t("Щебень")}});
    json counts = call("import_catalog_xlsx", {{"path", (dir / "list.xlsx").string()}});
    EXPECT_EQ(counts, json::array({2, 0}));
    EXPECT_EQ(catalogue(), (std::vector<std::string>{"Кирпич|-|-|full|material|-|-",
                                                     "Монтаж розеток|-|-|full|work|-|-",
                                                     "Щебень|-|-|full|material|-|-"}));
}

TEST_F(XlsxImport, FailedCatalogueImportRollsBack) {
    sql("CREATE TRIGGER no_sand BEFORE INSERT ON catalog_items WHEN NEW.name = 'Песок' BEGIN "
        "SELECT RAISE(ABORT, 'disk is full'); END");
    json reply = import_catalog("a.csv", "Наименование\nКирпич\nПесок\n");
    EXPECT_EQ(reply["error"], "disk is full");
    EXPECT_EQ(count("catalog_items"), 0);
    EXPECT_TRUE(sqlite3_get_autocommit(db()));

    EXPECT_EQ(import_catalog("bad.csv", "Наименование\n\xff\n")["error"],
              "file is not valid UTF-8 text");
}

// Tells when a file opened for reading is closed again.
class ReadWatch {
  public:
    explicit ReadWatch(const std::filesystem::path& file) : fd_(::inotify_init1(IN_CLOEXEC)) {
        watching_ = fd_ >= 0 && ::inotify_add_watch(fd_, file.c_str(), IN_CLOSE_NOWRITE) >= 0;
    }
    ~ReadWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool watching() const { return watching_; }
    // Whether the file was read and closed within `limit`.
    bool closed_within(std::chrono::milliseconds limit) {
        pollfd ready{fd_, POLLIN, 0};
        return ::poll(&ready, 1, static_cast<int>(limit.count())) == 1;
    }

  private:
    int fd_;
    bool watching_ = false;
};

// The working folder changed for a scope.
struct WorkingFolder {
    explicit WorkingFolder(const std::filesystem::path& folder) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(saved); }
    std::filesystem::path saved = std::filesystem::current_path();
};

// A slow disk must not hold up the saves: these commands read and check their files before
// they take the database lock, so each file is read whole while another command holds it.
TEST_F(XlsxImport, FilesAreReadBeforeTheDatabaseLockIsTaken) {
    const auto workbook = dir / "in.xlsx";
    write_xlsx(workbook, exported_sheet(0, true));
    std::filesystem::create_directory(dir / "examples");
    write_xlsx(dir / "examples" / "list.xlsx", {{t("Кирпич")}, {t("Щебень")}});
    const WorkingFolder here(dir.path());  // where the standard catalogue's folder is looked for
    struct Case {
        const char* command;
        json args;
        std::filesystem::path file;
    };
    const Case cases[] = {
        {"import_estimate_xlsx", {{"path", workbook.string()}}, workbook},
        {"import_catalog_xlsx", {{"path", workbook.string()}}, workbook},
        {"merge_standard_catalog_cmd", json::object(), dir / "examples" / "list.xlsx"},
    };
    for (const Case& c : cases) {
        ReadWatch watch(c.file);
        ASSERT_TRUE(watch.watching()) << c.file;
        json reply;
        std::unique_lock held(state->db_mutex);
        std::thread command([&] { reply = call(c.command, c.args); });
        const bool read = watch.closed_within(std::chrono::seconds(10));
        held.unlock();
        command.join();
        EXPECT_TRUE(read) << c.command << " read its file only once it had the lock";
        EXPECT_FALSE(reply.contains("error")) << c.command << ": " << reply;
    }
}

TEST(CatalogDedupeKey, SkuFirstThenFullyLowerCasedName) {
    SeedItem item;
    item.name = "İ Ёлка";  // full lower-casing: İ becomes i and a combining dot
    EXPECT_EQ(catalog_dedupe_key(item), "name:i\u0307 ёлка");
    item.sku = "  ";
    EXPECT_EQ(catalog_dedupe_key(item), "name:i\u0307 ёлка");
    item.sku = " A-1\t";
    EXPECT_EQ(catalog_dedupe_key(item), "sku:A-1");
}

}  // namespace
}  // namespace vornex
