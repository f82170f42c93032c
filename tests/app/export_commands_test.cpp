#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <csignal>
#include <memory>

#include "platform/file_write.h"
#include "support/command_harness.h"
#include "support/estimate_fixtures.h"
#include "support/temp_folder.h"
#include "support/workbook_check.h"

namespace vornex {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Files larger than `bytes` fail to be written for the length of a scope.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) : old_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

  private:
    rlimit old_{};
    void (*old_handler_)(int);
};

class ExportCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(dir / "out");
        auto state = register_app_state(host, dir / "kalvora.db");
        ASSERT_TRUE(state) << state.error();

        json created = call("create_estimate", {{"objectName", "Квартира"}});
        ASSERT_TRUE(created.contains("estimate")) << created;
        id = created["estimate"]["id"];
        const json payload = payload_json(payload_with_lines(
            read_save_payload(created).value(),
            {with_format(make_line("full", "Покраска", "м2", 10, 300), R"({"font":"Georgia"})")}));
        ASSERT_FALSE(call("save_estimate", {{"payload", payload}}).contains("error"));
    }

    // The reply parsed; a failed call gives its error text under "error".
    json call(std::string_view name, json args = json::object()) {
        auto reply = dispatch_command(name, InvokeArgs(std::move(args)), host);
        EXPECT_TRUE(reply.has_value()) << name;
        if (!reply) return nullptr;
        json value = json::parse(reply->json);
        return reply->ok ? value : json{{"error", value}};
    }

    std::string out(const std::string& name) const { return (dir / "out" / name).string(); }

    std::vector<std::string> names_in_out() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir / "out"))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder dir;
    TestHost host;
    std::int64_t id = 0;
};

TEST_F(ExportCommands, EachExportWritesItsFile) {
    EXPECT_EQ(call("export_estimate_csv", {{"id", id}, {"path", out("a.csv")}}), nullptr);
    EXPECT_EQ(read_whole_file(out("a.csv")),
              "\xEF\xBB\xBF№;Наименование;Ед.;Кол-во;Цена;Сумма\n1;Покраска;м2;10;300;3000\n"
              ";Работы;;;;3000\n;Материалы;;;;0\n;Техника;;;;0\n;Общий итог;;;;3000");

    EXPECT_EQ(call("export_estimate_xlsx", {{"id", id}, {"path", out("a.xlsx")}}), nullptr);
    auto cells = our_cells(out("a.xlsx"));
    EXPECT_EQ(cells["B1"], "t:Квартира");
    EXPECT_EQ(cells["F3"], "n:3000");
    EXPECT_EQ(openpyxl_view(out("a.xlsx"))["cells"]["F3"], "=D3*$E$3");

    // printFont may be absent or null; the line's own font still shows in its row.
    EXPECT_EQ(call("export_estimate_pdf", {{"id", id}, {"path", out("a.pdf")}}), nullptr);
    EXPECT_EQ(
        call("export_estimate_pdf", {{"id", id}, {"path", out("b.pdf")}, {"printFont", nullptr}}),
        nullptr);
    EXPECT_EQ(read_whole_file(out("a.pdf")), read_whole_file(out("b.pdf")));
    EXPECT_TRUE(read_whole_file(out("a.pdf")).starts_with("%PDF-1.4\n% Квартира\n"));
    EXPECT_EQ(
        call("export_estimate_pdf", {{"id", id}, {"path", out("c.pdf")}, {"printFont", "Times"}}),
        nullptr);
    EXPECT_NE(read_whole_file(out("a.pdf")), read_whole_file(out("c.pdf")));

    EXPECT_EQ(call("save_catalog_item", {{"item",
                                          {{"name", "Кран"},
                                           {"unit", "смена"},
                                           {"default_price", 5000},
                                           {"line_type", "full"},
                                           {"category", "equipment"}}}})["name"],
              "Кран");
    EXPECT_EQ(call("export_catalog_xlsx", {{"path", out("catalog.xlsx")}}), nullptr);
    cells = our_cells(out("catalog.xlsx"));
    EXPECT_EQ(cells["A2"], "t:Кран");
    EXPECT_EQ(cells["E2"], "t:Техника");
    EXPECT_EQ(names_in_out(), (std::vector<std::string>{"a.csv", "a.pdf", "a.xlsx", "b.pdf",
                                                        "c.pdf", "catalog.xlsx"}));
}

// An unknown estimate, a missing argument, a folder that is not there and a database error:
// each answers its text and writes nothing.
TEST_F(ExportCommands, FailuresAnswerTheirTextAndWriteNothing) {
    for (const char* command :
         {"export_estimate_xlsx", "export_estimate_csv", "export_estimate_pdf"}) {
        EXPECT_EQ(call(command, {{"id", id + 1}, {"path", out("x")}}),
                  (json{{"error", "Query returned no rows"}}));
        EXPECT_EQ(call(command, {{"id", id}}),
                  (json{{"error",
                         fmt::format(
                             "invalid args `path` for command `{0}`: command {0} missing required "
                             "key path",
                             command)}}));
        EXPECT_EQ(call(command, {{"id", id}, {"path", out("missing/x")}}),
                  (json{{"error", "No such file or directory (os error 2)"}}));
    }
    EXPECT_EQ(
        call("export_estimate_pdf", {{"id", id}, {"path", out("x")}, {"printFont", 3}})["error"]
            .get<std::string>()
            .rfind("invalid args `printFont` for command `export_estimate_pdf`: ", 0),
        0u);
    EXPECT_EQ(call("export_catalog_xlsx", {{"path", out("missing/x")}}),
              (json{{"error", "No such file or directory (os error 2)"}}));

    auto& state = *host.state<AppState>();
    ASSERT_TRUE(exec_sql(state.db.get(), "DROP TABLE catalog_items"));
    EXPECT_EQ(call("export_catalog_xlsx", {{"path", out("catalog.xlsx")}}),
              (json{{"error", "no such table: catalog_items"}}));
    EXPECT_EQ(names_in_out(), std::vector<std::string>{});
}

// A write that fails part-way (here the file size limit) answers an error and leaves the older
// file exactly as it was, with no temporary file beside it.
TEST_F(ExportCommands, FailedExportLeavesOlderFileIntact) {
    for (const char* name : {"old.pdf", "old.xlsx", "old.csv"})
        ASSERT_TRUE(write_file(out(name), "older good file", WriteMode::replace));
    {
        FileSizeLimit limit(100);
        EXPECT_EQ(call("export_estimate_pdf", {{"id", id}, {"path", out("old.pdf")}}),
                  (json{{"error", "File too large (os error 27)"}}));
        EXPECT_EQ(call("export_estimate_xlsx", {{"id", id}, {"path", out("old.xlsx")}}),
                  (json{{"error", "File too large (os error 27)"}}));
        EXPECT_EQ(call("export_estimate_csv", {{"id", id}, {"path", out("old.csv")}}),
                  (json{{"error", "File too large (os error 27)"}}));
    }
    for (const char* name : {"old.pdf", "old.xlsx", "old.csv"})
        EXPECT_EQ(read_whole_file(out(name)), "older good file");
    EXPECT_EQ(names_in_out(), (std::vector<std::string>{"old.csv", "old.pdf", "old.xlsx"}));

    // Once the write can go through, the export replaces the file.
    EXPECT_EQ(call("export_estimate_csv", {{"id", id}, {"path", out("old.csv")}}), nullptr);
    EXPECT_TRUE(read_whole_file(out("old.csv")).starts_with("\xEF\xBB\xBF№"));
}

// Each export, by its arguments for a target path.
std::vector<std::pair<std::string, json>> every_export(std::int64_t id, const std::string& path) {
    return {{"export_estimate_csv", {{"id", id}, {"path", path}}},
            {"export_estimate_xlsx", {{"id", id}, {"path", path}}},
            {"export_estimate_pdf", {{"id", id}, {"path", path}}},
            {"export_estimate_vrnx", {{"id", id}, {"path", path}}},
            {"export_catalog_xlsx", {{"path", path}}}};
}

// A FIFO, a device node and links to them stay as they are: only a regular file is replaced.
// A link loop gives the system's error, and a path the system would cut at a NUL is refused.
TEST_F(ExportCommands, TargetsThatAreNotRegularFilesAreLeftAlone) {
    const fs::path fifo = dir / "out" / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, dir / "out" / "to-pipe");
    fs::create_symlink(dir / "out" / "loop-a", dir / "out" / "loop-b");
    fs::create_symlink(dir / "out" / "loop-b", dir / "out" / "loop-a");
    std::vector<std::pair<std::string, std::string>> targets = {
        {"pipe", "это не обычный файл"},
        {"to-pipe", "это не обычный файл"},
        {"loop-a", "Too many levels of symbolic links (os error 40)"},
        {std::string("a.xlsx\0.x", 9), "в пути к файлу есть нулевой символ"}};
    // A device node of our own (a copy of /dev/null), where we may make one.
    const fs::path device = dir / "out" / "null";
    if (::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
        fs::create_symlink(device, dir / "out" / "to-null");
        targets.push_back({"null", "это не обычный файл"});
        targets.push_back({"to-null", "это не обычный файл"});
    }
    for (const auto& [name, error] : targets) {
        for (const auto& [command, args] : every_export(id, out(name))) {
            SCOPED_TRACE(command + " " + name);
            EXPECT_EQ(call(command, args), (json{{"error", error}}));
        }
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    if (fs::exists(device)) {
        EXPECT_TRUE(fs::is_character_file(device));
    }
    for (const auto& entry : fs::directory_iterator(dir / "out"))
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(entry))) << entry.path();
}

// The live database under any name (a link to it, a second hard name, its folder reached through
// a link, a doubled "/"), and the journal and WAL names SQLite reads beside it: no command writes
// there, and the database goes on as it was.
TEST_F(ExportCommands, NoWriteLandsOnTheLiveDatabase) {
    const fs::path live = dir / "kalvora.db";
    fs::create_symlink(live, dir / "out" / "link.db");
    fs::create_hard_link(live, dir / "out" / "second-name.db");
    fs::create_directory_symlink(dir.path(), dir / "out" / "data-folder");
    const std::string before = read_whole_file(live);
    for (const fs::path& target :
         {live, fs::path(live.string() + "-journal"), fs::path(live.string() + "-wal"),
          dir / "out" / "link.db", dir / "out" / "second-name.db",
          dir / "out" / "data-folder" / "kalvora.db",
          fs::path(dir.path().string() + "//kalvora.db")}) {
        auto commands = every_export(id, target.string());
        commands.push_back({"export_all_data", {{"path", target.string()}}});
        commands.push_back({"write_utf8", {{"path", target.string()}, {"text", "<html></html>"}}});
        for (const auto& [command, args] : commands) {
            SCOPED_TRACE(command + " " + target.string());
            EXPECT_EQ(call(command, args),
                      (json{{"error",
                             "нельзя сохранить поверх базы данных Vornex: выберите "
                             "другой файл"}}));
        }
    }
    EXPECT_EQ(read_whole_file(live), before);
    EXPECT_FALSE(fs::exists(live.string() + "-journal"));
    EXPECT_FALSE(fs::exists(live.string() + "-wal"));
    EXPECT_EQ(call("get_estimate", {{"id", id}})["estimate"]["object_name"], "Квартира");
    auto reopened = open_database(live);
    ASSERT_TRUE(reopened) << reopened.error();
    // Files of other names beside it are written as ever.
    EXPECT_EQ(
        call("export_estimate_csv", {{"id", id}, {"path", (dir / "kalvora.db.csv").string()}}),
        nullptr);
}

}  // namespace
}  // namespace vornex
