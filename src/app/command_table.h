// The building blocks of the command table: argument kinds read by key, command entries that
// read their arguments in order and run a typed body, and the reply encoding.
//
// Adding a command is one entry in command_table() (commands.cpp):
//
//     state_command("export_estimate_pdf", arg::integer("id"), arg::text("path"),
//                   arg::optional_text("printFont"))
//         .runs([](AppState& state, std::int64_t id, const std::string& path,
//                  const std::optional<std::string>& font) { return export_pdf(...); }),
//
// A command whose body waits on the network or reads a large file is built with
// .runs_off_main_thread(body): the dispatcher reads its arguments and runs it on a thread of its
// own, and answers through the host's main loop (dispatch_command_async). Such a body takes the
// database lock only for what it does in the database.
//
// A body returns a CommandReply, a std::expected<V, std::string>, or a plain V, where V is void
// (replied as null), JsonText (already written JSON), nlohmann::json, or anything nlohmann::json
// converts (numbers, text, vectors of integers...).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/app_state.h"
#include "app/dispatch.h"
#include "model/json_writer.h"

namespace vornex {

using NumberMap = std::map<std::string, double>;

// A reply value already serialised as JSON text (the record writers append to a buffer).
struct JsonText {
    std::string text;
};

// One argument of a command: its JSON key and how a present value is read. An absent optional
// argument is T{} (none); an absent required one is the missing-key error.
template <class T>
struct Argument {
    using value_type = T;
    std::string key;
    bool required;
    std::function<std::expected<T, std::string>(const nlohmann::json&)> read;
};

namespace arg {

Argument<std::int64_t> integer(std::string key);
Argument<std::string> text(std::string key);
Argument<std::optional<std::string>> optional_text(std::string key);
Argument<std::optional<bool>> optional_flag(std::string key);
Argument<std::optional<double>> optional_number(std::string key);
Argument<nlohmann::json> any_json(std::string key);
Argument<NumberMap> number_map(std::string key);

// A record read by its reader: any callable (const nlohmann::json&) -> std::expected<R,
// std::string>.
template <class Reader>
auto record(std::string key, Reader reader) {
    using Result = std::invoke_result_t<Reader, const nlohmann::json&>;
    using Value = typename Result::value_type;
    return Argument<Value>{std::move(key), true,
                           [reader = std::move(reader)](
                               const nlohmann::json& value) -> std::expected<Value, std::string> {
                               auto result = reader(value);
                               if (!result) return std::unexpected(std::string(result.error()));
                               return std::move(*result);
                           }};
}

}  // namespace arg

struct Command {
    std::string name;
    bool takes_state;
    // Reads the arguments and runs the body; `state` is non-null whenever takes_state is.
    std::function<CommandReply(AppState* state, const InvokeArgs& args)> run;
    // Runs off the main thread when dispatched asynchronously (it waits on the network).
    bool off_main_thread = false;
};
using CommandTable = std::vector<Command>;

namespace detail {

// The argument-error text for one key; `message` is the reader's own.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view message);
std::string missing_key(std::string_view command, std::string_view key);
std::string raw_payload(std::string_view command, std::string_view key);

template <class T>
std::expected<T, std::string> read_arg(const Argument<T>& argument, std::string_view command,
                                       const InvokeArgs& args) {
    const auto* json = std::get_if<nlohmann::json>(&args);
    if (!json)
        return std::unexpected(
            invalid_args(argument.key, command, raw_payload(command, argument.key)));
    const nlohmann::json* value = nullptr;
    if (json->is_object()) {
        auto it = json->find(argument.key);
        if (it != json->end()) value = &*it;
    }
    if (!value) {
        if (argument.required)
            return std::unexpected(
                invalid_args(argument.key, command, missing_key(command, argument.key)));
        return T{};
    }
    auto result = argument.read(*value);
    if (!result) return std::unexpected(invalid_args(argument.key, command, result.error()));
    return result;
}

template <class>
inline constexpr bool is_expected = false;
template <class V, class E>
inline constexpr bool is_expected<std::expected<V, E>> = true;

template <class V>
CommandReply value_reply(V&& value) {
    using Plain = std::remove_cvref_t<V>;
    if constexpr (std::is_same_v<Plain, JsonText>)
        return {true, std::forward<V>(value).text};
    else if constexpr (std::is_same_v<Plain, nlohmann::json>)
        return {true, json_text(value)};
    else if constexpr (std::is_floating_point_v<Plain>) {
        // The records' number form: shortest round trip, null when not finite.
        std::string out;
        json_write_number(out, static_cast<double>(value));
        return {true, std::move(out)};
    } else
        return {true, json_text(nlohmann::json(std::forward<V>(value)))};
}

template <class R>
CommandReply to_reply(R&& result) {
    using Plain = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<Plain, CommandReply>) {
        return std::forward<R>(result);
    } else if constexpr (is_expected<Plain>) {
        if (!result) return error_reply(result.error());
        if constexpr (std::is_void_v<typename Plain::value_type>)
            return {true, "null"};
        else
            return value_reply(std::move(*result));
    } else {
        return value_reply(std::forward<R>(result));
    }
}

// Reads every argument in order (the first failure ends the call), then runs the body.
template <bool Stateful, class Body, class... T, std::size_t... I>
CommandReply run_body(const std::string& name, const std::tuple<Argument<T>...>& arguments,
                      const Body& body, AppState* state, const InvokeArgs& args,
                      std::index_sequence<I...>) {
    std::tuple<std::optional<T>...> values;
    std::string error;
    bool ok = true;
    [[maybe_unused]] auto read_one = [&](const auto& argument, auto& slot) {
        if (!ok) return;
        auto value = read_arg(argument, name, args);
        if (!value) {
            error = std::move(value.error());
            ok = false;
            return;
        }
        slot.emplace(std::move(*value));
    };
    (read_one(std::get<I>(arguments), std::get<I>(values)), ...);
    if (!ok) return error_reply(error);

    auto call = [&]() -> decltype(auto) {
        if constexpr (Stateful)
            return std::invoke(body, *state, std::move(*std::get<I>(values))...);
        else
            return std::invoke(body, std::move(*std::get<I>(values))...);
    };
    if constexpr (std::is_void_v<decltype(call())>) {
        call();
        return {true, "null"};
    } else {
        return to_reply(call());
    }
}

template <bool Stateful, class... T>
class CommandBuilder {
  public:
    explicit CommandBuilder(std::string name, Argument<T>... arguments)
        : name_(std::move(name)), arguments_(std::move(arguments)...) {}

    template <class Body>
    Command runs(Body body) && {
        return Command{name_, Stateful,
                       [name = name_, arguments = std::move(arguments_), body = std::move(body)](
                           AppState* state, const InvokeArgs& args) -> CommandReply {
                           return run_body<Stateful>(name, arguments, body, state, args,
                                                     std::index_sequence_for<T...>{});
                       }};
    }

    template <class Body>
    Command runs_off_main_thread(Body body) && {
        Command command = std::move(*this).runs(std::move(body));
        command.off_main_thread = true;
        return command;
    }

  private:
    std::string name_;
    std::tuple<Argument<T>...> arguments_;
};

}  // namespace detail

// A command whose body takes AppState& first, then the arguments in reading order.
template <class... T>
detail::CommandBuilder<true, T...> state_command(std::string name, Argument<T>... arguments) {
    return detail::CommandBuilder<true, T...>(std::move(name), std::move(arguments)...);
}
// A command that needs no application state.
template <class... T>
detail::CommandBuilder<false, T...> plain_command(std::string name, Argument<T>... arguments) {
    return detail::CommandBuilder<false, T...>(std::move(name), std::move(arguments)...);
}

// Dispatches against a given table (the program's is command_table()).
std::optional<CommandReply> dispatch_in(const CommandTable& table, std::string_view name,
                                        const InvokeArgs& args, Host& host);
bool dispatch_in_async(const CommandTable& table, std::string_view name, const InvokeArgs& args,
                       Host& host, ReplySink reply);
// The program's commands.
const CommandTable& command_table();

}  // namespace vornex
