/*
 * Tests evaluate_formula, which takes a formula text and a map of variable values and returns a
 * number or an error text. Before parsing, Russian variable words in lower case or with a capital
 * first letter are rewritten to English names, and a comma between digits becomes a decimal mark
 * unless it separates call arguments. The tests pin the values, precedence, built-in constants and
 * functions, exact error texts with their byte or character positions, very deep input, and
 * evaluation on another thread.
 */
#include "model/formula.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace vornex {
namespace {

using Vars = std::map<std::string, double>;

// Sums of estimate parts, used by the alias cases and by every error case.
const Vars sums{{"works", 1000},    {"materials", 400}, {"delivery", 50},
                {"equipment", 200}, {"advance", 300},   {"extras", 250}};

// Every alias target under its own power of two, so a sum shows which words were read.
const Vars every_alias{{"works", 1},       {"materials", 2}, {"delivery", 4},  {"equipment", 8},
                       {"advance", 16},    {"extras", 32},   {"ceiling", 64},  {"perimeter", 128},
                       {"formwork", 256},  {"walls", 512},   {"points", 1024}, {"cable", 2048},
                       {"concrete", 4096}, {"floor", 8192}};

// One parameterised case: the text, the variables passed in and the expected value.
struct ValueCase {
    const char* formula;
    Vars vars;
    double value;
};

// Lets googletest show a failing case by its formula instead of raw bytes.
void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.formula; }

class FormulaValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(FormulaValues, Evaluate) {
    const ValueCase& c = GetParam();
    auto result = evaluate_formula(c.formula, c.vars);
    ASSERT_TRUE(result) << result.error();
    // EXPECT_DOUBLE_EQ allows a few units in the last place, so products such as 1600*0.15 need
    // not match exactly.
    EXPECT_DOUBLE_EQ(*result, c.value);
}

// With sums, (работы + материалы + техника) * 0.15 - аванс is (1000+400+200)*0.15-300 = -60. With
// every_alias the fourteen words read distinct powers of two, 1+2+...+8192 = 16383, so a missing
// or doubled alias changes the sum. ^ is right-associative and binds tighter than unary minus:
// 2^3^2 = 2^9 = 512, and -2^2 = -4. % keeps the dividend's sign (-7%3 = -1), round takes halves
// away from zero, signum follows the sign bit (signum(-0) = -1), and max skips NaN.
INSTANTIATE_TEST_SUITE_P(
    Formula, FormulaValues,
    ::testing::Values(
        // Russian words, their capitalised form and the English names read the same variables.
        ValueCase{"работы*0.1", sums, 100}, ValueCase{"Работы*0.1", sums, 100},
        ValueCase{"works*0.1", sums, 100}, ValueCase{"доп", sums, 250},
        ValueCase{"Доп + материалы", sums, 650},
        ValueCase{"(работы + материалы + техника) * 0.15 - аванс", sums, 1600 * 0.15 - 300},
        ValueCase{"доставка+Доставка", sums, 100},
        ValueCase{"работы+материалы+доставка+техника+аванс+доп+потолок+периметр+опалубка+стены+"
                  "точки+кабель+бетон+пол",
                  every_alias, 16383},
        ValueCase{"Работы+Материалы+Доставка+Техника+Аванс+Доп+Потолок+Периметр+Опалубка+Стены+"
                  "Точки+Кабель+Бетон+Пол",
                  every_alias, 16383},
        // A variable given under its Russian name also answers for the English one.
        ValueCase{"работы + works", {{"работы", 10}}, 20},
        // "пол" becomes floor: a call of the function floor when parenthesised.
        ValueCase{"пол(2.7)", {}, 2}, ValueCase{"Пол (2.7)", {}, 2},
        ValueCase{"пол * 2", {{"пол", 3}}, 6},
        // Precedence and associativity.
        ValueCase{"2+3*4", {}, 14}, ValueCase{"2^3^2", {}, 512}, ValueCase{"-2^2", {}, -4},
        ValueCase{"7%3", {}, 1}, ValueCase{"-7%3", {}, -1}, ValueCase{"7.5%-2", {}, 1.5},
        ValueCase{"10-4-3", {}, 3}, ValueCase{"100/10/5", {}, 2}, ValueCase{"2^-1", {}, 0.5},
        ValueCase{"--3", {}, 3}, ValueCase{"+-+3", {}, -3}, ValueCase{"-3*-(2+1)", {}, 9},
        ValueCase{"2*-3^2", {}, -18}, ValueCase{"2^-2^2", {}, 0.0625},
        ValueCase{" \t\n\r1 +\n2 ", {}, 3},
        // Numbers.
        ValueCase{"1.5e3", {}, 1500}, ValueCase{"2E-2", {}, 0.02}, ValueCase{"1e+2", {}, 100},
        ValueCase{"007", {}, 7},
        // A comma between digits is a decimal comma, except where it parts a call's arguments.
        ValueCase{"works*0,1", sums, 100}, ValueCase{"(работы + доп) * 0,1", sums, 125},
        ValueCase{"стены * 1,05", {{"walls", 40}}, 42}, ValueCase{"1,5e3", {}, 1500},
        ValueCase{"-2,5^2", {}, -6.25}, ValueCase{"max(1,5)", {}, 5},
        ValueCase{"max(1,5, 2,5)", {}, 5}, ValueCase{"max((1,5), 1)", {}, 1.5},
        ValueCase{"sqrt((2,25))", {}, 1.5},
        // Constants, replaceable by the caller.
        ValueCase{"pi", {}, 3.141592653589793}, ValueCase{"e", {}, 2.718281828459045},
        ValueCase{"e", {{"e", 5}}, 5}, ValueCase{"pi*r^2", {{"r", 2}}, 4 * 3.141592653589793},
        // Functions.
        ValueCase{"sqrt(16)", {}, 4}, ValueCase{"exp(0)", {}, 1}, ValueCase{"ln(e)", {}, 1},
        ValueCase{"abs(-2)", {}, 2}, ValueCase{"sin(0)+cos(0)+tan(0)", {}, 1},
        ValueCase{"asin(1)*2", {}, 3.141592653589793}, ValueCase{"acos(1)+atan(0)", {}, 0},
        ValueCase{"sinh(0)+cosh(0)+tanh(0)", {}, 1}, ValueCase{"asinh(0)+acosh(1)+atanh(0)", {}, 0},
        ValueCase{"floor(-2.5)", {}, -3}, ValueCase{"ceil(2.1)", {}, 3},
        ValueCase{"round(2.5)", {}, 3}, ValueCase{"round(-2.5)", {}, -3},
        ValueCase{"round(2.4)", {}, 2}, ValueCase{"signum(-4)", {}, -1},
        ValueCase{"signum(0)", {}, 1}, ValueCase{"signum(-0)", {}, -1},
        ValueCase{"atan2(1, 0)*2", {}, 3.141592653589793}, ValueCase{"max(1, 5, 3)", {}, 5},
        ValueCase{"min(4, -1, 3)", {}, -1}, ValueCase{"max(7)", {}, 7},
        ValueCase{"max(0/0, 2, 0/0)", {}, 2}, ValueCase{"max(min(1,2), abs(-3)) + 1", {}, 4},
        ValueCase{"sqrt (4)", {}, 2}, ValueCase{"max((1+2)*3, 2)", {}, 9},
        ValueCase{"_x1 + X", {{"_x1", 1}, {"X", 2}}, 3}));

// Division by zero and overflow give infinities and NaN, not errors; NaN passes through signum and
// through max when it is the only argument, and it also comes from sqrt of a negative number.
TEST(Formula, NonFiniteResults) {
    EXPECT_EQ(*evaluate_formula("1/0", {}), std::numeric_limits<double>::infinity());
    EXPECT_EQ(*evaluate_formula("-1/0", {}), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(*evaluate_formula("0/0", {})));
    EXPECT_TRUE(std::isnan(*evaluate_formula("signum(0/0)", {})));
    EXPECT_TRUE(std::isnan(*evaluate_formula("max(0/0)", {})));
    EXPECT_TRUE(std::isnan(*evaluate_formula("sqrt(-1)", {})));
    // A literal beyond the double range reads as infinity.
    EXPECT_EQ(*evaluate_formula("1e400", {}), std::numeric_limits<double>::infinity());
}

struct ErrorCase {
    const char* formula;
    const char* error;
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.formula; }

class FormulaErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(FormulaErrors, Text) {
    const ErrorCase& c = GetParam();
    // Every error case runs against sums, so the alias words resolve and only the listed error is
    // reported.
    auto result = evaluate_formula(c.formula, sums);
    // If the call unexpectedly succeeds, the message prints the value it produced.
    ASSERT_FALSE(result) << *result;
    // In the comma cases, "1,5,3" and "1.5,3" fail at the comma that follows a number already
    // holding a decimal mark, and the comma in "max((1, 2))" sits inside inner parentheses, not
    // between the call's arguments. A no-break space and \v are not whitespace, unlike \t, \n and
    // \r.
    EXPECT_EQ(result.error(), c.error);
}

// Byte offsets count the rewritten UTF-8 text. In допуск, which becomes extrasуск, the first
// Cyrillic byte follows the six bytes of extras. "1 + полка" becomes "1 + floorка", 4+5 = 9, and
// "работы + допуск" becomes "works + extrasуск", 5+3+6 = 14. In "работы * 0,1 = 5" the "=" is byte
// 12 once работы becomes works. Comma positions instead count characters of the typed text, and
// the quote ends at that comma, with at most 17 characters after an ellipsis when the text is
// longer.
INSTANTIATE_TEST_SUITE_P(
    Formula, FormulaErrors,
    ::testing::Values(
        // Only the lower-case word and its capitalised first letter are rewritten.
        ErrorCase{"РАБОТЫ*0.1", "Parse error: Unexpected token at byte 0."},
        // Short words are replaced inside longer ones: допуск -> extrasуск; the offset is a byte
        // offset into the rewritten text.
        ErrorCase{"допуск", "Parse error: Unexpected token at byte 6."},
        ErrorCase{"1 + полка", "Parse error: Unexpected token at byte 9."},
        ErrorCase{"работы + допуск", "Parse error: Unexpected token at byte 14."},
        ErrorCase{"", "Parse error: Missing argument at the end of expression."},
        ErrorCase{"   ", "Parse error: Missing argument at the end of expression."},
        ErrorCase{"works*", "Parse error: Missing argument at the end of expression."},
        ErrorCase{"-", "Parse error: Missing argument at the end of expression."},
        ErrorCase{"sqrt(", "Parse error: Missing argument at the end of expression."},
        // A missing value at the end outranks the parenthesis left open.
        ErrorCase{"(1+", "Parse error: Missing argument at the end of expression."},
        ErrorCase{"((1", "Parse error: Missing 2 right parentheses."},
        ErrorCase{"(1", "Parse error: Missing 1 right parenthesis."},
        ErrorCase{"max(1, (2", "Parse error: Missing 2 right parentheses."},
        // A comma that is neither a decimal comma nor between arguments is told in Russian, by
        // its place in the text as typed (before the words were rewritten).
        ErrorCase{"1, 2",
                  "Запятая на 2-м знаке не читается: «1,». Запятая ставится только "
                  "между цифрами числа (0,1) или между аргументами функции."},
        ErrorCase{"max((1, 2))",
                  "Запятая на 7-м знаке не читается: «max((1,». Запятая "
                  "ставится только между цифрами числа (0,1) или между "
                  "аргументами функции."},
        ErrorCase{"(работы + доп) * ,1",
                  "Запятая на 18-м знаке не читается: «…работы + доп) * ,». "
                  "Запятая ставится только между цифрами числа (0,1) "
                  "или между аргументами функции."},
        ErrorCase{"max(1, 2) + материалы * 1,5,3 + доставка",
                  "Запятая на 28-м знаке не читается: «… материалы * 1,5,». Запятая ставится "
                  "только между цифрами числа (0,1) или между аргументами функции."},
        ErrorCase{"работы * 1.5,3",
                  "Запятая на 13-м знаке не читается: «работы * 1.5,». Запятая "
                  "ставится только между цифрами числа (0,1) или между "
                  "аргументами функции."},
        ErrorCase{"доп,",
                  "Запятая на 4-м знаке не читается: «доп,». Запятая ставится только "
                  "между цифрами числа (0,1) или между аргументами функции."},
        // Other faults keep the evaluator's own texts.
        ErrorCase{"работы * 0,1 = 5", "Parse error: Unexpected token at byte 12."},
        ErrorCase{"works = 1", "Parse error: Unexpected token at byte 6."},
        ErrorCase{"1)", "Parse error: Unexpected token at byte 1."},
        ErrorCase{"(1))", "Parse error: Unexpected token at byte 3."},
        ErrorCase{"2 3", "Parse error: Unexpected token at byte 2."},
        ErrorCase{"2 */ 3", "Parse error: Unexpected token at byte 3."},
        ErrorCase{"()", "Parse error: Unexpected token at byte 1."},
        ErrorCase{"max()", "Parse error: Unexpected token at byte 4."},
        ErrorCase{"max(1,)", "Parse error: Unexpected token at byte 6."},
        ErrorCase{".5", "Parse error: Unexpected token at byte 0."},
        ErrorCase{"2.", "Parse error: Unexpected token at byte 1."},
        ErrorCase{"2e", "Parse error: Unexpected token at byte 1."},
        ErrorCase{"2works", "Parse error: Unexpected token at byte 1."},
        ErrorCase{"1\u00a0+ 1", "Parse error: Unexpected token at byte 1."},
        ErrorCase{"works\v", "Parse error: Unexpected token at byte 5."},
        ErrorCase{"пол", "Evaluation error: unknown variable `floor`."},
        ErrorCase{"works + wall", "Evaluation error: unknown variable `wall`."},
        ErrorCase{"Works", "Evaluation error: unknown variable `Works`."},
        ErrorCase{"sqrt(4, 9)", "Evaluation error: function `sqrt`: Expected 1 arguments"},
        ErrorCase{"atan2(1)", "Evaluation error: function `atan2`: Expected 2 arguments"},
        ErrorCase{"works(2)", "Evaluation error: function `works`: Unknown function"},
        ErrorCase{"Sqrt(4)", "Evaluation error: function `Sqrt`: Unknown function"},
        ErrorCase{"e(1)", "Evaluation error: function `e`: Unknown function"},
        // Arguments are evaluated before the call is looked up.
        ErrorCase{"nope(q)", "Evaluation error: unknown variable `q`."}));

TEST(Formula, DeepNestingAndLongInput) {
    constexpr int depth = 100000;
    // With depth at 100000, nested parentheses, nested sqrt calls and a run of minus signs all
    // give 1 (an even count of minuses cancels out), and open parentheses alone report the missing
    // value, which outranks the unclosed parentheses.
    std::string nested = std::string(depth, '(') + "1" + std::string(depth, ')');
    EXPECT_EQ(*evaluate_formula(nested, {}), 1);
    std::string calls;
    for (int i = 0; i < depth; ++i) calls += "sqrt(";
    calls += "1" + std::string(depth, ')');
    EXPECT_EQ(*evaluate_formula(calls, {}), 1);
    EXPECT_EQ(*evaluate_formula(std::string(depth, '-') + "1", {}), 1);
    EXPECT_EQ(evaluate_formula(std::string(depth, '('), {}).error(),
              "Parse error: Missing argument at the end of expression.");
    std::string sum = "0";
    // Each of the 100000 copies of "+работы" is rewritten to works, so with works = 1 the sum is
    // exactly depth.
    for (int i = 0; i < depth; ++i) sum += "+работы";
    EXPECT_EQ(*evaluate_formula(sum, {{"works", 1}}), depth);
}

TEST(Formula, DefaultContextIsPerThreadAndUnchanged) {
    // A caller's constant never leaks into the next evaluation.
    ASSERT_TRUE(evaluate_formula("pi", {{"pi", 3}}));
    EXPECT_DOUBLE_EQ(*evaluate_formula("pi", {}), 3.141592653589793);
    double other = 0;
    // A new thread also gets the built-in constants: sqrt(e^2) gives e.
    std::thread([&] { other = *evaluate_formula("sqrt(e^2)", {}); }).join();
    EXPECT_DOUBLE_EQ(other, 2.718281828459045);
}

}  // namespace
}  // namespace vornex
