/*
 * Turns a command's result into the text the page reads: an immediate reply given through WebKit's
 * reply handle in the message's own JavaScript context, or a script that settles a reply answered
 * later.
 */
#include "host/gtk/page_reply.h"

#include <fmt/format.h>

namespace vornex {
namespace {

// Prefixes the JSON text with the outcome, so {true, "[1,2]"} becomes "1[1,2]" and an error's JSON
// becomes "0" followed by it.
std::string reply_text(const CommandReply& result) { return (result.ok ? "1" : "0") + result.json; }

}  // namespace

void PageReply::send_text(const std::string& text) {
    // A second send on the same handle is ignored, so only the first answer counts.
    if (answered_) return;
    answered_ = true;
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
}

void PageReply::send(const CommandReply& result) { send_text(reply_text(result)); }

void PageReply::send_value(const nlohmann::json& value) { send({true, json_text(value)}); }

void PageReply::send_error(std::string_view text) { send(error_reply(text)); }

// Id 7 is sent as "27"; the leading 2 marks a pending call.
void PageReply::send_later(long id) { send_text(fmt::format("2{}", id)); }

std::string settle_script(long id, const CommandReply& result) {
    // The prefixed reply text is passed through json_text, so the page gets the same "1…" or "0…"
    // text later that an immediate reply would carry.
    return fmt::format("window.__vornexHostSettle({}, {});", id, json_text(reply_text(result)));
}

}  // namespace vornex
