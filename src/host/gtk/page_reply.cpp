#include "host/gtk/page_reply.h"

#include <string>

namespace vornex {

PageReply::PageReply(WebKitScriptMessageReply* reply, JSCValue* message)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))) {}

void PageReply::send(const CommandReply& result) {
    if (!reply_) return;
    const std::string text = (result.ok ? "1" : "0") + result.json;
    JSCValue* value = jsc_value_new_string(context_.get(), text.c_str());
    webkit_script_message_reply_return_value(reply_.get(), value);
    g_object_unref(value);
    release();
}

void PageReply::send_value(const nlohmann::json& value) { send({true, json_text(value)}); }

void PageReply::send_error(std::string_view text) { send(error_reply(text)); }

void PageReply::release() {
    reply_.reset();
    context_.reset();
}

}  // namespace vornex
