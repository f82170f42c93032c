/*
 * Tests the escaping of text placed in AppleScript string literals, the alert script built from
 * it, and that critical alerts go through a replaceable runner.
 */
#include "platform/alert.h"

#include <gtest/gtest.h>

#include <vector>

namespace vornex {
namespace {

TEST(AppleScriptText, BackslashesAreDoubledBeforeQuotesAreEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain текст", "plain текст"},
        {R"(\)", R"(\\)"},
        {R"(")", R"(\")"},
        {R"(\")", R"(\\\")"},
        {R"(файл "C:\Users\smeta.db")", R"(файл \"C:\\Users\\smeta.db\")"},
        {"two\nlines", "two\nlines"},
    };
    // Backslashes are doubled first, so the backslash added before a quote stays single and \"
    // becomes \\\". Newlines pass through unchanged.
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(escape_applescript_text(text), escaped) << text;
}

TEST(AppleScriptText, AlertScriptCarriesEscapedTitleAndMessage) {
    EXPECT_EQ(
        applescript_alert_script("Vornex: ошибка", R"(нет "C:\x")"),
        R"(display alert "Vornex: ошибка" message "нет \"C:\\x\"" as critical buttons {"OK"} default button "OK")");
}

TEST(CriticalAlert, GoesThroughTheInstalledRunner) {
    std::vector<std::pair<std::string, std::string>> shown;
    // set_alert_runner returns the previous runner, which is restored below so that later tests
    // see the original one.
    auto previous = set_alert_runner([&](std::string_view title, std::string_view message) {
        shown.emplace_back(title, message);
    });
    show_critical_alert("title", "message \"quoted\"");
    set_alert_runner(previous);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "title");
    EXPECT_EQ(shown[0].second, "message \"quoted\"");
}

}  // namespace
}  // namespace vornex
