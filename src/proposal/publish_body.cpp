/*
 * Reads the proposal service's answer in two passes over the same text. The first is an event pass
 * with DuplicateKeyCheck, which refuses a key repeated within one object, nesting past
 * json_depth_limit and more than publish_answer_max_values values. The second builds the tree
 * under the same limits. `ok`, `token` and `reason` are then taken from an object by name or from
 * a three-value array by position, and each is type-checked into a PublishBody.
 */
#include "proposal/publish_body.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "model/json_reader.h"

namespace vornex {
namespace {

using json = nlohmann::json;

// Finds a key given twice in one object, at any depth; the plain parser keeps the last one. An
// answer nested or sized past what three fields need is refused before its keys are kept.
struct DuplicateKeyCheck : JsonValueEvents {
    // Holds one set of keys for each object still open. Arrays push nothing, so back() is always
    // the innermost object when key() runs.
    std::vector<std::set<std::string>> open_objects;
    std::string duplicate;
    std::size_t depth = 0;
    std::size_t values = 0;

    // Counts every value; the 4097th makes the parse stop.
    bool value() override { return ++values <= publish_answer_max_values; }
    bool opened(bool array) override {
        if (++depth > json_depth_limit) return false;
        if (!array) open_objects.emplace_back();
        return true;
    }
    bool closed(bool array) override {
        --depth;
        if (!array) open_objects.pop_back();
        return true;
    }
    bool key(string_t& name) override {
        // insert reports false for a key already seen in this object. The name is kept so the
        // error can give it.
        if (open_objects.back().insert(name).second) return true;
        duplicate = name;
        return false;
    }
};

std::string unreadable(std::string_view why) {
    return fmt::format("invalid value for struct PublishBody: {}", why);
}

std::expected<std::optional<std::string>, std::string> optional_text(const json& value,
                                                                     std::string_view field) {
    // A null reads the same as a missing field: no text.
    if (value.is_null()) return std::nullopt;
    if (!value.is_string())
        return std::unexpected(unreadable(fmt::format("`{}` is not a text", field)));
    return value.get<std::string>();
}

std::expected<bool, std::string> flag(const json& value) {
    if (!value.is_boolean()) return std::unexpected(unreadable("`ok` is not a boolean"));
    return value.get<bool>();
}

}  // namespace

std::expected<PublishBody, std::string> read_publish_body(std::string_view body) {
    DuplicateKeyCheck check;
    // The pass fails on bad syntax or on any refusal by the handler. A recorded duplicate picks
    // the more specific message.
    if (!json::sax_parse(body, &check))
        return std::unexpected(
            check.duplicate.empty()
                ? unreadable("not one JSON value, nested too deep or too large")
                : unreadable(fmt::format("duplicate field `{}`", check.duplicate)));
    const std::optional<json> parsed =
        parse_json_limited(body, json_depth_limit, publish_answer_max_values);
    if (!parsed) return std::unexpected(unreadable("not one JSON value, or nested too deep"));
    const json& value = *parsed;

    const json* ok = nullptr;
    const json* token = nullptr;
    const json* reason = nullptr;
    if (value.is_object()) {
        auto member = [&](const char* name) {
            auto it = value.find(name);
            return it == value.end() ? nullptr : &*it;
        };
        ok = member("ok");
        token = member("token");
        reason = member("reason");
    } else if (value.is_array()) {
        // Fields are read by position, so [true, "abc", null] gives ok true, token "abc" and no
        // reason.
        if (value.size() != 3)
            return std::unexpected(unreadable("an array of other than 3 values"));
        ok = &value[0];
        token = &value[1];
        reason = &value[2];
    } else {
        return std::unexpected(unreadable("neither an object nor an array"));
    }

    PublishBody out;
    // A field that is absent keeps its default, so {} reads as ok false.
    if (ok) {
        auto read = flag(*ok);
        if (!read) return std::unexpected(read.error());
        out.ok = *read;
    }
    if (token) {
        auto read = optional_text(*token, "token");
        if (!read) return std::unexpected(read.error());
        out.token = std::move(*read);
    }
    if (reason) {
        auto read = optional_text(*reason, "reason");
        if (!read) return std::unexpected(read.error());
        out.reason = std::move(*read);
    }
    return out;
}

}  // namespace vornex
