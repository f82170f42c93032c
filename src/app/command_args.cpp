/*
 * Builds the typed argument readers for commands and dispatches a named command from a table,
 * making sure every call gets an answer. Each arg:: factory returns a key, whether that key is
 * required, and a reader that checks the kind of the JSON value and converts it. dispatch_in looks
 * the command up, fetches the registered AppState when the command takes one, and runs it under
 * run_answered so that exceptions become error replies. dispatch_in_async does the same, but
 * queues commands that arrive before the state is registered, and runs commands marked
 * off_main_thread on a detached thread, handing the reply back to the main loop.
 */
#include <fmt/format.h>

#include <limits>
#include <new>
#include <system_error>
#include <thread>

#include "app/command_table.h"
#include "model/json_reader.h"
#include "model/unicode_text.h"

namespace vornex {

// The reply is marked as failed and carries the message as a JSON string.
CommandReply error_reply(std::string_view text) {
    return {false, json_text(nlohmann::json(std::string(text)))};
}

namespace detail {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view message) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, message);
}

std::string missing_key(std::string_view command, std::string_view key) {
    return fmt::format("command {} missing required key {}", command, key);
}

std::string raw_payload(std::string_view command, std::string_view key) {
    return fmt::format(
        "command {} received a raw byte payload, but key {} must come from a JSON argument object",
        command, key);
}

}  // namespace detail

namespace {

// Accepts integer and floating JSON numbers alike. Integers beyond 2^53 may lose precision on the
// way to double.
std::expected<double, std::string> read_number(const nlohmann::json& value) {
    if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
    return value.get<double>();
}

std::expected<std::string, std::string> read_text(const nlohmann::json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
}

}  // namespace

namespace arg {

Argument<std::int64_t> integer(std::string key) {
    return {std::move(key), true,
            [](const nlohmann::json& value) -> std::expected<std::int64_t, std::string> {
                // nlohmann stores parsed non-negative integers as unsigned, so those are
                // range-checked first. For example, 9223372036854775808 (2^63) is rejected and 5
                // is accepted. Floating values such as 1.0 fail both tests and get the type error.
                if (value.is_number_unsigned()) {
                    auto n = value.get<std::uint64_t>();
                    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                        return std::unexpected(
                            fmt::format("invalid value: integer `{}`, expected i64", n));
                    return static_cast<std::int64_t>(n);
                }
                if (value.is_number_integer()) return value.get<std::int64_t>();
                return std::unexpected(invalid_type(value, "i64"));
            }};
}

Argument<std::string> text(std::string key) { return {std::move(key), true, read_text}; }

Argument<std::optional<std::string>> optional_text(std::string key) {
    return {
        std::move(key), false,
        [](const nlohmann::json& value) -> std::expected<std::optional<std::string>, std::string> {
            // null stands for absence, the same as a missing key, which is allowed here because
            // `required` is false.
            if (value.is_null()) return std::nullopt;
            return read_text(value);
        }};
}

Argument<std::optional<bool>> optional_flag(std::string key) {
    return {std::move(key), false,
            [](const nlohmann::json& value) -> std::expected<std::optional<bool>, std::string> {
                if (value.is_null()) return std::nullopt;
                if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
                return value.get<bool>();
            }};
}

Argument<std::optional<double>> optional_number(std::string key) {
    return {std::move(key), false,
            [](const nlohmann::json& value) -> std::expected<std::optional<double>, std::string> {
                if (value.is_null()) return std::nullopt;
                return read_number(value);
            }};
}

// Required, but every kind of value is accepted and handed over unchanged.
Argument<nlohmann::json> any_json(std::string key) {
    return {std::move(key), true,
            [](const nlohmann::json& value) -> std::expected<nlohmann::json, std::string> {
                return value;
            }};
}

Argument<NumberMap> number_map(std::string key) {
    return {std::move(key), true,
            [](const nlohmann::json& value) -> std::expected<NumberMap, std::string> {
                // Every member must be a number. The first member that is not ends the read, and
                // the error names that member as JSON text.
                if (!value.is_object())
                    return std::unexpected(invalid_type(value, "an object of numbers"));
                NumberMap map;
                for (const auto& [name, member] : value.items()) {
                    auto number = read_number(member);
                    if (!number)
                        return std::unexpected(fmt::format("{} for member {}", number.error(),
                                                           json_text(error_excerpt(name))));
                    map.emplace(name, *number);
                }
                return map;
            }};
}

}  // namespace arg

namespace {

const Command* find_command(const CommandTable& table, std::string_view name) {
    // A linear scan; if two commands share a name, the first one in the table wins.
    for (const Command& command : table)
        if (command.name == name) return &command;
    return nullptr;
}

// Runs a command and answers whatever happens in it: an exception that leaves its body (memory
// running out while a hostile file is read, a library refusing a value) becomes its error reply,
// so the call is answered and the program goes on. What the body held is released on the way
// out: the database lock, and any transaction, which is rolled back.
CommandReply run_answered(const Command& command, AppState* state, const InvokeArgs& args) {
    try {
        return command.run(state, args);
    } catch (const std::bad_alloc&) {
        return error_reply(fmt::format("не хватило памяти: команда {} не выполнена", command.name));
    } catch (const std::exception& error) {
        return error_reply(fmt::format("внутренняя ошибка в команде {}: {}", command.name,
                                       error_excerpt(error.what(), 200)));
    } catch (...) {
        return error_reply(fmt::format("внутренняя ошибка в команде {}", command.name));
    }
}

std::expected<std::shared_ptr<AppState>, CommandReply> state_for(const Command& command,
                                                                 Host& host) {
    // A command that takes no state gets a null pointer as a success value, so callers can call
    // get() on the result either way.
    if (!command.takes_state) return nullptr;
    auto state = host.state<AppState>();
    if (!state)
        return std::unexpected(error_reply(fmt::format(
            "application state is not registered: parameter `state` of command `{}` cannot be "
            "given",
            command.name)));
    return state;
}

}  // namespace

std::optional<CommandReply> dispatch_in(const CommandTable& table, std::string_view name,
                                        const InvokeArgs& args, Host& host) {
    const Command* command = find_command(table, name);
    // nullopt only when this table has no command with that name. In every other case a reply is
    // returned, including errors.
    if (!command) return std::nullopt;
    auto state = state_for(*command, host);
    if (!state) return state.error();
    return run_answered(*command, state->get(), args);
}

bool dispatch_in_async(const CommandTable& table, std::string_view name, const InvokeArgs& args,
                       Host& host, ReplySink reply) {
    const Command* command = find_command(table, name);
    if (!command) return false;
    // Before the state is registered, and while AwaitedState is still waiting, the call is queued
    // with copies of name, args and reply. On release it re-enters this function, which can then
    // find the state. table and host are captured by reference, so they must outlive the release.
    // If no AwaitedState is waiting, the call goes on to state_for's not-registered error.
    if (command->takes_state && !host.state<AppState>())
        if (auto awaited = host.state<AwaitedState>(); awaited && awaited->waiting()) {
            awaited->defer([&table, name = std::string(name), args, &host, reply] {
                dispatch_in_async(table, name, args, host, reply);
            });
            return true;
        }
    auto state = state_for(*command, host);
    if (!state) {
        reply(state.error());
        return true;
    }
    // Commands not marked off_main_thread run right away, and their reply is sent before this
    // function returns.
    if (!command->off_main_thread) {
        reply(run_answered(*command, state->get(), args));
        return true;
    }
    // The thread owns copies of all it uses; the host lives until the process ends.
    auto job = [command = *command, state = *state, args, &host, reply]() mutable {
        CommandReply result = run_answered(command, state.get(), args);
        // The reply is always delivered on the main loop, never from the worker thread.
        host.post_to_main_loop([reply = std::move(reply), result = std::move(result)]() mutable {
            reply(std::move(result));
        });
    };
    // std::thread's constructor throws std::system_error when it cannot start a thread.
    try {
        std::thread(std::move(job)).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the exchange runs here and the window waits, as it used to.
        reply(run_answered(*command, state->get(), args));
    }
    return true;
}

}  // namespace vornex
