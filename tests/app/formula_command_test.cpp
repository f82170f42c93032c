/*
 * Runs `evaluate_formula_cmd` through dispatch on a host with no application state, for a table of
 * cases. Each case gives the argument JSON, whether the call should succeed, and the exact reply
 * text. The cases show variables named in Russian or English being matched to each other, and
 * division by zero answering null. They also show a decimal comma being read, and bad arguments
 * refused with text naming the key or member.
 */
#include <gtest/gtest.h>

#include "app/dispatch.h"
#include "support/test_host.h"

namespace vornex {
namespace {

struct Case {
    const char* args;
    bool ok;
    const char* reply;
};

// Makes a failing case show its argument text instead of raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.args; }

class EvaluateFormulaCommand : public ::testing::TestWithParam<Case> {};

// Runs without any application state registered.
TEST_P(EvaluateFormulaCommand, Reply) {
    const Case& c = GetParam();
    TestHost host;
    // The argument text is parsed here, so the case table holds plain JSON strings.
    auto reply = dispatch_command("evaluate_formula_cmd", nlohmann::json::parse(c.args), host);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->ok, c.ok);
    // The reply text is compared exactly, so "100.0" and "100" count as different.
    EXPECT_EQ(reply->json, c.reply);
}

// For example, "работы*0.1" with works = 1000 gives 100.0, and "0, 1" fails at the comma that
// follows a space.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, EvaluateFormulaCommand,
    ::testing::Values(
        Case{R"({"expr":"работы*0.1","vars":{"works":1000}})", true, "100.0"},
        Case{R"({"expr":"works*0.15","vars":{"работы":1000}})", true, "150.0"},
        Case{R"({"expr":"1/3","vars":{}})", true, "0.3333333333333333"},
        Case{R"({"expr":"274.84178","vars":{}})", true, "274.84178"},
        Case{R"({"expr":"works/0","vars":{"works":1}})", true, "null"},
        Case{R"({"expr":"0/0","vars":{}})", true, "null"},
        Case{R"({"expr":"(1","vars":{}})", false, R"("Parse error: Missing 1 right parenthesis.")"},
        // The decimal comma, and a comma the formula cannot read, told where it stands.
        Case{R"({"expr":"(работы + доп) * 0,1","vars":{"works":1000,"extras":250}})", true,
             "125.0"},
        Case{
            R"({"expr":"(работы + доп) * 0, 1","vars":{"works":1000,"extras":250}})", false,
            R"("Запятая на 19-м знаке не читается: «…аботы + доп) * 0,». Запятая ставится только между цифрами числа (0,1) или между аргументами функции.")"},
        Case{R"({"expr":"доп","vars":{}})", false,
             R"("Evaluation error: unknown variable `extras`.")"},
        Case{
            R"({"expr":"1","vars":[1]})", false,
            R"("invalid args `vars` for command `evaluate_formula_cmd`: invalid type: array, expected an object of numbers")"},
        Case{
            R"({"expr":"1","vars":{"works":"1"}})", false,
            R"("invalid args `vars` for command `evaluate_formula_cmd`: invalid type: string \"1\", expected f64 for member \"works\"")"},
        Case{
            R"({"expr":"1","vars":{"works":null}})", false,
            R"("invalid args `vars` for command `evaluate_formula_cmd`: invalid type: null, expected f64 for member \"works\"")"},
        Case{
            R"({"expr":"1"})", false,
            R"("invalid args `vars` for command `evaluate_formula_cmd`: command evaluate_formula_cmd missing required key vars")"},
        Case{
            R"({"vars":{}})", false,
            R"("invalid args `expr` for command `evaluate_formula_cmd`: command evaluate_formula_cmd missing required key expr")"}));

}  // namespace
}  // namespace vornex
