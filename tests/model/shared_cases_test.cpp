// The interface computes the same totals and guesses the same categories as the native side:
// both run these tables (tests/fixtures), and the interface's tests read the same files.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "model/catalog_category.h"
#include "model/records.h"
#include "model/totals.h"

namespace vornex {
namespace {

// The directory comes from the VORNEX_TEST_FIXTURES macro. A missing file is reported by
// EXPECT_TRUE, and parsing the unopened stream then throws, which fails the test.
nlohmann::json read_fixture(const std::string& name) {
    std::ifstream in(std::string(VORNEX_TEST_FIXTURES) + "/" + name);
    EXPECT_TRUE(in.good()) << name;
    return nlohmann::json::parse(in);
}

// Each case has a name, a line list, a footer and the expected totals. All nine totals must match
// within EXPECT_DOUBLE_EQ's few-ULP tolerance.
TEST(SharedCases, TotalsMatchTheInterfaceTable) {
    const auto cases = read_fixture("totals_cases.json");
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        const std::string name = c.at("case");
        auto lines = read_line_value(c.at("lines"));
        ASSERT_TRUE(lines) << name << ": " << lines.error();
        auto footer = read_footer_value(c.at("footer"));
        ASSERT_TRUE(footer) << name << ": " << footer.error();
        const EstimateTotals t = compute_totals(*lines, *footer);
        const auto& want = c.at("totals");
        EXPECT_DOUBLE_EQ(t.works, want.at("works").get<double>()) << name;
        EXPECT_DOUBLE_EQ(t.materials, want.at("materials").get<double>()) << name;
        EXPECT_DOUBLE_EQ(t.equipment, want.at("equipment").get<double>()) << name;
        EXPECT_DOUBLE_EQ(t.delivery, want.at("delivery").get<double>()) << name;
        EXPECT_DOUBLE_EQ(t.extras, want.at("extras").get<double>()) << name;
        EXPECT_DOUBLE_EQ(t.markup, want.at("markup").get<double>()) << name;
        EXPECT_DOUBLE_EQ(t.total, want.at("total").get<double>()) << name;
        EXPECT_DOUBLE_EQ(t.advance, want.at("advance").get<double>()) << name;
        EXPECT_DOUBLE_EQ(t.remaining, want.at("remaining").get<double>()) << name;
    }
}

TEST(SharedCases, CategoryGuessMatchesTheInterfaceTable) {
    const auto cases = read_fixture("category_cases.json");
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        // Each case is a two-element array: the catalogue name and the expected category.
        const std::string name = c.at(0);
        const std::string want = c.at(1);
        // The classifier takes the name trimmed, as the catalogue store passes it.
        const auto first = name.find_first_not_of(' ');
        // Only spaces are stripped from both ends. For example, "  paint " gives "paint", and a
        // name made only of spaces gives "".
        const std::string trimmed =
            first == std::string::npos ? ""
                                       : name.substr(first, name.find_last_not_of(' ') - first + 1);
        EXPECT_EQ(classify_catalog_category(trimmed), want) << name;
    }
}

}  // namespace
}  // namespace vornex
