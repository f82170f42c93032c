/*
 * Checks how failures are turned into text, and where that text goes: standard error, a log file
 * under HOME, and an alert. The fixture swaps in an alert runner that records each alert and
 * prints it to standard error. It points HOME at a temporary folder and sets TZ to UTC0, and puts
 * the previous runner back when the test ends. Death tests match what the dying child printed;
 * afterwards the parent reads the log the child wrote in the same home.
 */
#include "app/failure_report.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/alert.h"
#include "support/temp_folder.h"

namespace vornex {
namespace {

TEST(PanicText, LocationThenMessageWhenThereIsOne) {
    // A message is written after ":\n"; an empty message still gets ":\n", and with no message the
    // text ends at the column number.
    EXPECT_EQ(panic_text({"src/app/startup.cpp", 42, 7, "boom"}),
              "panicked at src/app/startup.cpp:42:7:\nboom");
    EXPECT_EQ(panic_text({"a.cpp", 1, 2, ""}), "panicked at a.cpp:1:2:\n");
    EXPECT_EQ(panic_text({"a.cpp", 1, 2, std::nullopt}), "panicked at a.cpp:1:2");
}

// Failure reports write to HOME's log and show an alert; both are redirected here: the log to a
// temporary home, the alert to standard error, where a death test can see it.
class FailureReportTest : public testing::Test {
  protected:
    FailureReportTest() {
        // `set_alert_runner` hands back the runner it replaced, and the destructor puts that one
        // back.
        previous_runner_ =
            set_alert_runner([this](std::string_view title, std::string_view message) {
                alerts.emplace_back(title, message);
                // Printed as "[alert title|message]" so that death-test patterns can match the
                // alert.
                fmt::print(stderr, "[alert {}|{}]\n", title, message);
            });
    }
    ~FailureReportTest() override { set_alert_runner(previous_runner_); }

    std::string log_text() const {
        return read_whole_file(home / "Library/Logs/com.kalvora.desktop/startup.log");
    }

    TempFolder home;
    // `home` is declared first, so it exists before its path is put into HOME.
    ScopedEnv home_variable{"HOME", home.path().string()};
    ScopedEnv tz{"TZ", "UTC0"};
    std::vector<std::pair<std::string, std::string>> alerts;

  private:
    AlertRunner previous_runner_;
};

// "YYYY-MM-DD HH:MM:SS " before every entry.
constexpr const char* stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

TEST_F(FailureReportTest, StartupFailureGoesToStandardErrorLogAndAlert) {
    // Quotes and a backslash in the error must pass through unchanged.
    const std::string error = R"(нет окна "C:\Temp")";
    testing::internal::CaptureStderr();
    report_startup_failure(error);
    std::string printed = testing::internal::GetCapturedStderr();

    const std::string message = "Не удалось запустить Vornex: " + error;
    // The message line comes first on standard error, then the alert line.
    EXPECT_EQ(printed, message + "\n[alert Vornex: ошибка запуска|" + message + "]\n");
    EXPECT_TRUE(testing::internal::RE::FullMatch(log_text(), std::string(stamp) + ".*\n"))
        << log_text();
    // The date and time stamp "YYYY-MM-DD HH:MM:SS " is 10 + 1 + 8 + 1 = 20 characters, so
    // `substr(20)` leaves just the message.
    EXPECT_EQ(log_text().substr(20), message + "\n");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].second, message);
}

TEST_F(FailureReportTest, StartupFailureWithoutHomeSkipsOnlyTheLog) {
    // With HOME unset, the message and the alert still appear, but no log folder is made.
    ScopedEnv no_home("HOME", std::nullopt);
    testing::internal::CaptureStderr();
    report_startup_failure("x");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Не удалось запустить Vornex: x\n[alert Vornex: ошибка запуска|Не удалось запустить "
              "Vornex: x]\n");
    EXPECT_FALSE(std::filesystem::exists(home / "Library"));
}

TEST_F(FailureReportTest, FatalReportsItsCallersLocationThenAborts) {
    // The pattern requires this test file's name, so `fatal` reports where it was called from, not
    // its own location.
    EXPECT_DEATH(
        fatal("состояние нарушено"),
        "^panic: panicked at [^\n]*failure_report_test\\.cpp:[0-9]+:[0-9]+:\nсостояние нарушено\n"
        "\\[alert Vornex: критическая ошибка\\|panicked at [^\n]*failure_report_test\\.cpp:"
        "[0-9]+:[0-9]+:\nсостояние нарушено\\]\n$");
    // The dying child wrote the same home's log.
    std::string log = log_text();
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        log, std::string(stamp) +
                 "panic: panicked at [^\n]*failure_report_test\\.cpp:[0-9]+:[0-9]+:\n"
                 "состояние нарушено\n"))
        << log;
}

TEST_F(FailureReportTest, FailingStartupHookIsOneFatalReport) {
    EXPECT_DEATH(
        fail_setup_hook("база данных: file is not a database"),
        "^panic: panicked at [^\n]*:[0-9]+:[0-9]+:\nFailed to setup app: error encountered during "
        "setup hook: база данных: file is not a database\n\\[alert");
    std::string log = log_text();
    // Two line breaks mean one report: one after the location, one at the end of the message.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    EXPECT_NE(log.find(":\nFailed to setup app: error encountered during setup hook: база данных: "
                       "file is not a database\n"),
              std::string::npos);
}

TEST_F(FailureReportTest, EmptyMessageStillEndsWithColonAndLineBreak) {
    // An empty message leaves ":\n" followed by the final line break.
    EXPECT_DEATH(fatal(""), "^panic: panicked at [^\n]*:[0-9]+:[0-9]+:\n\n\\[alert");
}

TEST_F(FailureReportTest, UncaughtExceptionIsReportedByTheInstalledReporter) {
    // The reporter is installed inside the death statement, so only the child has it. An exception
    // escaping a thread is reported at "<uncaught exception>:0:0".
    EXPECT_DEATH(
        {
            install_panic_reporter();
            std::thread([] { throw std::runtime_error("неожиданное исключение"); }).join();
        },
        "^panic: panicked at <uncaught exception>:0:0:\nнеожиданное исключение\n\\[alert Vornex: "
        "критическая "
        "ошибка\\|");
}

TEST_F(FailureReportTest, SecondFailureWhileReportingDoesNotReportAgain) {
    // The pattern ends right after "first\n", so the `fatal` raised inside the alert adds nothing
    // to standard error.
    EXPECT_DEATH(
        {
            set_alert_runner([](std::string_view, std::string_view) { fatal("inside the alert"); });
            fatal("first");
        },
        "^panic: panicked at [^\n]*:[0-9]+:[0-9]+:\nfirst\n$");
}

}  // namespace
}  // namespace vornex
