/*
 * Evaluates a formula the user typed. Russian alias words are first rewritten to their English
 * names. The rewritten text is split into tokens, while the typed text is kept for comma error
 * messages. A shunting-yard pass orders the tokens into reverse Polish notation and checks operand
 * counts, and a stack of doubles then evaluates the result. Tokens hold string_views into the
 * rewritten string and RPN items point at tokens, so each stage's data must outlive the later
 * stages; evaluate_formula keeps them all as locals and returns the first error string.
 */
#include "model/formula.h"

#include <fmt/format.h>
#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "model/unicode_text.h"

namespace vornex {

namespace {

// ---------------------------------------------------------------------------------------------
// Context: the default variables and functions, built once per thread.

struct ArgRule {
    // These are inclusive bounds on a function's argument count, and evaluate_rpn checks them
    // before it calls the function.
    std::size_t min;
    std::size_t max;  // SIZE_MAX: no upper bound
};

struct FormulaFunction {
    ArgRule rule;
    // The function receives exactly the counted arguments, in the order they were written.
    double (*call)(std::span<const double> args);
};

struct DefaultContext {
    std::map<std::string, double, std::less<>> variables;
    std::map<std::string, FormulaFunction, std::less<>> functions;
};

// Reads only args[0]; it relies on evaluate_rpn having checked the one-argument rule first.
template <double (*F)(double)>
double unary(std::span<const double> args) {
    return F(args[0]);
}

// NaN passes through unchanged; any other value becomes ±1 by its sign bit, so signum(0) is 1 and
// signum(-0.0) is -1.
double signum(double x) { return std::isnan(x) ? x : std::copysign(1.0, x); }

// fmax ignores NaN: max(NaN, 3) gives 3, and the result is NaN only when every argument is NaN. At
// least one argument is guaranteed by the rule many.
double fold_max(std::span<const double> args) {
    double result = args[0];
    for (double x : args.subspan(1)) result = std::fmax(result, x);
    return result;
}

double fold_min(std::span<const double> args) {
    double result = args[0];
    for (double x : args.subspan(1)) result = std::fmin(result, x);
    return result;
}

// pi and e are plain variables, so a caller's map entry with the same name overrides them, because
// Variables::find checks the given map first.
DefaultContext build_default_context() {
    DefaultContext context;
    context.variables = {{"pi", 3.141592653589793}, {"e", 2.718281828459045}};
    constexpr ArgRule one{1, 1};
    constexpr ArgRule many{1, SIZE_MAX};
    auto& f = context.functions;
    // The static_cast picks the double overload out of the cmath overload set so that it can be
    // used as a template argument.
    f["sqrt"] = {one, unary<static_cast<double (*)(double)>(std::sqrt)>};
    f["exp"] = {one, unary<static_cast<double (*)(double)>(std::exp)>};
    f["ln"] = {one, unary<static_cast<double (*)(double)>(std::log)>};
    f["abs"] = {one, unary<static_cast<double (*)(double)>(std::fabs)>};
    f["sin"] = {one, unary<static_cast<double (*)(double)>(std::sin)>};
    f["cos"] = {one, unary<static_cast<double (*)(double)>(std::cos)>};
    f["tan"] = {one, unary<static_cast<double (*)(double)>(std::tan)>};
    f["asin"] = {one, unary<static_cast<double (*)(double)>(std::asin)>};
    f["acos"] = {one, unary<static_cast<double (*)(double)>(std::acos)>};
    f["atan"] = {one, unary<static_cast<double (*)(double)>(std::atan)>};
    f["sinh"] = {one, unary<static_cast<double (*)(double)>(std::sinh)>};
    f["cosh"] = {one, unary<static_cast<double (*)(double)>(std::cosh)>};
    f["tanh"] = {one, unary<static_cast<double (*)(double)>(std::tanh)>};
    f["asinh"] = {one, unary<static_cast<double (*)(double)>(std::asinh)>};
    f["acosh"] = {one, unary<static_cast<double (*)(double)>(std::acosh)>};
    f["atanh"] = {one, unary<static_cast<double (*)(double)>(std::atanh)>};
    f["floor"] = {one, unary<static_cast<double (*)(double)>(std::floor)>};
    f["ceil"] = {one, unary<static_cast<double (*)(double)>(std::ceil)>};
    // std::round rounds halves away from zero.
    f["round"] = {one, unary<static_cast<double (*)(double)>(std::round)>};
    f["signum"] = {one, unary<signum>};
    // Takes exactly two arguments, with y first: atan2(y, x).
    f["atan2"] = {{2, 2}, [](std::span<const double> a) { return std::atan2(a[0], a[1]); }};
    // min and max take one or more arguments.
    f["max"] = {many, fold_max};
    f["min"] = {many, fold_min};
    return context;
}

const DefaultContext& default_context() {
    // Each thread builds its own table the first time it is used, so no lock is needed; both
    // Variables::find and evaluate_rpn read it.
    thread_local const DefaultContext context = build_default_context();
    return context;
}

// The caller's variables laid over the default context; an alias word given by the caller also
// answers for its English name.
class Variables {
  public:
    explicit Variables(const std::map<std::string, double>& given) : given_(given) {}

    // Lookup order: first the caller's exact name, then a caller value stored under the Russian
    // alias word whose English name is asked for, then the defaults. The second step exists
    // because rewrite_aliases has already turned the typed Russian words into English names.
    std::optional<double> find(std::string_view name) const {
        std::string key(name);
        if (auto it = given_.find(key); it != given_.end()) return it->second;
        for (const auto& alias : formula_aliases) {
            if (alias.english != name) continue;
            if (auto it = given_.find(std::string(alias.russian)); it != given_.end())
                return it->second;
        }
        const auto& defaults = default_context().variables;
        if (auto it = defaults.find(name); it != defaults.end()) return it->second;
        return std::nullopt;
    }

  private:
    // This is a reference to the caller's map, so a Variables object must not outlive it;
    // evaluate_formula uses it only within the one call.
    const std::map<std::string, double>& given_;
};

// ---------------------------------------------------------------------------------------------
// Alias rewriting.

struct CapitalAliases {
    // words[i] is alias i with its first letter capitalised, kept at the same index as in
    // formula_aliases.
    std::array<std::string, formula_aliases.size()> words;
    CapitalAliases() {
        for (std::size_t i = 0; i < formula_aliases.size(); ++i)
            words[i] = unicode_upper_first(formula_aliases[i].russian);
    }
};

// Replaces each alias, both in its lowercase form and with its first letter capitalised, by its
// English name, working through the alias list in order.
std::string rewrite_aliases(std::string_view input) {
    std::string text(input);
    // Every alias word is Cyrillic, so a plain ASCII text has nothing to rewrite.
    bool ascii = true;
    for (unsigned char c : text) ascii = ascii && c < 0x80;
    if (ascii) return text;
    // Built on the first call with non-ASCII text; the language makes the initialisation of a
    // function-local static thread-safe.
    static const CapitalAliases capitals;
    for (std::size_t i = 0; i < formula_aliases.size(); ++i) {
        replace_all(text, formula_aliases[i].russian, formula_aliases[i].english);
        replace_all(text, capitals.words[i], formula_aliases[i].english);
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// Tokenizer.

enum class TokenKind { number, variable, function, binary, unary, left_paren, right_paren, comma };

struct Token {
    TokenKind kind;
    char op = 0;            // binary and unary operators
    double number = 0;      // numbers
    std::string_view name;  // variables and functions
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Names are ASCII only, so any Cyrillic left after rewriting causes an unexpected-token error in
// tokenize.
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }

// Uses strtod_l with a C locale created once, so "0,5" becomes "0.5" and reads as 0.5 whatever the
// process locale is.
double lexeme_number(std::string_view lexeme) {
    // Read with the point, whatever the process locale says; a decimal comma becomes one.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    std::string copy(lexeme);
    for (char& c : copy)
        if (c == ',') c = '.';
    return strtod_l(copy.c_str(), nullptr, c_locale);
}

std::string parse_error(std::string_view message) {
    return fmt::format("Parse error: {}", message);
}

// A UTF-8 continuation byte has the form 10xxxxxx; counting the bytes that are not continuations
// counts characters.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A comma the formula cannot read, told in Russian and placed in the text as the user typed
// it: by its character number and the characters that lead up to it. Alias rewriting moves byte
// offsets but never adds or removes a comma, so the n-th comma of the rewritten text is the
// n-th comma of the typed one.
std::string unreadable_comma(std::string_view typed, std::string_view rewritten, std::size_t at) {
    // Counts the commas in the rewritten text before the offending one, then finds the comma with
    // that same ordinal in the typed text.
    std::size_t ordinal = 0;
    for (std::size_t i = 0; i < at; ++i) ordinal += rewritten[i] == ',';
    std::size_t comma = 0;
    for (std::size_t seen = 0; comma < typed.size(); ++comma) {
        if (typed[comma] != ',') continue;
        if (seen++ == ordinal) break;
    }
    // The character number is 1-based: in the typed text "дл,", the comma is at byte 4, only two
    // bytes before it are character starts, so number is 3.
    std::size_t number = 1;
    for (std::size_t i = 0; i < comma; ++i) number += !is_continuation(typed[i]);

    // The quotation ends at the comma, so it shows which comma is meant.
    constexpr int before = 16;
    // Steps back up to 16 characters, skipping continuation bytes so the quotation never starts in
    // the middle of a character. An ellipsis is prefixed when the text was cut.
    std::size_t from = comma;
    for (int n = 0; n < before && from > 0; ++n) {
        do --from;
        while (from > 0 && is_continuation(typed[from]));
    }
    return fmt::format(
        "Запятая на {}-м знаке не читается: «{}{}». Запятая ставится только между цифрами "
        "числа (0,1) или между аргументами функции.",
        number, from > 0 ? "…" : "", typed.substr(from, comma + 1 - from));
}

std::expected<std::vector<Token>, std::string> tokenize(std::string_view typed,
                                                        std::string_view text) {
    // open_is_call records whether each open parenthesis belongs to a function call; that decides
    // whether a comma separates arguments or marks a decimal.
    std::vector<Token> tokens;
    std::vector<bool> open_is_call;  // one entry per open parenthesis
    // expect_value is true where an operand or prefix sign may come and false right after an
    // operand; it decides whether + and - are unary or binary.
    bool expect_value = true;
    std::size_t pos = 0;
    const std::size_t end = text.size();
    // Reads text[pos], so it is only called while pos < end.
    auto unexpected = [&] {
        if (text[pos] == ',') return std::unexpected(unreadable_comma(typed, text, pos));
        return std::unexpected(parse_error(fmt::format("Unexpected token at byte {}.", pos)));
    };
    // A comma between digits is a decimal comma wherever it cannot part a call's arguments.
    auto decimal_comma = [&](std::size_t at) {
        // "1,5" at top level or inside plain parentheses is read as 1.5, but inside "max(1,5)" the
        // comma separates two arguments.
        return at + 1 < end && text[at] == ',' && is_digit(text[at + 1]) &&
               (open_is_call.empty() || !open_is_call.back());
    };

    while (true) {
        while (pos < end && is_blank(text[pos])) ++pos;
        if (pos == end) break;
        const char c = text[pos];
        if (expect_value) {
            if (is_digit(c)) {
                std::size_t stop = pos;
                while (stop < end && is_digit(text[stop])) ++stop;
                // A point counts only when a digit follows it, so in "1." the point is left over
                // and becomes an unexpected token.
                if ((stop + 1 < end && text[stop] == '.' && is_digit(text[stop + 1])) ||
                    decimal_comma(stop)) {
                    stop += 1;
                    while (stop < end && is_digit(text[stop])) ++stop;
                }
                // The exponent is taken only when digits follow it; in "2e" the e is left over,
                // and since an operator is expected there, it is reported as unexpected.
                if (stop < end && (text[stop] == 'e' || text[stop] == 'E')) {
                    std::size_t exp = stop + 1;
                    if (exp < end && (text[exp] == '+' || text[exp] == '-')) ++exp;
                    if (exp < end && is_digit(text[exp])) {
                        while (exp < end && is_digit(text[exp])) ++exp;
                        stop = exp;
                    }
                }
                // The lexeme may contain a decimal comma, which lexeme_number turns into a point.
                tokens.push_back(
                    {TokenKind::number, 0, lexeme_number(text.substr(pos, stop - pos))});
                pos = stop;
                expect_value = false;
            } else if (is_name_start(c)) {
                std::size_t stop = pos;
                while (stop < end && is_name_char(text[stop])) ++stop;
                std::string_view name = text.substr(pos, stop - pos);
                std::size_t next = stop;
                while (next < end && is_blank(text[next])) ++next;
                // A name followed by optional blanks and "(" is a call. The "(" is consumed here
                // and no left_paren token is emitted, so expect_value stays true for the first
                // argument; as a result, "f()" fails on the ")".
                if (next < end && text[next] == '(') {
                    tokens.push_back({TokenKind::function, 0, 0, name});
                    open_is_call.push_back(true);
                    pos = next + 1;
                } else {
                    tokens.push_back({TokenKind::variable, 0, 0, name});
                    pos = stop;
                    expect_value = false;
                }
            } else if (c == '+' || c == '-') {
                tokens.push_back({TokenKind::unary, c});
                ++pos;
            } else if (c == '(') {
                tokens.push_back({TokenKind::left_paren});
                open_is_call.push_back(false);
                ++pos;
            } else {
                return unexpected();
            }
        } else {
            if (c == '+' || c == '-' || c == '*' || c == '/' || c == '%' || c == '^') {
                tokens.push_back({TokenKind::binary, c});
                expect_value = true;
            } else if (c == ')' && !open_is_call.empty()) {
                tokens.push_back({TokenKind::right_paren});
                open_is_call.pop_back();
            } else if (c == ',' && !open_is_call.empty() && open_is_call.back()) {
                tokens.push_back({TokenKind::comma});
                expect_value = true;
            } else {
                return unexpected();
            }
            // Every branch in this state consumes exactly one byte.
            ++pos;
        }
    }
    // For example, "2+" ends while an operand is still expected.
    if (expect_value)
        return std::unexpected(parse_error("Missing argument at the end of expression."));
    // For example, "max(1" reports "Missing 1 right parenthesis."
    if (!open_is_call.empty()) {
        std::size_t open = open_is_call.size();
        return std::unexpected(parse_error(
            fmt::format("Missing {} right parenthes{}.", open, open == 1 ? "is" : "es")));
    }
    return tokens;
}

// ---------------------------------------------------------------------------------------------
// Ordering into reverse Polish notation.

struct RpnItem {
    // token points into the tokens vector passed to to_rpn; index is used only in error messages.
    const Token* token;
    std::size_t index;      // token number, from 0
    // arity starts at 1 when the call is pushed, and each comma adds one.
    std::size_t arity = 0;  // functions: number of arguments
};

// Unary (3) sits below ^ (4), so -2^2 becomes RPN 2 2 ^ - and gives -4, while 2^-1 becomes 2 1 - ^
// and gives 0.5.
int precedence(const Token& token) {
    if (token.kind == TokenKind::unary) return 3;
    switch (token.op) {
        case '+':
        case '-':
            return 1;
        case '*':
        case '/':
        case '%':
            return 2;
        default:
            // precedence is only called for operator tokens, so the default branch is ^.
            return 4;  // '^'
    }
}

bool is_operator(const Token& token) {
    return token.kind == TokenKind::binary || token.kind == TokenKind::unary;
}

std::string rpn_error(std::string_view message) { return fmt::format("RPN error: {}", message); }

// Follows the shunting-yard order: operands go straight to the output, while operators,
// parentheses and calls wait on the stack.
std::expected<std::vector<RpnItem>, std::string> to_rpn(const std::vector<Token>& tokens) {
    std::vector<RpnItem> output;
    std::vector<RpnItem> stack;
    output.reserve(tokens.size());

    // Pops operators until a parenthesis (or a call's opening) is on top; false when none is.
    auto pop_to_paren = [&] {
        while (!stack.empty() && is_operator(*stack.back().token)) {
            output.push_back(stack.back());
            stack.pop_back();
        }
        return !stack.empty();
    };

    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        switch (token.kind) {
            case TokenKind::number:
            case TokenKind::variable:
                output.push_back({&token, i});
                break;
            // A unary operator pops nothing; it waits on the stack until the operand after it has
            // been output.
            case TokenKind::unary:
                stack.push_back({&token, i});
                break;
            case TokenKind::binary: {
                const int prec = precedence(token);
                const bool right_assoc = token.op == '^';
                while (!stack.empty() && is_operator(*stack.back().token)) {
                    const int top = precedence(*stack.back().token);
                    // Pops operators that bind tighter, or equally tight when the new one is
                    // left-associative: 8-3-2 gives 8 3 - 2 - = 3, while 2^3^2 gives 2 3 2 ^ ^ =
                    // 512.
                    if (top > prec || (top == prec && !right_assoc)) {
                        output.push_back(stack.back());
                        stack.pop_back();
                    } else {
                        break;
                    }
                }
                stack.push_back({&token, i});
                break;
            }
            case TokenKind::left_paren:
                stack.push_back({&token, i});
                break;
            case TokenKind::function:
                stack.push_back({&token, i, 1});
                break;
            case TokenKind::comma:
                // After the pops, the top must be the call's own entry; a plain parenthesis opened
                // inside the call makes this comma an error.
                if (!pop_to_paren() || stack.back().token->kind != TokenKind::function)
                    return std::unexpected(
                        rpn_error(fmt::format("Unexpected comma at token {}", i)));
                ++stack.back().arity;
                break;
            case TokenKind::right_paren:
                if (!pop_to_paren())
                    return std::unexpected(
                        rpn_error(fmt::format("Mismatched right parenthesis at token {}.", i)));
                // Closing a call moves the function item, with its final arity, to the output; a
                // plain left parenthesis is dropped.
                if (stack.back().token->kind == TokenKind::function) output.push_back(stack.back());
                stack.pop_back();
                break;
        }
    }
    // Any parenthesis or call still on the stack here was never closed.
    while (!stack.empty()) {
        const RpnItem& item = stack.back();
        if (!is_operator(*item.token))
            return std::unexpected(
                rpn_error(fmt::format("Mismatched left parenthesis at token {}.", item.index)));
        output.push_back(item);
        stack.pop_back();
    }

    // Every operator and call must find its operands, and exactly one value must remain.
    std::size_t depth = 0;
    // Simulates the evaluation stack: each item takes away what it needs and pushes one value. For
    // "max(1,2)", the items 1, 2 and max (arity 2) give depths 1, 2, and then 2-2+1 = 1.
    for (const RpnItem& item : output) {
        std::size_t needs = 0;
        switch (item.token->kind) {
            case TokenKind::unary:
                needs = 1;
                break;
            case TokenKind::binary:
                needs = 2;
                break;
            case TokenKind::function:
                needs = item.arity;
                break;
            default:
                break;
        }
        if (depth < needs)
            return std::unexpected(
                rpn_error(fmt::format("Missing operands at token {}", item.index)));
        depth = depth - needs + 1;
    }
    if (depth > 1)
        return std::unexpected(rpn_error("Too many operands left at the end of expression."));
    if (depth == 0)
        return std::unexpected(
            rpn_error(fmt::format("Missing operands at token {}", tokens.size())));
    return output;
}

// ---------------------------------------------------------------------------------------------
// Evaluation.

std::string function_error(std::string_view name, std::string_view message) {
    return fmt::format("Evaluation error: function `{}`: {}", name, message);
}

std::expected<double, std::string> evaluate_rpn(const std::vector<RpnItem>& rpn,
                                                const Variables& variables) {
    // Items are evaluated in RPN order, so the first unknown variable or function met is the one
    // reported.
    const auto& functions = default_context().functions;
    std::vector<double> stack;
    stack.reserve(rpn.size());
    for (const RpnItem& item : rpn) {
        const Token& token = *item.token;
        switch (token.kind) {
            case TokenKind::number:
                stack.push_back(token.number);
                break;
            case TokenKind::variable: {
                auto value = variables.find(token.name);
                if (!value)
                    return std::unexpected(
                        fmt::format("Evaluation error: unknown variable `{}`.", token.name));
                stack.push_back(*value);
                break;
            }
            // Unary + leaves the value as it is. The operand check in to_rpn guarantees the stack
            // is not empty here.
            case TokenKind::unary:
                if (token.op == '-') stack.back() = -stack.back();
                break;
            case TokenKind::binary: {
                // right comes off first because RPN pushes the left operand first; the result
                // overwrites left in place.
                const double right = stack.back();
                stack.pop_back();
                double& left = stack.back();
                switch (token.op) {
                    case '+':
                        left = left + right;
                        break;
                    case '-':
                        left = left - right;
                        break;
                    case '*':
                        left = left * right;
                        break;
                    case '/':
                        left = left / right;
                        break;
                    case '%':
                        // fmod keeps the sign of the left operand, so -7 % 3 is -1. Division by
                        // zero is not an error: 1/0 gives infinity.
                        left = std::fmod(left, right);
                        break;
                    default:
                        left = std::pow(left, right);
                        break;
                }
                break;
            }
            case TokenKind::function: {
                auto it = functions.find(token.name);
                if (it == functions.end())
                    return std::unexpected(function_error(token.name, "Unknown function"));
                const ArgRule rule = it->second.rule;
                const std::size_t count = item.arity;
                // A fixed-count function reports the exact number it needs: atan2(1) gives
                // "Expected 2 arguments".
                if (rule.min == rule.max && count != rule.min)
                    return std::unexpected(
                        function_error(token.name, fmt::format("Expected {} arguments", rule.min)));
                if (count < rule.min)
                    return std::unexpected(function_error(token.name, "Too few arguments"));
                if (count > rule.max)
                    return std::unexpected(function_error(token.name, "Too many arguments"));
                // The arguments are the top count values, in the order they were written, because
                // the first argument was pushed first.
                std::span<const double> args(stack.data() + stack.size() - count, count);
                const double value = it->second.call(args);
                stack.resize(stack.size() - count);
                stack.push_back(value);
                break;
            }
            default:
                break;
        }
    }
    // The depth check in to_rpn guarantees that exactly one value remains.
    return stack.back();
}

}  // namespace

std::expected<double, std::string> evaluate_formula(
    std::string_view text, const std::map<std::string, double>& variables) {
    const std::string rewritten = rewrite_aliases(text);
    // The typed text goes along with the rewritten one so that comma errors quote what the user
    // actually wrote.
    auto tokens = tokenize(text, rewritten);
    if (!tokens) return std::unexpected(std::move(tokens.error()));
    auto rpn = to_rpn(*tokens);
    if (!rpn) return std::unexpected(std::move(rpn.error()));
    return evaluate_rpn(*rpn, Variables(variables));
}

}  // namespace vornex
